#include "editors/ui/WritingStudioPage.h"

#include "agents/WorkspaceAgentConnection.h"
#include "app/AppServices.h"
#include "app/ui/PageRegistry.h"
#include "editors/ui/DraftStudioPage.h"

#include <QVBoxLayout>

namespace quillmere::editors {

WritingStudioPage::WritingStudioPage(Navigator& navigator, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
{
    setObjectName(QStringLiteral("pageFrame.") + rawValue(WorkspacePage::studio));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

bool WritingStudioPage::event(QEvent* event)
{
    if (event->type() == pageRefreshEvent() || event->type() == QEvent::Show)
        catchUp();
    return QWidget::event(event);
}

void WritingStudioPage::catchUp()
{
    const std::optional<WorkspaceRecord>& draft = m_navigator.studioDraft();
    const QString id = draft ? draft->id() : QString();
    if (m_studio && id == m_draftID)
        return;
    if (m_studio) {
        m_studio->hide();
        m_studio->deleteLater();
        m_studio = nullptr;
    }
    m_draftID = id;
    if (!draft)
        return;
    WorkspaceRecord initial = *draft;
    const QString title = initial.draftTitle();
    if (!title.isEmpty())
        initial.setText(QStringLiteral("title"), title);
    Navigator& navigator = m_navigator;
    DraftStudioHooks hooks{
        .onDirty = [&navigator](bool dirty) { navigator.setStudioDirty(dirty); },
        .showSchedule = [&navigator](const WorkspaceRecord& stored) { navigator.showSchedule(stored); },
        .reviewPublication =
            [&navigator](const WorkspaceRecord& record, std::optional<QDateTime> at, std::function<void(const WorkspaceRecord&)> completed) {
                EditorRoute route;
                route.kind = EditorRoute::Kind::publication;
                route.record = record;
                route.scheduleAt = at;
                route.completed = std::move(completed);
                navigator.showEditor(std::move(route));
            },
        .openArticle = [&navigator](const WorkspaceRecord& article, const WorkspaceRecord& post) { navigator.openXPostArticle(article, post); },
        .agentConnected =
            [&navigator] {
                AppServices& services = navigator.services();
                return agents::agentConnected(navigator.workspace(), services.agentStatus(), services.preferences());
            },
        .preferences = &navigator.services().preferences(),
    };
    m_studio = new DraftStudioPage(m_navigator.workspace(), std::move(initial), std::move(hooks));
    layout()->addWidget(m_studio);
}

void WritingStudioPage::registerIn(PageRegistry& registry)
{
    registry.add(WorkspacePage::studio, [](Navigator& navigator) { return new WritingStudioPage(navigator); });
}

} // namespace quillmere::editors
