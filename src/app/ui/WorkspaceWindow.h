#pragma once
// The one main window: it hosts the sidebar, the workspace bar, the pages (asked of the page
// registry), the full-page editor routes, the unsaved-changes guard and the result banners, all
// over the one Workspace. Pages reach it only through the Navigator it implements.

#include "pages/WorkspacePage.h"
#include "pages/Navigator.h"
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
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace quillmere {

class WindowToolBar;
class AppServices;
class Workspace;
class WindowSidebar;
class WorkspaceBar;

// The schedule page's tabs.
enum class ScheduleSection { ready, scheduled, history };

class WorkspaceWindow : public QMainWindow, public Navigator {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceWindow)
public:
    WorkspaceWindow(Workspace& workspace, AppServices& services, QWidget* parent = nullptr,
                    const PageRegistry& pages = standardPages());
    ~WorkspaceWindow() override;

    Workspace& workspace() const override { return m_workspace; }
    AppServices& services() const override { return m_services; }

    // --- state --------------------------------------------------------------------------------
    WorkspacePage page() const { return m_page; }
    ScheduleSection scheduleTab() const { return m_scheduleTab; }
    WorkspacePage selectedPage() const;
    const std::optional<EditorRoute>& editor() const { return m_editor; }
    bool showsEditorPage() const;
    StudioTheme theme() const;
    StudioPalette studioPalette() const { return m_palette; }
    bool studioDirty() const { return m_studioDirty; }
    bool hasPendingNavigation() const { return static_cast<bool>(m_pendingNavigation); }
    bool showsSidebar() const { return m_showsSidebar; }
    bool previewExpanded() const override { return m_previewExpanded; }
    bool showsOnDeviceAssistant() const { return m_showsOnDeviceAssistant; }
    bool showsAgentChat() const { return m_showsAgentChat; }
    bool showsConnectionGuide() const { return m_showsConnectionGuide; }
    // Whether the window may offer the support reminder now; the throttle decides whether it shows.
    bool canShowSupportReminder() const;
    bool showsSupportReminder() const { return m_showsSupportReminder; }
    int librarySearchRequest() const override { return m_librarySearchRequest; }
    const std::optional<WorkspaceRecord>& studioDraft() const override { return m_studioDraft; }
    const std::optional<WorkspaceRecord>& newsletterDraft() const { return m_newsletterDraft; }
    const std::optional<WorkspaceRecord>& postBeingEdited() const override { return m_postBeingEdited; }
    const std::optional<QString>& scheduleFocus() const { return m_scheduleFocus; }
    const std::optional<QString>& draggedProjectID() const;
    const std::optional<IdeaDraftNotice>& ideaDraftNotice() const { return m_banners->ideaDraftNotice(); }
    // How often the window brought itself up to date with the workspace after its changes.
    int workspaceRefreshes() const { return m_workspaceRefreshes; }

    // --- operations ---------------------------------------------------------------------------
    void navigate(std::function<void()> action = {}) override;
    void open(const WorkspaceRecord& record) override;
    // A new, unsaved record of `kind` in the selected project (a new project when none is).
    void add(const QString& kind);
    void newDraft(bool reply);
    void openQuickX();
    // Shows the draft of a clicked schedule reminder on the schedule page.
    void openScheduleReminder();
    void setEditor(std::optional<EditorRoute> route);
    void showEditor(std::optional<EditorRoute> route) override { setEditor(std::move(route)); }

    // --- operations the pages and editor routes call back into ----------------------------------
    void draftReply(const WorkspaceRecord& mention) override;
    void draftNewsletter(const WorkspaceRecord& idea) override;
    void editPost(const WorkspaceRecord& record) override;
    void openXPostArticle(const WorkspaceRecord& article, const WorkspaceRecord& post) override;
    void backFromNewsletter() override;
    void recordSaved(const WorkspaceRecord& record) override;
    void ideaActionCompleted(const QList<WorkspaceRecord>& records) override;
    void reviewQuickX(const QString& text) override;
    void createMediaDraft(const QString& platform, const WorkspaceRecord& idea) override;
    const std::optional<QString>& returnedDocumentID() const override { return m_returnedDocumentID; }
    const std::optional<WorkspaceRecord>& newsletterIdea() const { return m_newsletterIdea; }
    void closeRoute() override { setEditor(std::nullopt); }
    void closeAssistant() override;
    void setIdeaDraftNotice(std::optional<IdeaDraftNotice> notice);

    void setStudioDirty(bool dirty) override;
    void showSchedule(const WorkspaceRecord& draft) override;
    void setSaveNewsletterBeforeLeaving(std::function<bool()> hook) override;
    void setPreviewExpanded(bool expanded) override;
    void focusSchedule(const QString& draftID) override;
    void followWindowState(QObject* context, std::function<void()> changed) override;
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
    // The window brought its frame up to date with its state.
    void stateRefreshed();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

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
    QWidget* buildStartupError();
    QWidget* buildContent();
    QWidget* buildAgentInvitation();
    void connectCreation(QObject* actions);

    void setPage(WorkspacePage page);
    void leave();
    void askAboutUnsavedChanges();
    void showError();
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

    Workspace& m_workspace;
    AppServices& m_services;
    const PageRegistry& m_registry;
    StudioPalette m_palette;

    WorkspacePage m_page = WorkspacePage::workspace;
    std::optional<EditorRoute> m_editor;
    std::optional<WorkspaceRecord> m_postBeingEdited;
    std::optional<WorkspaceRecord> m_newsletterIdea;
    std::optional<WorkspaceRecord> m_newsletterDraft;
    std::optional<QString> m_openingXPostID;
    std::optional<QString> m_returnedDocumentID;
    std::optional<WorkspacePage> m_newsletterBackPage;
    std::function<bool()> m_saveNewsletterBeforeLeaving;
    std::optional<WorkspaceRecord> m_studioDraft;
    std::optional<QString> m_scheduleFocus;
    ScheduleSection m_scheduleTab = ScheduleSection::scheduled;
    std::function<void()> m_pendingNavigation;
    bool m_studioDirty = false;
    bool m_showsSidebar = true;
    bool m_previewExpanded = false;
    bool m_showsOnDeviceAssistant = false;
    bool m_showsAgentChat = false;
    // Answered once, for every workspace of this user ("quillmereAgentGuideInvitationSeen").
    bool m_dismissedAgentInvitation = false;
    bool m_showsConnectionGuide = false;
    bool m_supportReminderEligible = false;
    bool m_showsSupportReminder = false;
    int m_librarySearchRequest = 0;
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
    QWidget* m_assistant = nullptr;
    QWidget* m_routeHost = nullptr;
    QVBoxLayout* m_routeLayout = nullptr;
    QHash<WorkspacePage, QWidget*> m_pageWidgets;
    WindowBanners* m_banners = nullptr;
    QPointer<QMessageBox> m_guardDialog;
    QPointer<QMessageBox> m_errorAlert;
};

} // namespace quillmere
