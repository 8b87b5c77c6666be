#include "app/WorkspaceLifecycle.h"

#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceLocation.h"
#include "ideas/WorkSources.h"
#include "ideas/WorkspaceIdeaRefill.h"
#include "newsletters/WorkspaceNewsletters.h"
#include "platform/notifications/Notifications.h"
#include "publishing/WorkspacePublications.h"
#include "scheduling/SchedulingStatus.h"
#include "model/ScheduleDate.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace quillmere {

bool scheduledPostsComingUp(const QList<WorkspaceRecord>& records, const QJsonObject& settings, const QDateTime& now)
{
    if (!lookup::isOn(settings, QStringLiteral("autoPost")))
        return false;
    const QDateTime limit = now.addSecs(10800);
    for (const WorkspaceRecord& record : records) {
        if (record.kind != RecordKind::draft || record.scheduleState() != ScheduleStatus::queued)
            continue;
        // Instagram and Reddit posts are handed to the writer, never posted automatically.
        if (handedToWriter(record.platform()))
            continue;
        const auto slot = scheduleDate(record.schedule().value(RecordField::slotAt).toString());
        if (slot && *slot <= limit)
            return true;
    }
    return false;
}

WorkspaceLifecycle::WorkspaceLifecycle()
    : WorkspaceLifecycle(Options{})
{
}

WorkspaceLifecycle::WorkspaceLifecycle(Options options, QObject* parent)
    : QObject(parent)
    , m_services(options.services ? std::move(options.services) : std::make_unique<AppServices>())
    , m_workspace(std::make_unique<Workspace>(options.directory, m_services->wallClock(), options.opening))
    , m_updates(options.updates ? std::move(options.updates) : std::make_unique<QuillmereUpdates>(m_services->http()))
    , m_jobs(m_services->clock())
{
    m_services->watch(*m_workspace);
}

WorkspaceLifecycle::~WorkspaceLifecycle() { applicationWillTerminate(); }

void WorkspaceLifecycle::repeatEvery(std::chrono::milliseconds interval, PeriodicJobs::Action action)
{
    m_jobs.repeatEvery(interval, std::move(action));
}

void WorkspaceLifecycle::applicationDidFinishLaunching(Notifications* notifications)
{
    m_updates->start();
    // A workspace still opening in the background is recovered and given its jobs once it is in.
    if (!m_workspace->isLoaded()) {
        connect(m_workspace.get(), &Workspace::loaded, this, [this, notifications] { startWorkspaceJobs(notifications); },
                Qt::SingleShotConnection);
        return;
    }
    startWorkspaceJobs(notifications);
}

void WorkspaceLifecycle::startWorkspaceJobs(Notifications* notifications)
{
    Workspace* workspace = m_workspace.get();
    // Attempts a previous run left half done become uncertain before any job can act on them.
    publishing::recoverInterruptedPublications(*workspace);
    newsletters::recoverInterruptedNewsletters(*workspace);

    // Jobs of features that are not part of this build yet join this table in its order: daily
    // backup (900 s), companion schedule (30 s) and library (25 s), revision requests (300 s),
    // due posts (with the 10 s activity job), newsletters (before the work sources and the idea refill),
    // replies (60 s) and analytics (60 s).
    repeatEvery(2s, [workspace]() -> QCoro::Task<void> {
        workspace->refreshAfterExternalWrite();
        co_return;
    });

    // A test workspace runs only the jobs above: no notification clicks, no registration refresh.
    if (usesTestWorkspace())
        return;

    if (!notifications)
        notifications = m_services->notifications();
    if (notifications) {
        m_handlesNotifications = true;
        connect(notifications, &Notifications::activated, this, &WorkspaceLifecycle::notificationActivated);
    }

    repeatEvery(60s, [workspace]() -> QCoro::Task<void> {
        publishing::recoverInterruptedPublications(*workspace);
        co_return;
    });
    QPointer<WorkspaceLifecycle> self(this);
    repeatEvery(10s, [self]() -> QCoro::Task<void> {
        if (self)
            self->updateScheduledActivity();
        co_return;
    });
    AppServices* services = m_services.get();
    repeatEvery(60s, [workspace, services]() -> QCoro::Task<void> {
        // The work-source pass and the refill report their own failures through the workspace's notice.
        try {
            // Chosen into a local: GCC 12 destroys a conditional's temporary twice inside co_await.
            ideas::IdeaRefill refill = services->ideaRefill;
            if (!refill)
                refill = ideas::studioIdeaRefill(services->writingServices());
            co_await ideas::refreshScheduledWork(*workspace, services->ideaStatus(),
                                                 ideas::homeWorkCollector(*workspace, services->processes()), refill);
            co_await ideas::refillIdeaQueueIfNeeded(*workspace, services->ideaStatus(), std::nullopt, std::move(refill));
        } catch (const std::exception&) {
        }
    });
}

void WorkspaceLifecycle::applicationWillTerminate()
{
    m_jobs.cancelAll();
    m_scheduledActivity.reset();
}

void WorkspaceLifecycle::notificationActivated(const QString& draftID)
{
    if (draftID.isEmpty())
        return;
    m_services->schedulingStatus().setScheduleReminderDraftID(draftID);
    if (showWorkspace)
        showWorkspace();
    Q_EMIT activationRequested();
}

void WorkspaceLifecycle::updateScheduledActivity()
{
    if (scheduledPostsComingUp(m_workspace->records(), m_workspace->settings(), m_workspace->now())) {
        if (!m_scheduledActivity)
            m_scheduledActivity.emplace(QStringLiteral("Check upcoming Quillmere posts"));
    } else {
        m_scheduledActivity.reset();
    }
}

} // namespace quillmere
