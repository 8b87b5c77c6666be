/*
 * Shared helpers for the idea pages. Whether writing is available and the sentence explaining why
 * not come from one chain of checks, so the two cannot disagree. The rest look up an idea's live
 * record and image, choose the writing model at each call, and adjust widgets for Escape and
 * headings.
 */
#include "ideas/ui/IdeaPageSupport.h"

#include "design/theme/QuillmereTypography.h"
#include "design/controls/StudioLabels.h"
#include "media/WorkspaceMedia.h"
#include "pages/Navigator.h"
#include "platform/PlatformServices.h"
#include "providers/AgentStatus.h"
#include "providers/StudioChatAgent.h"
#include "providers/WorkspaceAgentConnection.h"
#include "providers/WritingBackEnd.h"
#include "workspace/ListedRecord.h"
#include "workspace/Workspace.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>

namespace quillmere::ideas {

// The returned function holds the navigator by reference, so it must not be called after the
// navigator is gone.
ModelSource settingsModel(Navigator& navigator)
{
    return [&navigator] {
        return providers::chooseWritingModel(navigator.workspace(), providers::writingServices(navigator.services()));
    };
}

bool writingAvailable(Navigator& navigator) { return !writingMissing(navigator).has_value(); }

// The order matters: an API connection needs no agent, so it is settled first. After that, the
// first unmet condition picks the sentence: agent access off, then connection not verified, and
// whatever is left is put down to the chosen agent not being installed. With access off and no
// verified connection, only the access sentence is given.
std::optional<QString> writingMissing(Navigator& navigator)
{
    const Workspace& workspace = navigator.workspace();
    if (providers::studioWritingConnection(workspace.settings()) == providers::StudioWritingConnection::api)
        return std::nullopt;
    const agents::AgentStatus& status = navigator.status<agents::AgentStatus>();
    const Preferences& preferences = navigator.services().preferences();
    if (agents::agentConnected(workspace, status, preferences))
        return std::nullopt;
    if (!workspace.agentAccessEnabled())
        return QStringLiteral("To draft from ideas, turn on agent access in Settings \u2192 AI agents, or choose "
                              "Provider API key as the writing connection in Settings \u2192 AI models.");
    if (!status.verifiedAgentConnection())
        return QStringLiteral("To draft from ideas, test your agent\u2019s connection in Settings \u2192 AI agents, or "
                              "choose Provider API key as the writing connection in Settings \u2192 AI models.");
    const QString agent = studio_chat_agent::displayName(studio_chat_agent::writingAgent(workspace.settings(), preferences));
    return QStringLiteral("To draft from ideas, install ") + agent
        + QStringLiteral(" or choose another writing agent in Settings \u2192 AI agents.");
}

WorkspaceRecord currentIdea(const Workspace& workspace, const WorkspaceRecord& idea)
{
    return listedRecordWithID(workspace, idea.id()).value_or(idea);
}

std::optional<QString> ideaImagePath(const Workspace& workspace, const WorkspaceRecord& idea)
{
    return media::imageURL(workspace, idea);
}

namespace {

// A filter sees events before the field does, so returning true for this one keeps the field from
// claiming Escape as its own key. Every other event passes through untouched.
class EscapeToWindow final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Left unaccepted, the override goes on to the field's parents and then to the shortcuts.
        return event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    }
};

} // namespace

void leaveEscapeToWindow(QWidget* field)
{
    // The field is the filter's parent and deletes it, so callers have nothing to remove.
    field->installEventFilter(new EscapeToWindow(field));
}

QLabel* ideaSectionHeading(const QString& text, QWidget* parent)
{
    QLabel* heading = studioSelectableLabel(text, QuillmereTypography::interfaceFont(15, QFont::DemiBold), parent);
    heading->setTextInteractionFlags(Qt::NoTextInteraction);
    heading->setAccessibleName(text);
    heading->setProperty("accessibleRole", int(QAccessible::Heading));
    return heading;
}

} // namespace quillmere::ideas
