#include "app/ui/WorkspaceWindow.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillmere {

namespace {

constexpr int sidebarWidth = 244;
constexpr int workspaceBarHeight = 47;

QFrame* rule(Qt::Orientation orientation)
{
    auto* line = new QFrame;
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

QString pageObjectName(WorkspacePage page)
{
    return QStringLiteral("page.") + rawValue(page);
}

} // namespace

QString routeTitle(EditorRoute::Kind kind)
{
    switch (kind) {
    case EditorRoute::Kind::record: return QStringLiteral("Editor");
    case EditorRoute::Kind::savedIdea: return QStringLiteral("Saved idea");
    case EditorRoute::Kind::ideaAction: return QStringLiteral("Idea action");
    case EditorRoute::Kind::scheduledRevision: return QStringLiteral("Revise scheduled post");
    case EditorRoute::Kind::scheduleTime: return QStringLiteral("Posting time");
    case EditorRoute::Kind::publication: return QStringLiteral("Review");
    case EditorRoute::Kind::newsletterSend: return QStringLiteral("Send newsletter");
    case EditorRoute::Kind::quickX: return QStringLiteral("Quick X post");
    }
    return {};
}

WorkspaceWindow::WorkspaceWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Quillmere"));
    setObjectName(QStringLiteral("workspace"));
    setMinimumSize(870, 660);
    resize(1180, 810);
    buildToolbar();

    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = buildSidebar();
    row->addWidget(m_sidebar);
    m_sidebarRule = rule(Qt::Vertical);
    row->addWidget(m_sidebarRule);

    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    m_workspaceBar = buildWorkspaceBar();
    columnLayout->addWidget(m_workspaceBar);
    columnLayout->addWidget(buildContent(), 1);
    row->addWidget(column, 1);
    setCentralWidget(central);
    refresh();
}

WorkspaceWindow::~WorkspaceWindow() = default;

// --- derived values ---------------------------------------------------------------------------

WorkspacePage WorkspaceWindow::selectedPage() const
{
    if (m_page == WorkspacePage::schedule && m_scheduleTab == ScheduleSection::history)
        return WorkspacePage::published;
    return m_page;
}

bool WorkspaceWindow::showsEditorPage() const
{
    return m_editor && m_editor->kind != EditorRoute::Kind::newsletterSend;
}

// --- building -----------------------------------------------------------------------------------

void WorkspaceWindow::buildToolbar()
{
    auto* toolbar = addToolBar(QStringLiteral("Quillmere"));
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);

    m_sidebarToggle = new QToolButton;
    m_sidebarToggle->setObjectName(QStringLiteral("sidebarToggle"));
    m_sidebarToggle->setShortcut(QKeySequence(Qt::META | Qt::CTRL | Qt::Key_S));
    connect(m_sidebarToggle, &QToolButton::clicked, this, [this] {
        if (m_previewExpanded)
            m_previewExpanded = false;
        else
            m_showsSidebar = !m_showsSidebar;
        refresh();
    });
    toolbar->addWidget(m_sidebarToggle);

    auto* name = new QLabel(QStringLiteral("Quillmere"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    name->setContentsMargins(12, 0, 0, 0);
    toolbar->addWidget(name);

    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);

    m_quickControls = new QWidget;
    auto* controls = new QHBoxLayout(m_quickControls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(12);
    auto quick = [&](const QString& title, const QString& name, QKeySequence keys, std::function<void()> action) {
        auto* button = new QToolButton;
        button->setText(title);
        button->setToolTip(title);
        button->setObjectName(name);
        if (!keys.isEmpty())
            button->setShortcut(keys);
        connect(button, &QToolButton::clicked, this, [this, action] { navigate(action); });
        controls->addWidget(button);
        return button;
    };
    quick(QStringLiteral("Workspace"), QStringLiteral("quick.workspace"), {}, [this] {
        setPage(WorkspacePage::workspace);
        m_previewExpanded = false;
    });
    quick(QStringLiteral("Search drafts"), QStringLiteral("quick.search"), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_F),
          [this] {
              setPage(WorkspacePage::library);
              m_previewExpanded = false;
              ++m_librarySearchRequest;
          });
    quick(QStringLiteral("Settings"), QStringLiteral("quick.settings"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
          [this] { setPage(WorkspacePage::settings); });
    toolbar->addWidget(m_quickControls);
}

QWidget* WorkspaceWindow::buildSidebar()
{
    auto* sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(sidebarWidth);
    sidebar->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(17, 16, 17, 16);
    layout->setSpacing(3);

    auto* creation = new QVBoxLayout;
    creation->setSpacing(8);
    creation->setContentsMargins(6, 0, 6, 15);
    for (const auto& [title, name] : {std::pair{QStringLiteral("New idea"), QStringLiteral("idea.new")},
                                      std::pair{QStringLiteral("Quick X post"), QStringLiteral("quickX.open")},
                                      std::pair{QStringLiteral("Reply to a post"), QStringLiteral("reply.new")}}) {
        auto* button = new QPushButton(title);
        button->setObjectName(name);
        if (name == QLatin1String("idea.new"))
            button->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
        creation->addWidget(button);
    }
    layout->addLayout(creation);

    auto addPageButton = [&](WorkspacePage page) {
        auto* button = new QPushButton(rawValue(page));
        button->setObjectName(pageObjectName(page));
        button->setCheckable(true);
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 7px 11px;"));
        button->setMinimumHeight(32);
        connect(button, &QPushButton::clicked, this, [this, page] { pressPage(page); });
        m_pageButtons.insert(page, button);
        layout->addWidget(button);
        return button;
    };
    for (WorkspacePage page : allWorkspacePages) {
        if (page != WorkspacePage::about && page != WorkspacePage::settings)
            addPageButton(page);
    }

    auto* projectsHeader = new QHBoxLayout;
    projectsHeader->setContentsMargins(12, 16, 12, 4);
    projectsHeader->addWidget(new QLabel(QStringLiteral("Projects")));
    projectsHeader->addStretch(1);
    layout->addLayout(projectsHeader);
    layout->addStretch(1);

    layout->addWidget(rule(Qt::Horizontal));
    addPageButton(WorkspacePage::about);
    addPageButton(WorkspacePage::settings)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    return sidebar;
}

QWidget* WorkspaceWindow::buildWorkspaceBar()
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("workspaceBar"));
    bar->setFixedHeight(workspaceBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(36, 0, 36, 0);
    row->setSpacing(9);
    m_crumbTitle = new QLabel;
    m_crumbTitle->setObjectName(QStringLiteral("crumb.workspace"));
    m_crumbTitle->setTextFormat(Qt::PlainText);
    m_crumbPage = new QLabel;
    m_crumbPage->setObjectName(QStringLiteral("crumb.page"));
    row->addWidget(m_crumbTitle);
    row->addWidget(new QLabel(QStringLiteral("›")));
    row->addWidget(m_crumbPage);
    row->addStretch(1);
    return bar;
}

