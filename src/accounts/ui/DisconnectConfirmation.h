#pragma once
// The question before a platform's connection is removed: "Disconnect this social account?", naming
// the account and its platform, with Disconnect and Cancel (Cancel the default). Disconnect removes
// the connection through the connections model; a failure goes to the workspace's error line. The
// Connections page and the settings window's Connections section each keep one.

#include "model/SocialPlatform.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QMessageBox;
class QPushButton;
class QWidget;

namespace quillmere {
class Workspace;
} // namespace quillmere

namespace quillmere::accounts {

class ManagedSocialAccounts;

class DisconnectConfirmation final : public QObject {
    Q_OBJECT
public:
    // The box opens over `parent`; it and its buttons are named `prefix` followed by
    // "confirmation", "confirmDisconnect" and "cancelDisconnect".
    DisconnectConfirmation(ManagedSocialAccounts& model, Workspace& workspace, QWidget* parent, QString prefix);

    // Asks about the platform's connection; a question still open now asks about this one.
    void ask(SocialPlatform platform);

private:
    void answer(bool confirmed);

    ManagedSocialAccounts& m_model;
    Workspace& m_workspace;
    QString m_prefix;
    std::optional<SocialPlatform> m_platform;
    QPointer<QMessageBox> m_box;
    QPushButton* m_remove = nullptr;
};

} // namespace quillmere::accounts
