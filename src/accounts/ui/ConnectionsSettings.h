#pragma once
// The settings window's Connections section, which the accounts feature registers: the help link,
// the accounts group and LinkedIn's developer app (open, with its Connect button). The accounts
// group reads the same connections model as the Connections page: one row per platform with the
// connected account's name or "Not connected", "Disconnect…" for a connected one (asked first, naming
// the account), the address of a sign-in no browser took, the Substack line, and a way to the
// Connections page, where accounts are connected and tested. Each time the group comes on screen
// it reloads the saved connections; a failure goes to the workspace's error line.

#include "model/SocialPlatform.h"

#include <QMap>
#include <QString>
#include <QWidget>

#include <functional>

namespace quillmere {
class Navigator;
class PageRegistry;
class StudioButton;
class Workspace;
} // namespace quillmere

class QLabel;

namespace quillmere::accounts {

class DisconnectConfirmation;
class ManagedSocialAccounts;

class ConnectionsSettings final : public QWidget {
    Q_OBJECT
public:
    // `substackAccount` names the Substack account connected ("" for none).
    using SubstackAccount = std::function<QString(const Workspace&)>;
    ConnectionsSettings(Navigator& navigator, SubstackAccount substackAccount, QWidget* parent = nullptr);

    // Lists the section with its groups.
    static void registerIn(PageRegistry& registry, SubstackAccount substackAccount);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        QLabel* account = nullptr;
        StudioButton* disconnect = nullptr;
    };
    void refresh();

    ManagedSocialAccounts& m_model;
    Workspace& m_workspace;
    SubstackAccount m_substackAccount;
    QMap<SocialPlatform, Row> m_rows;
    QLabel* m_substack = nullptr;
    DisconnectConfirmation* m_confirmation = nullptr;
};

} // namespace quillmere::accounts
