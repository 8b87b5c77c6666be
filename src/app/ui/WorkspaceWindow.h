#pragma once
// The one main window: it hosts the sidebar, the workspace bar, the pages (asked of the page
// registry), the full-page editor routes, the unsaved-changes guard and the result banners, all
// over the one Workspace. Pages reach it only through the Navigator it implements. It keeps which
// page is shown, the editor route shown, the unsaved-changes flag and the guarded navigation; every
// feature's own state lives in the page state the feature registered, which the window holds
// without knowing it.

#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "pages/WorkspacePage.h"
#include "app/AppServices.h"
#include "app/ui/PageBadges.h"
#include "app/ui/RegisterPages.h"
#include "app/ui/ProjectListModel.h"
#include "app/ui/WindowBanners.h"
#include "app/ui/WindowGeometry.h"
#include "design/theme/StudioPalette.h"
#include "workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QDialog;
class QLabel;
class QPushButton;
class QShortcut;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace quillmere {

namespace backup {
class RestoreCommands;
}
class WindowToolBar;
class Workspace;
class WindowSidebar;
class WorkspaceBar;

class WorkspaceWindow : public QMainWindow, public Navigator {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceWindow)
public:
    WorkspaceWindow(Workspace& workspace, AppServices& services, QWidget* parent = nullptr,
                    const PageRegistry& pages = standardPages());
    ~WorkspaceWindow() override;

    Workspace& workspace() const override { return m_workspace; }
    AppServices& services() const override { return m_services; }
    // The restore and workspace-import commands of this window, made once with it.
    backup::RestoreCommands& restoreCommands() const { return *m_restoreCommands; }

    // --- state --------------------------------------------------------------------------------
    WorkspacePage page() const override { return m_page; }
    // The sidebar row that stands for the page shown.
    WorkspacePage selectedPage() const;
    // The editor route covering the content, if any.
    const std::optional<Route>& route() const { return m_route; }
    bool showsEditorPage() const;
    StudioTheme theme() const;
    StudioPalette studioPalette() const { return m_palette; }
    // Whether anything open holds unsaved writing: a page that said so, or any editor in the register
    // of recovery copies.
    bool dirty() const;
    bool hasPendingNavigation() const { return static_cast<bool>(m_pendingNavigation); }
    bool showsSidebar() const { return m_showsSidebar; }
    bool showsOnDeviceAssistant() const { return m_showsOnDeviceAssistant; }
    bool showsAgentChat() const { return m_showsAgentChat; }
    bool showsConnectionGuide() const { return m_showsConnectionGuide; }
    // Whether the window may offer the support reminder now; the throttle decides whether it shows.
    bool canShowSupportReminder() const;
    bool showsSupportReminder() const { return m_showsSupportReminder; }
    const std::optional<QString>& draggedProjectID() const;
    // How often the window brought itself up to date with the workspace after its changes.
    int workspaceRefreshes() const { return m_workspaceRefreshes; }

    // --- the navigator's primitives -------------------------------------------------------------
    void navigate(std::function<void()> action = {}) override;
    void open(const WorkspaceRecord& record) override;
    void showRoute(const Route& route) override;
    void closeRoute() override;
    void markDirty(bool dirty) override;

    // --- the window's own commands --------------------------------------------------------------
    // A new, unsaved post draft (a reply when asked) in the selected project, in the studio.
    void newDraft(bool reply);
    void openQuickX();
    // A new, unsaved record of `kind` opened in its editor through the unsaved-changes guard, as the
    // New idea button does; nothing while an editor route covers the window or the workspace failed
    // to open.
    void startNew(const QString& kind);
    // Shows the draft of a clicked schedule reminder on the schedule page.
    void openScheduleReminder();
    // The sidebar's page press.
    void pressPage(WorkspacePage page);
    // The sidebar's drag of a project row entering another row.
    void beginProjectDrag(const QString& projectID);
    void projectDragEntered(const QString& targetID);
    void projectDropped();

    QMessageBox* guardDialog() const { return m_guardDialog; }
    QMessageBox* errorAlert() const { return m_errorAlert; }

Q_SIGNALS:
    // Emitted once, after the window was first shown and painted.
    void firstShown();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    PageState& pageState(std::type_index type) const override;
    const FeatureStatuses& statuses() const override { return m_services.statuses(); }

private:
    // What changed in the workspace since the window last caught up.
    // A reload that replaced a project record (or read everything) also brings projectRecordsChange.
    enum Change {
        recordsChange = 1,
        trashChange = 2,
        settingsChange = 4,
        projectChange = 8,
        stateChange = 16,
        projectRecordsChange = 32
    };

