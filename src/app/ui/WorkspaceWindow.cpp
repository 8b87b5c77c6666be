#include "app/ui/WorkspaceWindow.h"
#include "app/ui/RecoveryOffer.h"

#include "app/AppServices.h"
#include "backup/ui/ExportBackupCommand.h"
#include "backup/ui/RestoreCommands.h"
#include "ideas/IdeaStatus.h"
#include "library/LibraryRoutes.h"
#include "newsletters/NewsletterStatus.h"
#include "providers/AgentStatus.h"
#include "providers/WorkspaceAgentConnection.h"
#include "records/SchedulingStatus.h"

#include "settings/QuillmereCommunity.h"
#include "app/ui/CreationActions.h"
#include "app/ui/ProjectListView.h"
#include "app/ui/WindowAccessibility.h"
#include "app/ui/WindowGeometry.h"
#include "app/ui/WindowParts.h"
#include "app/ui/WindowSidebar.h"
#include "app/ui/WindowToolBar.h"
#include "app/ui/WorkspaceBar.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioRule.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/SystemColorScheme.h"
#include "platform/preferences/Preferences.h"
#include "workspace/WorkspaceLocation.h"
#include "model/ScheduleDate.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"
#include "providers/LocalAgentRunner.h"
#include "providers/StudioChatAgent.h"
#include "workspace/RecordKinds.h"

#include <QAction>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere {

namespace {

// Whether a reload of the records may have changed a project: it read everything, or it took out
// or put in a project record.
bool touchesProjects(const Workspace::RecordsChange& change)
{
    if (change.whole)
        return true;
    const auto project = [](const WorkspaceRecord& record) { return record.kind == RecordKind::project; };
    return std::any_of(change.removed.begin(), change.removed.end(), project)
           || std::any_of(change.added.begin(), change.added.end(), project);
}

} // namespace