QWidget* WorkspaceWindow::buildContent()
{
    // The route page lies over the content in the same cell; the content keeps its state underneath.
    auto* host = new QWidget;
    auto* stack = new QStackedWidget;
    auto* layout = new QGridLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack, 0, 0);
    m_pages = stack;
    for (WorkspacePage page : allWorkspacePages) {
        if (page == WorkspacePage::published)
            continue; // the schedule page shows the published list on its history tab
        QWidget* frame = pageFrame(page);
        m_pageFrames.insert(page, frame);
        stack->addWidget(frame);
    }
    m_contentArea = stack;

    m_routeHost = new QWidget;
    m_routeHost->setObjectName(QStringLiteral("route"));
    m_routeHost->setAutoFillBackground(true);
    m_routeLayout = new QVBoxLayout(m_routeHost);
    m_routeLayout->setContentsMargins(0, 0, 0, 0);
    m_routeHost->hide();
    layout->addWidget(m_routeHost, 0, 0);
    return host;
}

QWidget* WorkspaceWindow::pageFrame(WorkspacePage page)
{
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("pageFrame.") + rawValue(page));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(36, 28, 36, 28);
    auto* title = new QLabel(page == WorkspacePage::schedule ? rawValue(WorkspacePage::schedule) : rawValue(page));
    title->setObjectName(QStringLiteral("pageTitle"));
    QFont font = title->font();
    font.setPixelSize(28);
    title->setFont(font);
    layout->addWidget(title);
    layout->addStretch(1);
    return frame;
}

QWidget* WorkspaceWindow::routeFrame(const EditorRoute& route)
{
    auto* frame = new QWidget;
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(36, 28, 36, 28);
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(routeTitle(route.kind));
    title->setObjectName(QStringLiteral("routeTitle"));
    QFont font = title->font();
    font.setPixelSize(28);
    title->setFont(font);
    top->addWidget(title);
    top->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("route.close"));
    connect(close, &QPushButton::clicked, this, &WorkspaceWindow::closeRoute);
    top->addWidget(close);
    layout->addLayout(top);
    layout->addStretch(1);
    return frame;
}

// --- operations ---------------------------------------------------------------------------------

void WorkspaceWindow::setPage(WorkspacePage page)
{
    if (m_page != page)
        m_previewExpanded = false;
    m_page = page;
}

void WorkspaceWindow::pressPage(WorkspacePage page)
{
    if (page == selectedPage() && !m_showsOnDeviceAssistant) {
        refresh(); // keeps the button's checked state
        return;
    }
    navigate([this, page] {
        switch (page) {
        case WorkspacePage::schedule:
            m_scheduleTab = ScheduleSection::scheduled;
            setPage(WorkspacePage::schedule);
            break;
        case WorkspacePage::published:
            m_scheduleTab = ScheduleSection::history;
            setPage(WorkspacePage::schedule);
            break;
        default:
            setPage(page);
            break;
        }
    });
}

