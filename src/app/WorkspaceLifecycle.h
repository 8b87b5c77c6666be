#pragma once
// The application's one long-lived object: it owns the shared services, the workspace and the
// update checker, runs the periodic jobs the features register, answers notification clicks and
// holds the process activity while automatic posts are coming up.

#include "app/AppServices.h"
#include "app/QuillmereUpdates.h"
#include "platform/jobs/JobRegistry.h"
#include "platform/process/ProcessActivity.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceFileWatch.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

class Notifications;
class Workspace;

class WorkspaceLifecycle final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceLifecycle)
public:
    struct Options {
        // None opens the default workspace folder.
        std::optional<QString> directory;
        // None builds the real ones; the periodic jobs sleep on its clock, and the workspace and
        // the jobs' decisions read "now" from its wall clock.
        std::unique_ptr<AppServices> services;
        // None: the build's feed, read through the services' HTTP client.
        std::unique_ptr<QuillmereUpdates> updates;
        // How the workspace opens; the window's application reads it in the background.
        Workspace::Opening opening = Workspace::Opening::now;
    };

    WorkspaceLifecycle();
    explicit WorkspaceLifecycle(Options options, QObject* parent = nullptr);
    ~WorkspaceLifecycle() override;

    AppServices& services() { return *m_services; }
    Workspace& workspace() { return *m_workspace; }
    QuillmereUpdates& updates() { return *m_updates; }

    // The start-up sequence: update checker, recoveries, then the jobs. Clicks are taken from
    // `notifications`, or else from the services' notifications.
    void applicationDidFinishLaunching(Notifications* notifications = nullptr);
    // The window has painted for the first time: the jobs that wait for it may start.
    void windowPainted();
    // Closing the window leaves the application and its jobs running.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    // Cancels every job and ends the held activity.
    void applicationWillTerminate();

    // A click on a schedule reminder: shows that draft on the schedule page.
    void notificationActivated(const QString& draftID);

    // The process-activity rule, run around every due-posts pass.
    void updateScheduledActivity();
    const std::optional<ProcessActivity>& scheduledActivity() const { return m_scheduledActivity; }

    // Opens or brings forward the main window; set by the application once the window exists.
    std::function<void()> showWorkspace;

    int jobCount() const { return m_jobs.count(); }
    bool handlesNotifications() const { return m_handlesNotifications; }

Q_SIGNALS:
    // The application should come to the front.
    void activationRequested();

private:
    // The recoveries, then the jobs, of an open workspace.
    void startWorkspaceJobs(Notifications* notifications);

    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<Workspace> m_workspace;
    // Takes in another process's writes as soon as the file changes.
    WorkspaceFileWatch m_fileWatch;
    std::unique_ptr<QuillmereUpdates> m_updates;
    JobRegistry m_jobs;
    std::optional<ProcessActivity> m_scheduledActivity;
    bool m_handlesNotifications = false;
};

} // namespace quillmere
