#include "app/ui/WindowSidebar.h"

#include "app/ui/CreationActions.h"
#include "app/ui/ProjectListView.h"
#include "app/ui/WindowParts.h"
#include "design/controls/StudioIconButton.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioRow.h"
#include "design/controls/StudioRowKeys.h"
#include "design/controls/StudioRule.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioTextStyles.h"
#include "workspace/Workspace.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere {

namespace {
constexpr int sidebarWidth = 244;
constexpr QMargins rowMargins(17, 16, 17, 16);
}

WindowSidebar::WindowSidebar(Workspace& workspace, const StudioPalette& palette, QWidget* parent)
    : StudioScrollView(Qt::Vertical, parent)
    , m_workspace(workspace)
    , m_palette(palette)
{
    // The sidebar scrolls as a whole when the window is shorter than its rows, so its buttons never
    // hold the window taller than its minimum content (a 768-pixel screen still fits it).
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(sidebarWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTrack(StudioRole::sidebar);
    setAutoFillBackground(true);
    auto* rows = new QWidget;
    setContent(rows);
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(rowMargins);
    layout->setSpacing(3);

    m_creation = new CreationActions(true);
    m_creation->layout()->setContentsMargins(6, 0, 6, 15);
    layout->addWidget(m_creation);
    for (QAbstractButton* button : m_creation->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
        m_wholeRows << button;

    for (WorkspacePage page : allWorkspacePages) {
        if (page != WorkspacePage::about && page != WorkspacePage::settings)
            layout->addWidget(addPageRow(page));
    }

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 16, 12, 4);
    m_projectsHeader = studioTextLabel(QStringLiteral("Projects"));
    m_projectsHeader->setFont(QuillmereTypography::interfaceFont(12));
    m_projectsHeader->setObjectName(QStringLiteral("projectsHeader"));
    header->addWidget(m_projectsHeader);
    header->addStretch(1);
    auto* newProject = new StudioIconButton(QStringLiteral("plus"), 30, QStringLiteral("Create a project"));
    newProject->setObjectName(QStringLiteral("project.new"));
    newProject->setToolTip(QStringLiteral("New project"));
    newProject->setAccessibleName(QStringLiteral("Create a project"));
    connect(newProject, &QPushButton::clicked, this, &WindowSidebar::newProject);
    header->addWidget(newProject);
    layout->addLayout(header);
    m_wholeRows << m_projectsHeader << newProject;

    m_projects = new ProjectListView;
    m_projects->setAccessibleName(QStringLiteral("Projects"));
    connect(m_projects, &ProjectListView::clicked, this, [this](const QModelIndex& index) {
        Q_EMIT projectActivated(m_projects->projects()->projectID(index.row()));
    });
    connect(m_projects, &ProjectListView::projectActivated, this, &WindowSidebar::projectActivated);
    connect(m_projects, &ProjectListView::moveRequested, this,
            [this](const QString& id, int step) { m_workspace.moveProject(id, step); });
    connect(m_projects, &ProjectListView::moveOnto, this,
            [this](const QString& id, const QString& targetID) { m_workspace.moveProject(id, targetID); });
    connect(m_projects, &QWidget::customContextMenuRequested, this, &WindowSidebar::showProjectMenu);
    // The menu key or Shift+F10 opens the current project's menu (Enter is the list's own).
    StudioRowKeys::install(m_projects, {});
    layout->addWidget(m_projects, 1);
    m_wholeRows << m_projects;

    auto* ruleBox = new QVBoxLayout;
    ruleBox->setContentsMargins(0, 6, 0, 6);
    ruleBox->addWidget(new StudioRule(Qt::Horizontal));
    layout->addLayout(ruleBox);
    layout->addWidget(addPageRow(WorkspacePage::about));
    layout->addWidget(addPageRow(WorkspacePage::settings));

    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &WindowSidebar::fitWholeRows);
    connect(bar, &QScrollBar::rangeChanged, this, &WindowSidebar::fitWholeRows);
    applyPalette(palette);
}

void WindowSidebar::resizeEvent(QResizeEvent* event)
{
    StudioScrollView::resizeEvent(event);
    fitWholeRows();
}

