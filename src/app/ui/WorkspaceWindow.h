#pragma once
// The one main window: sidebar, workspace bar, page content, full-page editor routes, the
// unsaved-changes guard and the result banners, all over the one Workspace.

#include "app/WorkspacePage.h"
#include "design/StudioPalette.h"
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

class StudioIconButton;
class StudioRow;
class Workspace;

// The schedule page's tabs.
enum class ScheduleSection { ready, scheduled, history };

// A full-page editor covering the content area. The editor pages belong to their features; the
// route carries what they are given and the callbacks they answer through.
struct EditorRoute {
    enum class Kind { record, savedIdea, ideaAction, scheduledRevision, scheduleTime, publication, newsletterSend, quickX };
    Kind kind = Kind::quickX;
    WorkspaceRecord record;
    // ideaAction: "draft", "feedback" or "image".
    QString ideaAction;
    // publication: the posting time; none posts now.
    std::optional<QDateTime> scheduleAt;
    // publication: started from the quick X post.
    bool quickX = false;
    // newsletterSend: schedule rather than send.
    bool scheduling = false;
    std::function<void(const WorkspaceRecord&)> completed;
    std::function<void()> scheduled;
};

QString routeTitle(EditorRoute::Kind kind);

// The notice shown after an idea action made drafts.
struct IdeaDraftNotice {
    QString message;
    QString draftID;
};

// The private drag type of a project row; text dragged in from elsewhere never reorders projects.
inline constexpr const char* projectDragMimeType = "application/x-quillmere-project";

// Sidebar badge counts; none for pages without a badge.
std::optional<int> pageBadgeCount(const Workspace& workspace, WorkspacePage page);

class WorkspaceWindow : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceWindow)
public:
    explicit WorkspaceWindow(Workspace& workspace, QWidget* parent = nullptr);
    ~WorkspaceWindow() override;

    Workspace& workspace() const { return m_workspace; }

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
    bool previewExpanded() const { return m_previewExpanded; }
    bool showsOnDeviceAssistant() const { return m_showsOnDeviceAssistant; }
    bool showsAgentChat() const { return m_showsAgentChat; }
    bool showsConnectionGuide() const { return m_showsConnectionGuide; }
    // Whether the window may offer the support reminder now; the throttle decides whether it shows.
    bool canShowSupportReminder() const;
    bool showsSupportReminder() const { return m_showsSupportReminder; }
    int librarySearchRequest() const { return m_librarySearchRequest; }
    const std::optional<WorkspaceRecord>& studioDraft() const { return m_studioDraft; }
    const std::optional<WorkspaceRecord>& newsletterDraft() const { return m_newsletterDraft; }
    const std::optional<WorkspaceRecord>& postBeingEdited() const { return m_postBeingEdited; }
    const std::optional<QString>& scheduleFocus() const { return m_scheduleFocus; }
    const std::optional<QString>& draggedProjectID() const { return m_draggedProjectID; }
    const std::optional<IdeaDraftNotice>& ideaDraftNotice() const { return m_ideaDraftNotice; }

    // --- operations ---------------------------------------------------------------------------
    // The guarded way to change place: the document editor saves first, or the writer is asked
    // about unsaved changes; then the leave step and the action run.
    void navigate(std::function<void()> action = {});
    // Shows a record where it belongs (unguarded; callers wrap it in navigate when needed).
    void open(const WorkspaceRecord& record);
    // A new, unsaved record of `kind` in the selected project (a new project when none is).
    void add(const QString& kind);
    void newDraft(bool reply);
    void openQuickX();
    // Shows the draft of a clicked schedule reminder on the schedule page.
    void openScheduleReminder();
    void setEditor(std::optional<EditorRoute> route);

    // --- operations the pages and editor routes call back into ----------------------------------
    // A reply draft for a mention from the replies inbox, made in the selected project and opened.
    void draftReply(const WorkspaceRecord& mention);
    // A newsletter developed from an idea, opened in the document editor.
    void draftNewsletter(const WorkspaceRecord& idea);
    // Edits a post in place in the drafts browser, or opens any other record.
    void editPost(const WorkspaceRecord& record);
    // Opens the X article linked to a post.
    void openXPostArticle(const WorkspaceRecord& article, const WorkspaceRecord& post);
    // Closes the document editor and returns to the page it was opened from.
    void backFromNewsletter();
    // The record editor of a record route saved its record.
    void recordSaved(const WorkspaceRecord& record);
    // An idea action made these records.
    void ideaActionCompleted(const QList<WorkspaceRecord>& records);
    // The quick X post page asks to review its text.
    void reviewQuickX(const QString& text);
    // A new media draft of one platform for an idea, opened in the studio.
    void createMediaDraft(const QString& platform, const WorkspaceRecord& idea);
    const std::optional<QString>& returnedDocumentID() const { return m_returnedDocumentID; }
    const std::optional<WorkspaceRecord>& newsletterIdea() const { return m_newsletterIdea; }
    void closeRoute() { setEditor(std::nullopt); }
    void setIdeaDraftNotice(std::optional<IdeaDraftNotice> notice);

    // Views that edit text report unsaved changes here.
    void setStudioDirty(bool dirty);
    // The document editor's hook: saves and answers whether leaving may go on.
    void setSaveNewsletterBeforeLeaving(std::function<bool()> hook);
    void setPreviewExpanded(bool expanded);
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

