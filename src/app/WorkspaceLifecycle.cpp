#include "app/WorkspaceLifecycle.h"

#include "app/RegisterJobs.h"
#include "platform/notifications/Notifications.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceLocation.h"

namespace quillmere {

WorkspaceLifecycle::WorkspaceLifecycle()
    : WorkspaceLifecycle(Options{})
{
}

WorkspaceLifecycle::WorkspaceLifecycle(Options options, QObject* parent)
    : QObject(parent)
    , m_services(options.services ? std::move(options.services) : std::make_unique<AppServices>())
    , m_workspace(std::make_unique<Workspace>(options.directory, m_services->wallClock(), options.opening))
    , m_fileWatch(*m_workspace)
    , m_updates(options.updates ? std::move(options.updates) : std::make_unique<QuillmereUpdates>(m_services->http()))
    , m_jobs(m_services->clock(), m_services->jobCancellation())
{
    m_services->watch(*m_workspace);
}

WorkspaceLifecycle::~WorkspaceLifecycle() { applicationWillTerminate(); }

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

void WorkspaceLifecycle::windowPainted() { m_jobs.firstPaintDone(); }

void WorkspaceLifecycle::startWorkspaceJobs(Notifications* notifications)
{
    // The startup steps (attempts a previous run left half done become uncertain) run before any job.
    registerJobs(m_jobs, *m_workspace, *m_services, m_scheduledActivity);

    // A test workspace runs only the jobs registered for it, and takes no notification clicks.
    if (usesTestWorkspace()) {
        m_jobs.startInTestWorkspace();
        return;
    }

    if (!notifications)
        notifications = m_services->notifications();
    if (notifications) {
        m_handlesNotifications = true;
        connect(notifications, &Notifications::activated, this, &WorkspaceLifecycle::notificationActivated);
    }
    m_jobs.start();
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
    showScheduleReminder(*m_services, draftID);
    if (showWorkspace)
        showWorkspace();
    Q_EMIT activationRequested();
}

void WorkspaceLifecycle::updateScheduledActivity() { checkScheduledActivity(m_scheduledActivity, *m_workspace); }

} // namespace quillmere
