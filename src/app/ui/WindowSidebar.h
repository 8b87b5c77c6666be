#pragma once
// The window's sidebar: the creation buttons, a row per page with its badge, the projects (a list
// view over the workspace's projects, reordered by drag, menu or assistive technology), and About
// and Settings. It scrolls as a whole when the window is shorter than its rows, a whole row at a
// time, and never shows a row cut through by its edge. What a press does is the window's to decide;
// the sidebar only reports it.

#include "pages/WorkspacePage.h"
#include "app/ui/PageBadges.h"
#include "design/controls/PaletteScroller.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/StudioPalette.h"

#include <QHash>
#include <QList>
#include <QPair>

class QLabel;

namespace quillmere {

class CreationActions;
class ProjectListView;
class StudioRow;
class Workspace;

class WindowSidebar final : public StudioScrollView {
    Q_OBJECT
public:
    WindowSidebar(Workspace& workspace, const StudioPalette& palette, QWidget* parent = nullptr);

    ProjectListView* projectList() const { return m_projects; }
    CreationActions* creation() const { return m_creation; }

    // Brings the project rows up to date with the workspace, row by row.
    void reloadProjects();
    void setBadges(const PageBadgeCounts& counts);
    void setSelectedPage(WorkspacePage page);
    void applyPalette(const StudioPalette& palette);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

Q_SIGNALS:
    void pagePressed(WorkspacePage page);
    void newProject();
    void projectActivated(const QString& projectID);

private:
    StudioRow* addPageRow(WorkspacePage page);
    // The badge's colours: the row's text colour, framed by a rule.
    void styleBadge(WorkspacePage page);
    void showProjectMenu(const QPoint& at);
    // The rows that must show whole, as [top, end) spans of the content, top to bottom.
    QList<QPair<int, int>> rowSpans() const;
    // Pads the content's foot so the last scroll position shows whole rows, snaps the position to
    // a row's top and hides a row the viewport's foot would cut through.
    void fitWholeRows();

    QList<QWidget*> m_wholeRows;
    int m_footPadding = 0;
    int m_lastScroll = 0;
    bool m_fitting = false;

    Workspace& m_workspace;
    StudioPalette m_palette;
    WorkspacePage m_selected = WorkspacePage::workspace;
    CreationActions* m_creation = nullptr;
    ProjectListView* m_projects = nullptr;
    QLabel* m_projectsHeader = nullptr;
    QHash<WorkspacePage, StudioRow*> m_pageRows;
    QHash<WorkspacePage, QLabel*> m_badges;
    std::optional<PageBadgeCounts> m_counts;
};

} // namespace quillmere
