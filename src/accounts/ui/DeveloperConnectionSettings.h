#pragma once
// The form for one platform's own developer app: its credentials, the redirect address to register
// with the platform (with Copy), Save, and optionally the sign-in with the saved app. It keeps only
// what is typed: saving and connecting go to the connections model, failures to the workspace's
// error line. The typed secret is never filled from the keyring, and is emptied after a save and
// whenever the group closes. The Connections page shows one on every platform card; the settings
// window's Connections section shows LinkedIn's, open and with its Connect button.

#include "model/SocialPlatform.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace quillmere {
class StudioButton;
class Workspace;
} // namespace quillmere

namespace quillmere::accounts {

class ManagedSocialAccounts;

class DeveloperConnectionSettings final : public QWidget {
    Q_OBJECT
public:
    DeveloperConnectionSettings(ManagedSocialAccounts& model, Workspace& workspace, SocialPlatform platform,
                                bool showsConnectButton, bool expanded, QWidget* parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    void setShowsConnectButton(bool shows);

private:
    void savedIDChanged();
    void refresh();
    void save();
    void connectApp();
    QString name(const QString& part) const;

    ManagedSocialAccounts& m_model;
    Workspace& m_workspace;
    SocialPlatform m_platform;
    bool m_expanded = false;
    bool m_showsConnect = true;
    QString m_savedID;

    QLabel* m_finishing = nullptr;
    StudioButton* m_disclosure = nullptr;
    QWidget* m_content = nullptr;
    QLineEdit* m_clientID = nullptr;
    QLineEdit* m_secret = nullptr;
    QCheckBox* m_pages = nullptr;
    StudioButton* m_save = nullptr;
    StudioButton* m_connect = nullptr;
};

} // namespace quillmere::accounts
