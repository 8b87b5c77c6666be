/*
 * Asks before an account is disconnected and passes a confirmed answer to the model. ask records
 * the platform, words the box for it and opens it without blocking; the box's finished signal
 * later leads to answer, which takes the platform back out and starts the disconnect. One box is
 * made on first use and reused.
 */
#include "accounts/ui/DisconnectConfirmation.h"

#include "accounts/ManagedSocialAccounts.h"
#include "base/Error.h"
#include "model/PlatformName.h"
#include "workspace/Workspace.h"

#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QPushButton>

namespace quillmere::accounts {

DisconnectConfirmation::DisconnectConfirmation(ManagedSocialAccounts& model, Workspace& workspace, QWidget* parent,
                                               QString prefix)
    : QObject(parent)
    , m_model(model)
    , m_workspace(workspace)
    , m_prefix(std::move(prefix))
{
}

void DisconnectConfirmation::ask(SocialPlatform platform)
{
    m_platform = platform;
    // Buttons and the finished connection are set up only once; connecting at each ask would run
    // answer several times for one click.
    if (!m_box) {
        m_box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Disconnect this social account?"),
                                QStringLiteral("Disconnect this social account?"), QMessageBox::NoButton, qobject_cast<QWidget*>(parent()));
        m_box->setObjectName(m_prefix + QStringLiteral("confirmation"));
        m_box->setTextFormat(Qt::PlainText);
        m_remove = m_box->addButton(QStringLiteral("Disconnect"), QMessageBox::DestructiveRole);
        m_remove->setObjectName(m_prefix + QStringLiteral("confirmDisconnect"));
        QPushButton* cancel = m_box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        cancel->setObjectName(m_prefix + QStringLiteral("cancelDisconnect"));
        // Cancel is the default button, so pressing Enter by habit disconnects nothing.
        m_box->setDefaultButton(cancel);
        m_box->setWindowModality(Qt::WindowModal);
        connect(m_box, &QMessageBox::finished, this, [this] { answer(m_box->clickedButton() == m_remove); });
    }
    // The account's name came from the platform: the box shows plain text only.
    const QString account = m_model.profiles().value(platform).displayName();
    const QString where = platformName(rawValue(platform));
    // The two-argument arg fills both places in one pass, so a "%2" inside an account name stays
    // as it is.
    const QString consequence = account.isEmpty()
        ? QStringLiteral("Quillmere will stop using your %1 account until you connect it again.").arg(where)
        : QStringLiteral("Quillmere will stop using %1 on %2 until you connect it again.").arg(account, where);
    m_box->setText(QStringLiteral("Disconnect this social account?\n\n") + consequence);
    m_box->open();
}

void DisconnectConfirmation::answer(bool confirmed)
{
    // Takes the platform and clears it in one step, so a cancelled or repeated answer leaves
    // nothing behind to act on.
    const std::optional<SocialPlatform> platform = std::exchange(m_platform, std::nullopt);
    if (!confirmed || !platform)
        return;
    auto run = [](ManagedSocialAccounts& model, Workspace& workspace, SocialPlatform platform) -> QCoro::Task<void> {
        try {
            co_await model.disconnect(platform);
        } catch (const std::exception& error) {
            workspace.setError(errorDescription(error));
        }
    };
    // The platform is passed by value, so a new ask cannot change which account a running
    // disconnect is for.
    QCoro::connect(run(m_model, m_workspace, *platform), &m_model, [] {});
}

} // namespace quillmere::accounts