void WorkspaceWindow::navigate(std::function<void()> action)
{
    auto go = [this, action = std::move(action)] {
        leave();
        if (action)
            action();
        refresh();
    };
    if (m_saveBeforeLeaving) {
        if (!m_saveBeforeLeaving()) {
            refresh();
            return;
        }
        m_studioDirty = false;
        go();
        return;
    }
    if (m_studioDirty) {
        m_pendingNavigation = std::move(go);
        askAboutUnsavedChanges();
        return;
    }
    go();
}

void WorkspaceWindow::leave()
{
    m_showsOnDeviceAssistant = false;
}

void WorkspaceWindow::askAboutUnsavedChanges()
{
    if (m_guardDialog)
        return;
    auto* dialog = new QMessageBox(QMessageBox::Warning, QStringLiteral("Keep your latest changes?"),
                                   QStringLiteral("Keep your latest changes?"), QMessageBox::NoButton, this);
    dialog->setObjectName(QStringLiteral("unsavedChanges"));
    dialog->setInformativeText(QStringLiteral("This draft has unsaved changes."));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* discard = dialog->addButton(QStringLiteral("Discard changes"), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("unsavedChanges.discard"));
    QPushButton* keep = dialog->addButton(QStringLiteral("Keep editing"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("unsavedChanges.keep"));
    dialog->setDefaultButton(keep);
    dialog->setEscapeButton(keep);
    // The held navigation is taken when the button is pressed, whatever order the dialog then
    // reports its dismissal in.
    connect(discard, &QPushButton::clicked, this, [this] {
        auto held = std::move(m_pendingNavigation);
        m_pendingNavigation = nullptr;
        m_studioDirty = false;
        if (held)
            held();
    });
    connect(dialog, &QMessageBox::finished, this, [this] {
        m_pendingNavigation = nullptr;
        refresh();
    });
    m_guardDialog = dialog;
    dialog->open();
}

void WorkspaceWindow::openRoute(EditorRoute route)
{
    m_editor = route;
    while (QLayoutItem* item = m_routeLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_routeLayout->addWidget(routeFrame(route));
    refresh();
}

void WorkspaceWindow::closeRoute()
{
    m_editor.reset();
    refresh();
}

void WorkspaceWindow::setStudioDirty(bool dirty) { m_studioDirty = dirty; }

void WorkspaceWindow::setSaveBeforeLeaving(std::function<bool()> hook) { m_saveBeforeLeaving = std::move(hook); }

void WorkspaceWindow::setPreviewExpanded(bool expanded)
{
    m_previewExpanded = expanded;
    refresh();
}

// --- drawing state --------------------------------------------------------------------------------

void WorkspaceWindow::refresh()
{
    const bool routeOpen = m_editor.has_value();
    const bool fullPage = showsEditorPage();
    const bool sidebarVisible = m_showsSidebar && !m_previewExpanded && !fullPage;
    m_sidebar->setVisible(sidebarVisible);
    m_sidebarRule->setVisible(sidebarVisible);
    m_sidebar->setEnabled(!routeOpen);
    m_workspaceBar->setVisible(!m_previewExpanded && !fullPage);
    m_workspaceBar->setEnabled(!routeOpen);
    m_quickControls->setVisible(!routeOpen);
    m_sidebarToggle->setVisible(!fullPage);
    const QString toggleTitle = m_previewExpanded ? QStringLiteral("Exit full-window preview")
                                : m_showsSidebar  ? QStringLiteral("Hide sidebar")
                                                  : QStringLiteral("Show sidebar");
    m_sidebarToggle->setText(toggleTitle);
    m_sidebarToggle->setToolTip(toggleTitle);

    const WorkspacePage selected = selectedPage();
    for (auto it = m_pageButtons.constBegin(); it != m_pageButtons.constEnd(); ++it)
        it.value()->setChecked(it.key() == selected);

    const WorkspacePage shown = m_page == WorkspacePage::published ? WorkspacePage::schedule : m_page;
    m_pages->setCurrentWidget(m_pageFrames.value(shown));

    switch (m_page) {
    case WorkspacePage::settings:
    case WorkspacePage::connections:
    case WorkspacePage::analytics:
    case WorkspacePage::about:
    case WorkspacePage::schedule:
        m_crumbTitle->setText(QStringLiteral("Your studio"));
        break;
    default:
        m_crumbTitle->setText(QStringLiteral("Your workspace"));
        break;
    }
    m_crumbPage->setText(rawValue(selected));

    // While a route is open the content stays in place with its state, invisible and inert.
    m_contentArea->setEnabled(!routeOpen);
    m_contentArea->setVisible(!routeOpen);
    m_routeHost->setVisible(routeOpen);
}

void WorkspaceWindow::placeBanners() {}

void WorkspaceWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        QTimer::singleShot(0, this, [this] { Q_EMIT firstShown(); });
    }
}

void WorkspaceWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    placeBanners();
}

} // namespace quillmere
