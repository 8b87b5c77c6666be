// What the window shows over its pages: the sheets it frames for other features (the agent chat,
// the support reminder and the agent setup guide), the invitation to set up an agent, the alert of
// a workspace error, and the check of the agent connection the chat depends on.
#include "app/ui/WorkspaceWindow.h"

#include "providers/AgentStatus.h"
#include "providers/WorkspaceAgentConnection.h"
#include "app/AppServices.h"
#include "newsletters/NewsletterStatus.h"
#include "records/SchedulingStatus.h"

#include "settings/QuillmereCommunity.h"
#include "app/ui/WindowParts.h"
#include "app/ui/WorkspaceBar.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "platform/preferences/Preferences.h"
#include "workspace/WorkspaceLocation.h"
#include "workspace/Workspace.h"
#include "providers/StudioChatAgent.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere {

namespace {

// A failed connection check is not reported by the window; the workspace keeps what it learned.
QCoro::Task<void> verifyAgentConnection(Workspace& workspace, AppServices& services)
{
    try {
        co_await agents::verifyAgentConnection(workspace, services.agentStatus(), services.connectionCheck);
    } catch (...) {
    }
}

} // namespace

QWidget* WorkspaceWindow::buildAgentInvitation()
{
    auto* banner = new QWidget;
    banner->setObjectName(QStringLiteral("agentInvitation"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(22, 10, 22, 10);
    row->setSpacing(10);
    row->addWidget(symbolLabel(QStringLiteral("bubble.left.and.text.bubble.right"), StudioRole::accent, 16, 18, m_palette));
    auto* text = studioTextLabel(QStringLiteral("Bring your AI agent into your writing workspace."));
    text->setFont(QuillmereTypography::interfaceFont(14));
    row->addWidget(text);
    row->addStretch(1);
    auto* skip = new StudioButton(QStringLiteral("Not now"));
    skip->setObjectName(QStringLiteral("agentInvitation.skip"));
    connect(skip, &QPushButton::clicked, this, [this] { answerAgentInvitation(false); });
    row->addWidget(skip);
    auto* open = new StudioButton(QStringLiteral("Set up AI agents"));
    open->setObjectName(QStringLiteral("agentInvitation.open"));
    connect(open, &QPushButton::clicked, this, [this] { answerAgentInvitation(true); });
    row->addWidget(open);
    m_agentInvitation = banner;
    return banner;
}

void WorkspaceWindow::refreshAgentChat()
{
    // The chat needs agent access, a connection that answered, and the chosen agent's program.
    const bool connected = m_workspace.agentAccessEnabled() && m_services.agentStatus().verifiedAgentConnection().has_value();
    if (!connected)
        m_showsAgentChat = false;
    const StudioChatAgent agent = studio_chat_agent::selected(m_services.preferences());
    m_workspaceBar->setAgentButton(connected && studio_chat_agent::executable(agent).has_value(),
                                   m_workspace.project().has_value());

    if (m_showsAgentChat && !m_agentChat) {
        // The conversation itself belongs to the agent chat; this sheet is its frame.
        m_agentChat = frameSheet(WindowSheet::agentChat, QStringLiteral("Ask my agent"), QStringLiteral("agentChat"), {620, 570}, [this] {
            m_agentChat = nullptr;
            m_showsAgentChat = false;
        });
    } else if (!m_showsAgentChat && m_agentChat) {
        m_agentChat->close();
    }
    // The support sheet's rows belong to the settings window; this sheet is its frame.
    if (m_showsSupportReminder && !m_supportSheet) {
        m_supportSheet = frameSheet(WindowSheet::supportReminder, QStringLiteral("Free software.\nSupported by people."), QStringLiteral("supportReminder"),
                                    {500, 420}, [this] {
                                        m_supportSheet = nullptr;
                                        m_showsSupportReminder = false;
                                    });
    }
    // The setup guide's steps belong to the agent settings; this sheet is its frame.
    if (m_showsConnectionGuide && !m_connectionGuide) {
        m_connectionGuide = frameSheet(WindowSheet::connectionGuide, QStringLiteral("AI agent setup"), QStringLiteral("connectionGuide"), {580, 550},
                                       [this] {
                                           m_connectionGuide = nullptr;
                                           m_showsConnectionGuide = false;
                                       });
    }
}

QDialog* WorkspaceWindow::frameSheet(WindowSheet kind, const QString& title, const QString& objectName, QSize size,
                                     std::function<void()> closed)
{
    auto* sheet = new QDialog(this, Qt::Sheet);
    sheet->setObjectName(objectName);
    sheet->setWindowTitle(title);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // A window of its own: it takes the studio appearance and stands on the canvas.
    studioAppearance(sheet, m_palette);
    QPalette canvas = sheet->palette();
    canvas.setColor(QPalette::Window, m_palette.canvas());
    sheet->setPalette(canvas);
    sheet->setAutoFillBackground(true);
    sheet->resize(size);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    if (QWidget* page = m_registry.createSheet(kind, *this))
        layout->addWidget(page);
    // Closing the sheet in any way ends its showing.
    connect(sheet, &QDialog::finished, this, [this, closed = std::move(closed)] {
        closed();
        refresh();
    });
    sheet->open();
    return sheet;
}

bool WorkspaceWindow::canShowSupportReminder() const
{
    if (!isVisible() || QGuiApplication::applicationState() != Qt::ApplicationActive || usesTestWorkspace())
        return false;
    if (m_services.preferences().get(Preferences::Key::completedWriting).toInt() < 5)
        return false;
    if (m_workspace.startupError() || m_services.newsletterStatus().substackBusy())
        return false;
    if (m_page != WorkspacePage::workspace && m_page != WorkspacePage::library && m_page != WorkspacePage::ideas)
        return false;
    const auto& states = m_states.all();
    if (m_route || std::any_of(states.begin(), states.end(), [](const auto& state) { return state->holdsWork(); }))
        return false;
    if (dirty() || fillsWindow() || m_showsAgentChat || m_pendingNavigation)
        return false;
    return !m_workspace.error() && !m_services.schedulingStatus().scheduleReminderDraftID();
}

void WorkspaceWindow::updateSupportReminder()
{
    if (!m_supportReminderTimer)
        return;
    const bool eligible = canShowSupportReminder();
    if (eligible == m_supportReminderEligible)
        return;
    m_supportReminderEligible = eligible;
    if (eligible)
        m_supportReminderTimer->start();
    else
        m_supportReminderTimer->stop();
}

void WorkspaceWindow::offerSupportReminder()
{
    if (!canShowSupportReminder())
        return;
    // Never over another sheet: the key window must be a window of its own with nothing attached.
    QWidget* key = QApplication::activeWindow();
    if (!key || qobject_cast<QDialog*>(key) || QApplication::activeModalWidget())
        return;
    if (!QuillmereSupportReminder::claim(m_services.wallClock()->now(), m_services.preferences()))
        return;
    m_showsSupportReminder = true;
    refresh();
}

void WorkspaceWindow::answerAgentInvitation(bool open)
{
    m_dismissedAgentInvitation = true;
    m_services.preferences().set(Preferences::Key::agentGuideInvitationSeen, true);
    if (open)
        m_showsConnectionGuide = true;
    refresh();
}

void WorkspaceWindow::showError()
{
    updateSupportReminder();
    const auto& error = m_workspace.error();
    if (!error) {
        if (m_errorAlert)
            m_errorAlert->close();
        return;
    }
    if (m_errorAlert) {
        m_errorAlert->setText(*error);
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillmere"), *error, QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("errorAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* ok = alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    ok->setObjectName(QStringLiteral("errorAlert.ok"));
    alert->setEscapeButton(ok);
    // Any way of dismissing the alert clears the error.
    connect(alert, &QMessageBox::finished, this, [this] {
        // Deleted later: an error raised before then gets an alert of its own.
        m_errorAlert = nullptr;
        m_workspace.setError(std::nullopt);
    });
    m_errorAlert = alert;
    alert->open();
}

void WorkspaceWindow::checkAgentConnection()
{
    m_agentAccess = m_workspace.agentAccessEnabled();
    if (m_agentAccess)
        QCoro::connect(verifyAgentConnection(m_workspace, m_services), this, [] {});
}

} // namespace quillmere