WorkspaceWindow::WorkspaceWindow(Workspace& workspace, AppServices& services, QWidget* parent, const PageRegistry& pages)
    : QMainWindow(parent)
    , m_workspace(workspace)
    , m_services(services)
    , m_registry(pages)
{
    installStudioStyle();
    setWindowTitle(QStringLiteral("Quillmere"));
    setObjectName(QStringLiteral("workspace"));
    m_dismissedAgentInvitation = m_services.preferences().get(Preferences::Key::agentGuideInvitationSeen).toBool();
    // The page states come first: the pages built below show them.
    m_states = m_registry.createStates(*this);
    new RecoveryOffer(*this, m_registry, m_services.recoveryCopies());
    for (const auto& state : m_states.all())
        connect(state.get(), &PageState::changed, this, &WorkspaceWindow::pageStateChanged);
    describeWindowToAssistiveTechnology();
    buildToolbar();

    auto* central = new QWidget;
    auto* stack = new QGridLayout(central);
    stack->setContentsMargins(0, 0, 0, 0);
    // A floor, not a fixed minimum: the sidebar may need more height than this, and then it wins
    // rather than squeezing its buttons.
    stack->setColumnMinimumWidth(0, minimumContentSize.width());
    stack->setRowMinimumHeight(0, minimumContentSize.height());
    // The view of a workspace that failed to open shares the cell; it is built when needed (refresh).

    m_frame = new QWidget;
    auto* row = new QHBoxLayout(m_frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new WindowSidebar(m_workspace, m_palette);
    connectCreation(m_sidebar->creation());
    connect(m_sidebar, &WindowSidebar::pagePressed, this, &WorkspaceWindow::pressPage);
    connect(m_sidebar, &WindowSidebar::newProject, this, [this] { navigate([this] { openNewRecord(*this, RecordKind::project); }); });
    connect(m_sidebar, &WindowSidebar::projectActivated, this, [this](const QString& id) {
        navigate([this, id] {
            m_workspace.selectProject(id);
            for (const auto& state : m_states.all())
                state->projectChosen();
            setPage(WorkspacePage::workspace);
        });
    });
    row->addWidget(m_sidebar);
    m_sidebarRule = new StudioRule(Qt::Vertical);
    row->addWidget(m_sidebarRule);
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    m_workspaceBar = new WorkspaceBar(m_palette);
    connectCreation(m_workspaceBar->creation());
    connect(m_workspaceBar, &WorkspaceBar::askAssistant, this,
            [this] { navigate([this] { m_showsOnDeviceAssistant = true; }); });
    // Opens the agent chat at once, without the unsaved-changes guard: the chat is a sheet over the
    // window and leaves nothing behind.
    connect(m_workspaceBar, &WorkspaceBar::askAgent, this, [this] {
        m_showsAgentChat = true;
        refresh();
    });
    columnLayout->addWidget(m_workspaceBar);
    columnLayout->addWidget(buildAgentInvitation());
    columnLayout->addWidget(buildContent(), 1);
    row->addWidget(column, 1);
    stack->addWidget(m_frame, 0, 0);
    setCentralWidget(central);

    m_banners = new WindowBanners(m_workspace, m_services.schedulingStatus(), m_services.ideaStatus(), central);
    connect(m_banners, &WindowBanners::viewPostResult, this, &WorkspaceWindow::viewPostResult);
    connect(m_banners, &WindowBanners::viewIdeaDraft, this, &WorkspaceWindow::viewIdeaDraft);
    connect(m_banners, &WindowBanners::standingHeightChanged, this,
            [columnLayout](int height) { columnLayout->setContentsMargins(0, 0, 0, height); });

    // Command-N reaches "New idea" wherever the focus is, while a New idea button is there: not
    // under a route, nor in place of a workspace that failed to open.
    auto* newIdea = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    connect(newIdea, &QShortcut::activated, this, [this] { startNew(RecordKind::idea); });
    buildFileMenu();
    // Escape closes what lies over the window (an editor route, the assistant) as its Close button
    // would; unsaved changes are asked about first. Only while something is open, so the pages'
    // own Escape keys (the inline editor's Back, the expanded preview) keep theirs.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_escape->setObjectName(QStringLiteral("window.escape"));
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, [this] {
        if (!m_route && !m_showsOnDeviceAssistant)
            return;
        if (dirty()) {
            m_pendingNavigation = [this] { closeRoute(); };
            askAboutUnsavedChanges();
            return;
        }
        closeRoute();
    });
    // Command-comma belongs to the sidebar's Settings row and to the quick controls' Settings button;
    // one window shortcut serves both, so it still works while the sidebar is hidden.
    auto* settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    connect(settings, &QShortcut::activated, this, [this] {
        if (!m_route)
            navigate([this] { setPage(WorkspacePage::settings); });
    });

    // The support reminder waits 8 s after the window became eligible, counted again on each change.
    m_supportReminderTimer = new QTimer(this);
    m_supportReminderTimer->setObjectName(QStringLiteral("supportReminder.timer"));
    m_supportReminderTimer->setSingleShot(true);
    m_supportReminderTimer->setInterval(8000);
    connect(m_supportReminderTimer, &QTimer::timeout, this, &WorkspaceWindow::offerSupportReminder);

    // The workspace signals after each write commits, and several writes may come in a row: the
    // window notes what changed and catches up once, afterwards.
    // The badges and the project rows take in each announced change as it comes, by the records it
    // replaced: several may come before the catch-up.
    connect(&m_workspace, &Workspace::recordsChanged, this, [this] {
        m_badgeTally.follow(m_workspace);
        workspaceChanged(touchesProjects(m_workspace.lastRecordsChange()) ? recordsChange | projectRecordsChange
                                                                          : recordsChange);
    });
    connect(&m_workspace, &Workspace::trashedRecordsChanged, this, [this] { workspaceChanged(trashChange); });
    connect(&m_workspace, &Workspace::settingsChanged, this, [this] { workspaceChanged(settingsChange); });
    connect(&m_workspace, &Workspace::projectIDChanged, this, [this] {
        // Caught up with on the next turn, with the rest of the change.
        restoreWindow();
        workspaceChanged(projectChange);
    });
    connect(&m_services.agentStatus(), &agents::AgentStatus::verifiedAgentConnectionChanged, this,
            [this] { workspaceChanged(stateChange); });
    connect(&m_workspace, &Workspace::startupErrorChanged, this, [this] { workspaceChanged(stateChange); });
    connect(&m_workspace, &Workspace::errorChanged, this, &WorkspaceWindow::showError);
    connect(&m_services.schedulingStatus(), &scheduling::SchedulingStatus::scheduleReminderDraftIDChanged, this, [this] {
        if (m_services.schedulingStatus().scheduleReminderDraftID())
            openScheduleReminder();
    });
    connect(&SystemColorScheme::shared(), &SystemColorScheme::schemeChanged, this, &WorkspaceWindow::applyTheme);
    connect(&m_services.newsletterStatus(), &newsletters::NewsletterStatus::substackBusyChanged, this,
            &WorkspaceWindow::updateSupportReminder);
    connect(&m_services.schedulingStatus(), &scheduling::SchedulingStatus::scheduleReminderDraftIDChanged, this,
            &WorkspaceWindow::updateSupportReminder);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &WorkspaceWindow::updateSupportReminder);

    applyTheme();
    m_sidebar->reloadProjects();
    // A workspace still opening has no counts yet; they come with its records, counted on its
    // opening thread.
    if (m_workspace.isLoaded())
        m_sidebar->setBadges(m_badgeTally.counts(m_workspace));
    else
        m_badgeTally.countWhileOpening(m_workspace);
    refresh();
}