    void buildToolbar();
    // The File menu: the New items, each opening its editor through startNew.
    void buildFileMenu();
    QWidget* buildStartupError();
    QWidget* buildContent();
    QWidget* buildAgentInvitation();
    // The page's widget, built and put in the stack the first time it is asked for; none when no
    // feature registered the page.
    QWidget* pageWidget(WorkspacePage page);
    QWidget* assistantWidget();
    void connectCreation(QObject* actions);

    void setPage(WorkspacePage page);
    void setRoute(std::optional<Route> route);
    // What opened a closed route is gone: the keys go to the shown page's first control.
    void focusFirstControlOfPage();
    void leave();
    // Ends a view filling the window, and shows the sidebar and bar again.
    void restoreWindow();
    // A page state changed outside the window's own moves: the window catches up at once.
    void pageStateChanged();
    void askAboutUnsavedChanges();
    void showError();
    // The background checks, the clean-up of abandoned agent folders and firstShown(), once the
    // window has painted for the first time.
    void afterFirstPaint();
    void applyTheme();
    // Notes a workspace change; the window catches up once, on the next turn of the event loop,
    // after the write that caused it committed.
    void workspaceChanged(int change);
    void catchUp();
    void refresh();
    void refreshCrumbs();
    void refreshAgentChat();
    QDialog* frameSheet(WindowSheet kind, const QString& title, const QString& objectName, QSize size, std::function<void()> closed);
    void answerAgentInvitation(bool open);
    // Restarts the reminder's wait whenever canShowSupportReminder changes.
    void updateSupportReminder();
    void offerSupportReminder();
    void checkAgentConnection();
    void viewPostResult(const QString& draftID);
    void viewIdeaDraft(const QString& draftID);
    QString workspaceTitle() const;
    // What the page states answer alike: a view filling the window, and the layer over the page.
    bool fillsWindow() const;
    std::optional<QString> pageLayer() const;

    Workspace& m_workspace;
    AppServices& m_services;
    backup::RestoreCommands* m_restoreCommands = nullptr;
    const PageRegistry& m_registry;
    StudioPalette m_palette;

    // Each feature's page state, as an opaque entry; made before the pages that show it.
    PageStates m_states;
    WorkspacePage m_page = WorkspacePage::workspace;
    std::optional<Route> m_route;
    // The control that had the focus when a route opened; it takes the focus back when the route closes.
    QPointer<QWidget> m_routeOpener;
    std::function<void()> m_pendingNavigation;
    QShortcut* m_escape = nullptr;
    bool m_dirty = false;
    // The route page shown handles Escape itself.
    bool m_routeOwnsEscape = false;
    // Moves of the window under way; page states they change are caught up with once, at their end.
    int m_moving = 0;
    bool m_showsSidebar = true;
    bool m_showsOnDeviceAssistant = false;
    bool m_showsAgentChat = false;
    // Answered once, for every workspace of this user ("quillmereAgentGuideInvitationSeen").
    bool m_dismissedAgentInvitation = false;
    bool m_showsConnectionGuide = false;
    bool m_supportReminderEligible = false;
    bool m_showsSupportReminder = false;
    bool m_shownOnce = false;
    // Agent access as last seen; the connection is checked again whenever it changes.
    bool m_agentAccess = false;
    int m_pendingChanges = 0;
    bool m_catchUpQueued = false;
    int m_workspaceRefreshes = 0;
    PageBadgeTally m_badgeTally;

    WindowToolBar* m_toolbar = nullptr;
    QWidget* m_startupError = nullptr;
    QWidget* m_frame = nullptr;
    WindowSidebar* m_sidebar = nullptr;
    QWidget* m_sidebarRule = nullptr;
    WorkspaceBar* m_workspaceBar = nullptr;
    QPointer<QDialog> m_agentChat;
    QWidget* m_agentInvitation = nullptr;
    QPointer<QDialog> m_connectionGuide;
    QTimer* m_supportReminderTimer = nullptr;
    QPointer<QDialog> m_supportSheet;
    QStackedWidget* m_pages = nullptr;
    // Built when first shown.
    QWidget* m_assistant = nullptr;
    bool m_assistantAsked = false;
    QWidget* m_routeHost = nullptr;
    QVBoxLayout* m_routeLayout = nullptr;
    QHash<WorkspacePage, QWidget*> m_pageWidgets;
    WindowBanners* m_banners = nullptr;
    QPointer<QMessageBox> m_guardDialog;
    QPointer<QMessageBox> m_errorAlert;
};

} // namespace quillmere