private:
    void buildToolbar();
    QWidget* buildSidebar();
    QWidget* buildWorkspaceBar();
    QWidget* buildContent();
    QWidget* buildBanners();
    QWidget* pageFrame(const QString& title, const QString& objectName);
    QWidget* routeFrame(const EditorRoute& route);
    // A page frame's one control, right under its title.
    static void placeUnderTitle(QWidget* frame, QWidget* control);
    QWidget* creationActions(bool fillsWidth);

    void setPage(WorkspacePage page);
    void leave();
    void askAboutUnsavedChanges();
    void showError();
    void applyTheme();
    void refresh();
    void refreshSidebarProjects();
    void refreshBadges();
    void refreshBanners();
    void refreshAgentChat();
    QDialog* frameSheet(const QString& title, const QString& objectName, QSize size, std::function<void()> closed);
    QWidget* buildAgentInvitation();
    void answerAgentInvitation(bool open);
    // Restarts the reminder's wait whenever canShowSupportReminder changes.
    void updateSupportReminder();
    void offerSupportReminder();
    void placeBanners();
    void checkAgentConnection();
    QString workspaceTitle() const;

    Workspace& m_workspace;
    StudioPalette m_palette;

    WorkspacePage m_page = WorkspacePage::workspace;
    std::optional<EditorRoute> m_editor;
    std::optional<WorkspaceRecord> m_postBeingEdited;
    std::optional<IdeaDraftNotice> m_ideaDraftNotice;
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
    std::optional<QString> m_draggedProjectID;
    // Sidebar rows replaced while a project drag runs: the drop is delivered to the row the drag
    // entered, so they stay (hidden) until the drag ends.
    QList<QPointer<QWidget>> m_rowsAfterDrag;
    void releaseRowsAfterDrag();
    bool m_previewExpanded = false;
    bool m_showsOnDeviceAssistant = false;
    bool m_showsAgentChat = false;
    // Answered once, for every workspace of this user ("quillmereAgentGuideInvitationSeen").
    bool m_dismissedAgentInvitation = false;
    bool m_showsConnectionGuide = false;
    bool m_supportReminderEligible = false;
    bool m_showsSupportReminder = false;
    QString m_settingsSection = QStringLiteral("Appearance");
    int m_librarySearchRequest = 0;
    bool m_shownOnce = false;
    // Agent access as last seen; the connection is checked again whenever it changes.
    bool m_agentAccess = false;

    QWidget* m_startupError = nullptr;
    QWidget* m_frame = nullptr;
    QWidget* m_sidebar = nullptr;
    QWidget* m_sidebarRule = nullptr;
    QWidget* m_workspaceBar = nullptr;
    QLabel* m_crumbTitle = nullptr;
    QLabel* m_crumbPage = nullptr;
    QLabel* m_crumbDocumentArrow = nullptr;
    QLabel* m_crumbDocument = nullptr;
    QWidget* m_barCreation = nullptr;
    QPushButton* m_askAgent = nullptr;
    QPointer<QDialog> m_agentChat;
    QWidget* m_agentInvitation = nullptr;
    QPointer<QDialog> m_connectionGuide;
    QTimer* m_supportReminderTimer = nullptr;
    QPointer<QDialog> m_supportSheet;
    StudioIconButton* m_sidebarToggle = nullptr;
    QWidget* m_quickControls = nullptr;
    QPushButton* m_searchDrafts = nullptr;
    QAction* m_toolbarCreation = nullptr;
    QAction* m_quickControlsAction = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_assistant = nullptr;
    QWidget* m_routeHost = nullptr;
    QVBoxLayout* m_routeLayout = nullptr;
    QVBoxLayout* m_projectList = nullptr;
    QHash<WorkspacePage, StudioRow*> m_pageRows;
    QHash<WorkspacePage, QLabel*> m_badges;
    QHash<WorkspacePage, QWidget*> m_pageFrames;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QPushButton* m_bannerView = nullptr;
    QPushButton* m_bannerDismiss = nullptr;
    QPushButton* m_noticeButton = nullptr;
    QTimer* m_noticeTimer = nullptr;
    QPointer<QMessageBox> m_guardDialog;
    QPointer<QMessageBox> m_errorAlert;
};

} // namespace quillmere