WorkspaceWindow::~WorkspaceWindow()
{
    // The pages go before the page states they show.
    delete takeCentralWidget();
}

// --- derived values ---------------------------------------------------------------------------------

WorkspacePage WorkspaceWindow::selectedPage() const
{
    WorkspacePage selected = m_page;
    for (const auto& state : m_states.all())
        selected = state->selectedPage(selected);
    return selected;
}

bool WorkspaceWindow::showsEditorPage() const
{
    return m_route && m_route->coversWindow();
}

bool WorkspaceWindow::fillsWindow() const
{
    const auto& states = m_states.all();
    return std::any_of(states.begin(), states.end(), [](const auto& state) { return state->fillsWindow(); });
}

std::optional<QString> WorkspaceWindow::pageLayer() const
{
    for (const auto& state : m_states.all()) {
        if (auto layer = state->layer())
            return layer;
    }
    return std::nullopt;
}

PageState& WorkspaceWindow::pageState(std::type_index type) const
{
    PageState* state = m_states.find(type);
    if (!state)
        qFatal("No page state of type %s is registered", type.name());
    return *state;
}

StudioTheme WorkspaceWindow::theme() const
{
    return studioThemeFromPreference(m_workspace.settings().value(QLatin1String("theme")));
}

const std::optional<QString>& WorkspaceWindow::draggedProjectID() const
{
    return m_sidebar->projectList()->draggedProjectID();
}

QString WorkspaceWindow::workspaceTitle() const
{
    switch (m_page) {
    case WorkspacePage::settings:
    case WorkspacePage::connections:
    case WorkspacePage::analytics:
    case WorkspacePage::about:
    case WorkspacePage::schedule:
        return QStringLiteral("Your studio");
    default:
        break;
    }
    const auto project = m_workspace.project();
    return project ? project->title() : QStringLiteral("Your workspace");
}

// --- building ---------------------------------------------------------------------------------------

QWidget* WorkspaceWindow::buildStartupError()
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->addStretch(1);
    layout->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle"), StudioRole::muted, 40, 60, m_palette), 0,
                      Qt::AlignHCenter);
    auto* title = studioTextLabel(QStringLiteral("Couldn’t open your studio"));
    title->setObjectName(QStringLiteral("startupError.title"));
    title->setFont(QuillmereTypography::titleFont(24));
    layout->addWidget(title, 0, Qt::AlignHCenter);
    auto* description = studioTextLabel(QString());
    description->setObjectName(QStringLiteral("startupError.description"));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    // The full width of the view, so that the text wraps inside it instead of being cut.
    layout->addWidget(description);
    layout->addStretch(1);
    return view;
}