void WindowSidebar::showEvent(QShowEvent* event)
{
    StudioScrollView::showEvent(event);
    fitWholeRows();
}

QList<QPair<int, int>> WindowSidebar::rowSpans() const
{
    QList<QPair<int, int>> spans;
    QWidget* rows = widget();
    for (QWidget* row : m_wholeRows) {
        if (row->isVisibleTo(rows)) {
            const int top = row->mapTo(rows, QPoint()).y();
            spans.append({top, top + row->height()});
        }
    }
    std::sort(spans.begin(), spans.end());
    // Widgets side by side (the header's title and its button) make one row.
    QList<QPair<int, int>> merged;
    for (const auto& span : std::as_const(spans)) {
        if (!merged.isEmpty() && span.first < merged.last().second)
            merged.last().second = qMax(merged.last().second, span.second);
        else
            merged.append(span);
    }
    return merged;
}

void WindowSidebar::fitWholeRows()
{
    // Runs again from the scroll bar's own signals while it moves the bar; the outer call finishes.
    if (m_fitting)
        return;
    const QScopedValueRollback<bool> fitting(m_fitting, true);
    QWidget* rows = widget();
    QLayout* layout = rows->layout();
    layout->activate();
    const int room = viewport()->height();
    const QList<QPair<int, int>> spans = rowSpans();
    if (spans.isEmpty())
        return;
    // The places the sidebar may be scrolled to: the top, and the gap above each row.
    QList<int> stops{0};
    for (qsizetype i = 1; i < spans.size(); ++i)
        stops.append(spans[i - 1].second);

    // Scrolled to the end, the last place shows whole rows: the foot is padded down to it.
    const int natural = layout->minimumSize().height() - m_footPadding;
    int padding = 0;
    if (natural > room) {
        const auto last = std::lower_bound(stops.cbegin(), stops.cend(), natural - room);
        padding = qMax(0, (last == stops.cend() ? stops.last() : *last) + room - natural);
    }
    if (padding != m_footPadding) {
        m_footPadding = padding;
        layout->setContentsMargins(rowMargins + QMargins(0, 0, 0, padding));
        // The scroll area sizes the rows to their new height now, not after a later event that
        // would first squeeze them into the old one.
        setWidgetResizable(true);
    }

    // A scroll lands on the next place in its direction.
    QScrollBar* bar = verticalScrollBar();
    const int value = bar->value();
    if (!stops.contains(value)) {
        if (value > m_lastScroll) {
            const auto next = std::lower_bound(stops.cbegin(), stops.cend(), value);
            bar->setValue(next == stops.cend() ? bar->maximum() : *next);
        } else {
            const auto next = std::upper_bound(stops.cbegin(), stops.cend(), value);
            bar->setValue(*std::prev(next));
        }
    }
    m_lastScroll = bar->value();

    // A row the viewport's foot would cut through is not drawn: its place stays plain sidebar.
    const int foot = bar->value() + room;
    const auto cut = std::find_if(spans.cbegin(), spans.cend(),
                                  [foot](const QPair<int, int>& span) { return span.first < foot && span.second > foot; });
    if (cut != spans.cend())
        rows->setMask(QRect(0, 0, QWIDGETSIZE_MAX, cut->first));
    else if (!rows->mask().isEmpty())
        rows->clearMask();
}

StudioRow* WindowSidebar::addPageRow(WorkspacePage page)
{
    auto* row = new StudioRow;
    row->setObjectName(QStringLiteral("page.") + rawValue(page));
    row->setProperty(sidebarRowProperty, true);
    row->setAccessibleName(rawValue(page));
    row->setIndicator(true);
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    // A 14-pixel line padded 7 above and below makes a 32-pixel row; Qt's line is a pixel or two
    // taller, so the height is pinned instead and the label centred, leaving the projects their room.
    line->setContentsMargins(11, 0, 11, 0);
    line->setSpacing(11);
    line->addWidget(symbolLabel(icon(page), StudioRole::icon, 16, 18, m_palette));
    line->addWidget(studioTextLabel(rawValue(page)));
    line->addStretch(1);
    auto* badge = studioTextLabel(QString());
    badge->setObjectName(QStringLiteral("badge"));
    badge->setFont(QuillmereTypography::interfaceFont(11));
    badge->setContentsMargins(5, 2, 5, 2);
    badge->hide();
    line->addWidget(badge, 0, Qt::AlignVCenter);
    m_badges.insert(page, badge);
    row->setContent(content);
    row->setFixedHeight(32);
    connect(row, &QPushButton::clicked, this, [this, page] { Q_EMIT pagePressed(page); });
    m_pageRows.insert(page, row);
    m_wholeRows << row;
    return row;
}

