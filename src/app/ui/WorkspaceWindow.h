#pragma once
// The one main window: sidebar, workspace bar, page content, full-page editor routes, the
// unsaved-changes guard and the result banners.

#include "app/WorkspacePage.h"

#include <QHash>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace quillmere {

// The schedule page's tabs.
enum class ScheduleSection { ready, scheduled, history };

// A full-page editor covering the content area. The editor pages belong to other features; the
// window only knows which route is open and how to close it.
struct EditorRoute {
    enum class Kind { record, savedIdea, ideaAction, scheduledRevision, scheduleTime, publication, newsletterSend, quickX };
    Kind kind = Kind::quickX;
};

class WorkspaceWindow : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceWindow)
public:
    explicit WorkspaceWindow(QWidget* parent = nullptr);
    ~WorkspaceWindow() override;

    // --- state --------------------------------------------------------------------------------
    WorkspacePage page() const { return m_page; }
    ScheduleSection scheduleTab() const { return m_scheduleTab; }
    // `published` while the schedule page shows its history tab.
    WorkspacePage selectedPage() const;
    const std::optional<EditorRoute>& editor() const { return m_editor; }
    // A route other than the newsletter send page takes the whole window.
    bool showsEditorPage() const;
    bool studioDirty() const { return m_studioDirty; }
    bool hasPendingNavigation() const { return static_cast<bool>(m_pendingNavigation); }
    bool showsSidebar() const { return m_showsSidebar; }
    bool previewExpanded() const { return m_previewExpanded; }
    bool showsOnDeviceAssistant() const { return m_showsOnDeviceAssistant; }
    int librarySearchRequest() const { return m_librarySearchRequest; }

    // --- operations ---------------------------------------------------------------------------
    // The guarded way to change place: asks about unsaved changes first, then runs the leave step
    // and the action.
    void navigate(std::function<void()> action = {});
    void openRoute(EditorRoute route);
    void closeRoute();
    // Views that edit text report their unsaved changes here.
    void setStudioDirty(bool dirty);
    // The document editor's hook: saves and answers whether leaving may go on.
    void setSaveBeforeLeaving(std::function<bool()> hook);
    void setPreviewExpanded(bool expanded);

    // The unsaved-changes question while it is up.
    QMessageBox* guardDialog() const { return m_guardDialog; }

    // The sidebar's page press.
    void pressPage(WorkspacePage page);

Q_SIGNALS:
    // Emitted once, after the window was first shown and painted.
    void firstShown();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildToolbar();
    QWidget* buildSidebar();
    QWidget* buildWorkspaceBar();
    QWidget* buildContent();
    QWidget* pageFrame(WorkspacePage page);
    QWidget* routeFrame(const EditorRoute& route);

    void setPage(WorkspacePage page);
    void leave();
    void askAboutUnsavedChanges();
    void refresh();
    void placeBanners();

    WorkspacePage m_page = WorkspacePage::workspace;
    ScheduleSection m_scheduleTab = ScheduleSection::scheduled;
    std::optional<EditorRoute> m_editor;
    std::function<void()> m_pendingNavigation;
    std::function<bool()> m_saveBeforeLeaving;
    bool m_studioDirty = false;
    bool m_showsSidebar = true;
    bool m_previewExpanded = false;
    bool m_showsOnDeviceAssistant = false;
    int m_librarySearchRequest = 0;
    QString m_settingsSection = QStringLiteral("Appearance");
    bool m_shownOnce = false;

    QWidget* m_sidebar = nullptr;
    QWidget* m_sidebarRule = nullptr;
    QWidget* m_workspaceBar = nullptr;
    QLabel* m_crumbTitle = nullptr;
    QLabel* m_crumbPage = nullptr;
    QToolButton* m_sidebarToggle = nullptr;
    QWidget* m_quickControls = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_contentArea = nullptr;
    QWidget* m_routeHost = nullptr;
    QVBoxLayout* m_routeLayout = nullptr;
    QHash<WorkspacePage, QPushButton*> m_pageButtons;
    QHash<WorkspacePage, QWidget*> m_pageFrames;
    QPointer<QMessageBox> m_guardDialog;
};

QString routeTitle(EditorRoute::Kind kind);

} // namespace quillmere