QWidget* WorkspaceWindow::buildContent()
{
    // The route page lies over the content in the same cell; the content keeps its state underneath.
    auto* host = new QWidget;
    auto* layout = new QGridLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    // Each page is built the first time it is shown (pageWidget), and kept from then on.
    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("content"));
    layout->addWidget(m_pages, 0, 0);

    m_routeHost = new QWidget;
    m_routeHost->setObjectName(QStringLiteral("route"));
    m_routeHost->setAutoFillBackground(true);
    m_routeLayout = new QVBoxLayout(m_routeHost);
    m_routeLayout->setContentsMargins(0, 0, 0, 0);
    m_routeHost->hide();
    layout->addWidget(m_routeHost, 0, 0);
    return host;
}

QWidget* WorkspaceWindow::pageWidget(WorkspacePage page)
{
    if (QWidget* built = m_pageWidgets.value(page))
        return built;
    QWidget* widget = m_registry.create(page, *this);
    if (widget) {
        m_pageWidgets.insert(page, widget);
        m_pages->addWidget(widget);
    }
    return widget;
}

QWidget* WorkspaceWindow::assistantWidget()
{
    if (!m_assistantAsked) {
        m_assistantAsked = true;
        m_assistant = m_registry.createAssistant(*this);
        if (m_assistant)
            m_pages->addWidget(m_assistant);
    }
    return m_assistant;
}

// --- drawing state ----------------------------------------------------------------------------------

void WorkspaceWindow::applyTheme()
{
    const StudioPalette resolved = studioPaletteForSetting(m_workspace.settings().value(QLatin1String("theme")),
                                                           SystemColorScheme::shared().scheme());
    if (m_palette.theme == resolved.theme && property("themed").toBool())
        return;
    setProperty("themed", true);
    m_palette = resolved;
    studioAppearance(this, m_palette);
    QPalette canvas = palette();
    canvas.setColor(QPalette::Window, m_palette.canvas());
    setPalette(canvas);
    setAutoFillBackground(true);
    m_routeHost->setPalette(canvas);
    m_sidebar->applyPalette(m_palette);
    m_workspaceBar->applyPalette(m_palette);
    repaintSymbols(this, m_palette);
    refresh();
}

void WorkspaceWindow::workspaceChanged(int change)
{
    m_pendingChanges |= change;
    if (m_catchUpQueued)
        return;
    m_catchUpQueued = true;
    QMetaObject::invokeMethod(this, &WorkspaceWindow::catchUp, Qt::QueuedConnection);
}

void WorkspaceWindow::catchUp()
{
    const int changes = std::exchange(m_pendingChanges, 0);
    m_catchUpQueued = false;
    ++m_workspaceRefreshes;
    // Only what the change touches: the theme, the project rows (through their model) and the
    // crumb of the project's name only when a project or the settings changed, the badges (kept
    // from the changed records); the window's own state only after its settings, its project or
    // its status changed.
    if (changes & settingsChange)
        applyTheme();
    if (changes & (projectRecordsChange | settingsChange | projectChange))
        m_sidebar->reloadProjects();
    if ((changes & (recordsChange | trashChange | projectChange)) && m_workspace.isLoaded())
        m_sidebar->setBadges(m_badgeTally.counts(m_workspace));
    if (changes & (settingsChange | projectChange | stateChange))
        refresh();
    else if (changes & projectRecordsChange)
        refreshCrumbs();
    if ((changes & settingsChange) && m_shownOnce && m_workspace.agentAccessEnabled() != m_agentAccess)
        checkAgentConnection();
}

void WorkspaceWindow::refreshCrumbs()
{
    m_workspaceBar->setCrumbs(workspaceTitle(), rawValue(selectedPage()), pageLayer().value_or(QString()));
}