void WindowSidebar::reloadProjects()
{
    ProjectListModel* model = m_projects->projects();
    model->reload(m_workspace.projects(), m_workspace.projectID());
    // The view's selection follows the selected project; the scroll position stays where it is.
    const int row = model->rowOf(m_workspace.projectID());
    QItemSelectionModel* selection = m_projects->selectionModel();
    const QModelIndex selected = row >= 0 ? model->index(row) : QModelIndex();
    if (selection->selectedIndexes() != QModelIndexList{selected}) {
        if (selected.isValid())
            selection->select(selected, QItemSelectionModel::ClearAndSelect);
        else
            selection->clearSelection();
    }
}

void WindowSidebar::setBadges(const PageBadgeCounts& counts)
{
    if (m_counts == counts)
        return;
    m_counts = counts;
    const QLocale locale;
    for (auto it = m_badges.constBegin(); it != m_badges.constEnd(); ++it) {
        const auto count = counts.of(it.key());
        QLabel* badge = it.value();
        badge->setVisible(count && *count >= 1);
        if (count && *count >= 1)
            badge->setText(locale.toString(*count));
        styleBadge(it.key());
    }
}

void WindowSidebar::styleBadge(WorkspacePage page)
{
    // A style sheet is parsed and the badge polished again on every setting: only a change is set,
    // and a hidden badge gets its colours when it shows.
    QLabel* badge = m_badges.value(page);
    if (!badge || badge->isHidden())
        return;
    const QColor color = page == m_selected ? m_palette.ink() : m_palette.muted();
    const QString sheet =
        QStringLiteral("color: %1; border: 1px solid %2; border-radius: 4px;").arg(color.name(), m_palette.rule().name());
    if (badge->styleSheet() != sheet)
        badge->setStyleSheet(sheet);
}

void WindowSidebar::setSelectedPage(WorkspacePage selected)
{
    m_selected = selected;
    for (auto it = m_pageRows.constBegin(); it != m_pageRows.constEnd(); ++it) {
        it.value()->setSelected(it.key() == selected);
        const QColor color = it.key() == selected ? m_palette.ink() : m_palette.muted();
        for (QLabel* label : it.value()->content()->findChildren<QLabel*>())
            setStudioTextColor(label, color);
        styleBadge(it.key());
    }
}

void WindowSidebar::applyPalette(const StudioPalette& palette)
{
    m_palette = palette;
    QPalette side = this->palette();
    side.setColor(QPalette::Window, m_palette.sidebar());
    setPalette(side);
    setStudioTextColor(m_projectsHeader, m_palette.muted());
    repaintSymbols(this, m_palette);
    setSelectedPage(m_selected);
    m_projects->viewport()->update();
}

void WindowSidebar::showProjectMenu(const QPoint& at)
{
    const QModelIndex index = m_projects->indexAt(at);
    if (!index.isValid())
        return;
    ProjectListModel* model = m_projects->projects();
    const QString projectID = model->projectID(index.row());
    QMenu menu(this);
    QAction* up = menu.addAction(QStringLiteral("Move Up"));
    up->setEnabled(index.row() > 0);
    QAction* down = menu.addAction(QStringLiteral("Move Down"));
    down->setEnabled(index.row() < model->rowCount() - 1);
    QAction* chosen = menu.exec(m_projects->viewport()->mapToGlobal(at));
    if (chosen == up)
        m_workspace.moveProject(projectID, -1);
    else if (chosen == down)
        m_workspace.moveProject(projectID, 1);
}

} // namespace quillmere
