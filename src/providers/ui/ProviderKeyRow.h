#pragma once
// One provider key of the keyring as a settings row: type a key and save it, replace or remove a
// saved one, open the provider's page where keys are made, and the help on that key. The row never
// reads a saved key back: it only asks the keyring whether the item is there, each time it comes on
// screen, so a saved key is never shown.

#include "design/controls/StudioGroupBox.h"
#include "providers/ProviderKey.h"

#include <QUrl>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillmere {

class SecretStore;
class StudioExternalLink;
class Workspace;

namespace providers {

class ProviderKeyRow final : public StudioGroupBox {
    Q_OBJECT
public:
    // Failures go to the workspace's error; the keyring is where the key is kept.
    ProviderKeyRow(ProviderKey provider, Workspace& workspace, SecretStore& secrets, QWidget* parent = nullptr);

    ProviderKey provider() const { return m_provider; }
    // Whether the keyring held the key when last asked, or after this row's last save or removal.
    bool saved() const { return m_saved; }
    // True while a keyring call of the row runs.
    bool busy() const { return m_busy > 0; }

    // The page where the provider makes keys.
    static QUrl keyPage(ProviderKey provider);
    // "key-" and the raw value.
    static QString helpTopic(ProviderKey provider);

    QLineEdit* keyField() const { return m_field; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* removeButton() const { return m_remove; }
    QLabel* titleText() const { return m_titleText; }
    StudioExternalLink* keyLink() const { return m_keyLink; }
    StudioExternalLink* helpLink() const { return m_helpLink; }

    // The row's actions, as its buttons run them.
    void saveKey();
    void removeKey();

Q_SIGNALS:
    // After the row learnt or changed whether a key is saved.
    void savedChanged(bool saved);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void lookUp();
    // Runs a save or removal; on success the row shows `savedAfter`, on failure the workspace's
    // error holds the sentence and the row is unchanged.
    void change(QCoro::Task<void> operation, bool savedAfter);
    void setSaved(bool saved);
    void refresh();

    ProviderKey m_provider;
    Workspace& m_workspace;
    SecretStore& m_secrets;
    bool m_saved = false;
    int m_busy = 0;
    // Counts the row's own changes, so a presence answer that overlapped one is dropped.
    int m_changes = 0;
    QLabel* m_titleText;
    QLineEdit* m_field;
    QPushButton* m_save;
    QPushButton* m_remove;
    StudioExternalLink* m_keyLink;
    StudioExternalLink* m_helpLink;
};

} // namespace providers
} // namespace quillmere