void WorkspaceWindow::refresh()
{
    if (!m_workspaceBar)
        return;
    const bool failed = m_workspace.startupError().has_value();
    if (failed && !m_startupError) {
        m_startupError = buildStartupError();
        static_cast<QGridLayout*>(centralWidget()->layout())->addWidget(m_startupError, 0, 0);
    }
    if (m_startupError)
        m_startupError->setVisible(failed);
    m_frame->setVisible(!failed);
    if (failed)
        m_startupError->findChild<QLabel*>(QStringLiteral("startupError.description"))->setText(*m_workspace.startupError());

    const bool routeOpen = m_route.has_value();
    const bool fullPage = showsEditorPage();
    const bool filled = fillsWindow();
    const bool sidebarVisible = m_showsSidebar && !filled && !fullPage;
    m_sidebar->setVisible(sidebarVisible);
    m_sidebarRule->setVisible(sidebarVisible);
    m_sidebar->setEnabled(!routeOpen);
    m_workspaceBar->setVisible(!filled && !fullPage);
    m_workspaceBar->setEnabled(!routeOpen);
    m_agentInvitation->setVisible(m_page == WorkspacePage::workspace && !routeOpen && !m_dismissedAgentInvitation
                                  && !m_workspace.agentAccessEnabled());
    m_workspaceBar->creation()->setVisible(!m_showsSidebar);
    m_toolbar->show(WindowToolBar::State{.routeOpen = routeOpen,
                                         .previewExpanded = filled,
                                         .fullPage = fullPage,
                                         .showsSidebar = m_showsSidebar,
                                         .hasProject = m_workspace.project().has_value()});

    m_sidebar->setSelectedPage(selectedPage());
    if (QWidget* assistant = m_showsOnDeviceAssistant ? assistantWidget() : nullptr) {
        m_pages->setCurrentWidget(assistant);
    } else {
        const WorkspacePage shown = m_page == WorkspacePage::published ? WorkspacePage::schedule : m_page;
        if (QWidget* page = pageWidget(shown)) {
            m_pages->setCurrentWidget(page);
            QEvent caughtUp(pageRefreshEvent());
            QCoreApplication::sendEvent(page, &caughtUp);
        }
    }
    refreshCrumbs();

    // While a route is open the content stays in place with its state, invisible and inert.
    m_pages->setEnabled(!routeOpen);
    m_pages->setVisible(!routeOpen);
    m_routeHost->setVisible(routeOpen);
    if (m_escape)
        m_escape->setEnabled((routeOpen && !m_routeOwnsEscape) || m_showsOnDeviceAssistant);
    refreshAgentChat();
    m_banners->refresh();
    updateSupportReminder();
}

// --- events -------------------------------------------------------------------------------------------

void WorkspaceWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        // A first showing that nobody sized opens with the default content size, within the screen.
        if (!testAttribute(Qt::WA_Resized))
            placeFirstShowing(*this, defaultContentSize);
        openScheduleReminder();
        checkAgentConnection();
        updateSupportReminder();
        if (m_workspace.error())
            showError();
        // The window paints as its surface is exposed; what follows waits for that first paint.
        if (QWindow* surface = windowHandle(); surface && !surface->isExposed())
            surface->installEventFilter(this);
        else
            QTimer::singleShot(0, this, &WorkspaceWindow::afterFirstPaint);
    }
}

bool WorkspaceWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed()) {
        watched->removeEventFilter(this);
        // Queued: the expose paints the window once this filter has let it through.
        QTimer::singleShot(0, this, &WorkspaceWindow::afterFirstPaint);
    }
    return QMainWindow::eventFilter(watched, event);
}

void WorkspaceWindow::afterFirstPaint()
{
    // Off the main thread, once the window is on screen.
    m_workspace.checkDatabaseInBackground();
    // Run folders of agents a killed window or agent server left behind.
    studio_chat_agent::removeAbandonedRunFolders();
    Q_EMIT firstShown();
}

void WorkspaceWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    m_banners->place();
}

} // namespace quillmere
