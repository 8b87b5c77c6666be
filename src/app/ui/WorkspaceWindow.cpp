#include "app/ui/WorkspaceWindow.h"

#include "app/QuillmereCommunity.h"
#include "workspace/WorkspaceLocation.h"
#include "app/ui/ProjectMark.h"
#include "design/QuillmereTypography.h"
#include "design/StudioAppearance.h"
#include "design/StudioButtons.h"
#include "design/StudioIcons.h"
#include "design/StudioScrollView.h"
#include "design/StudioSurfaces.h"
#include "design/StudioTextStyles.h"
#include "design/SystemColorScheme.h"
#include "model/ScheduleDate.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"
#include "writing/StudioChatAgent.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QCoro/QCoroTask>
#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QStyle>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace quillmere {

namespace {

constexpr int sidebarWidth = 244;
// The size of the window's content, below its menu bar and toolbar.
constexpr QSize minimumContentSize(870, 660);
constexpr QSize defaultContentSize(1180, 810);
constexpr int workspaceBarHeight = 47;
constexpr int bannerInset = 18;
const char* const projectIDProperty = "quillmereProjectID";
const char* const sidebarRowProperty = "quillmereSidebarRow";
const QString moveUpAction = QStringLiteral("Move up");
const QString moveDownAction = QStringLiteral("Move down");
const char* const agentInvitationSeenKey = "quillmereAgentGuideInvitationSeen";

// The user's own preferences, shared by every workspace.
std::unique_ptr<QSettings> preferences()
{
    return std::make_unique<QSettings>(QStringLiteral("Dunmarrow"), QStringLiteral("Quillmere"));
}

QLabel* plainLabel(const QString& text = {})
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// One line of text that ends in "…" when its room is too narrow, instead of pushing its row wider.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(const QString& text)
        : QLabel(text)
    {
        setTextFormat(Qt::PlainText);
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, int(alignment() | Qt::AlignVCenter), palette(), isEnabled(), shown,
                              foregroundRole());
    }
};

// Text inside a button row paints in the button's text role, so both roles get the colour.
// A borderless button of the workspace bar: its symbol and title in the bar's own font, and in the
// bar's colour unless given another.
class BarButton final : public QPushButton {
public:
    BarButton(const QString& title, const QString& symbol, StudioRole role = StudioRole::muted)
        : QPushButton(title)
        , m_symbol(symbol)
        , m_role(role)
    {
        setFont(QuillmereTypography::interfaceFont(12));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override
    {
        return {symbolSize + spacing + fontMetrics().horizontalAdvance(text()) + 2, qMax(24, fontMetrics().height())};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Pressed controls show at 82 % opacity.
        if (isDown())
            painter.setOpacity(0.82);
        const QColor color = studioPaletteOf(this).color(isEnabled() ? m_role : StudioRole::disabled);
        const QPixmap symbol = StudioIcons::pixmap(m_symbol, color, symbolSize, devicePixelRatio());
        painter.drawPixmap(QPoint(0, (height() - symbolSize) / 2), symbol);
        painter.setPen(color);
        painter.drawText(rect().adjusted(symbolSize + spacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    static constexpr int symbolSize = 12;
    static constexpr int spacing = 6;
    QString m_symbol;
    StudioRole m_role;
};

// The background of the status banners: the capsule of the window's controls, which on the paper
// theme is the paper control and elsewhere stands in for the system's glass.
void paintStatusGlass(QPainter& painter, const QRect& rect, const StudioPalette& palette)
{
    paintStudioActionSurface(painter, QRectF(rect), palette,
                             studioControlGlass(palette, true, studioReduceTransparency(), std::nullopt, true, false));
}

class StatusGlass final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintStatusGlass(painter, rect(), studioPaletteOf(this));
    }
};

// The notice banner: a plain button whose face is the notice with its check mark, padded 12 on the
// status glass. It is as wide as its whole text.
class NoticeButton final : public QPushButton {
public:
    explicit NoticeButton(QWidget* parent)
        : QPushButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        return {padding + symbolSize + spacing + fontMetrics().horizontalAdvance(text()) + padding,
                padding + qMax(symbolSize, fontMetrics().height()) + padding};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const StudioPalette palette = studioPaletteOf(this);
        // Pressed controls show at 82 % opacity.
        if (isDown())
            painter.setOpacity(0.82);
        paintStatusGlass(painter, rect(), palette);
        const QRect face = rect().adjusted(padding, 0, -padding, 0);
        painter.drawPixmap(QPoint(face.left(), (height() - symbolSize) / 2),
                           StudioIcons::pixmap(QStringLiteral("checkmark.circle.fill"), palette.success(), symbolSize,
                                               devicePixelRatio()));
        painter.setPen(palette.ink());
        painter.drawText(face.adjusted(symbolSize + spacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    static constexpr int padding = 12;
    static constexpr int symbolSize = 14;
    static constexpr int spacing = 6;
};

// A sidebar row as assistive technology sees it: a button named by its title that tells whether it
// is the selected one; a project row also offers "Move up" and "Move down", which are never disabled.
class SidebarRowAccessible final : public QAccessibleWidget {
public:
    explicit SidebarRowAccessible(StudioRow* row)
        : QAccessibleWidget(row, QAccessible::Button)
    {
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = row()->isSelected();
        return state;
    }
    QStringList actionNames() const override
    {
        QStringList names{pressAction()};
        if (!projectID().isEmpty())
            names << moveUpAction << moveDownAction;
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        auto* window = qobject_cast<WorkspaceWindow*>(row()->window());
        if (name == pressAction())
            row()->click();
        else if (window && !projectID().isEmpty() && (name == moveUpAction || name == moveDownAction))
            window->workspace().moveProject(projectID(), name == moveUpAction ? -1 : 1);
        else
            QAccessibleWidget::doAction(name);
    }

private:
    StudioRow* row() const { return static_cast<StudioRow*>(widget()); }
    QString projectID() const { return row()->property(projectIDProperty).toString(); }
};

// A label that heads what follows, such as the product name in the toolbar.
class HeadingAccessible final : public QAccessibleWidget {
public:
    explicit HeadingAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::Heading)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? static_cast<QLabel*>(widget())->text() : QAccessibleWidget::text(t);
    }
};

const char* const headingProperty = "quillmereHeading";

QAccessibleInterface* windowAccessible(const QString&, QObject* object)
{
    if (auto* row = qobject_cast<StudioRow*>(object); row && row->property(sidebarRowProperty).toBool())
        return new SidebarRowAccessible(row);
    if (auto* label = qobject_cast<QLabel*>(object); label && label->property(headingProperty).toBool())
        return new HeadingAccessible(label);
    return nullptr;
}

const char* const symbolProperty = "quillmereSymbol";
const char* const symbolRoleProperty = "quillmereSymbolRole";
const char* const symbolSizeProperty = "quillmereSymbolSize";

void paintSymbol(QLabel* label, const StudioPalette& palette)
{
    const auto role = static_cast<StudioRole>(label->property(symbolRoleProperty).toInt());
    label->setPixmap(StudioIcons::pixmap(label->property(symbolProperty).toString(), palette.color(role),
                                         label->property(symbolSizeProperty).toInt(), qApp->devicePixelRatio()));
}

// A symbol drawn in a palette role; the window draws it again whenever the theme changes.
QLabel* symbolLabel(const QString& symbol, StudioRole role, int size, int width, const StudioPalette& palette)
{
    auto* label = new QLabel;
    label->setProperty(symbolProperty, symbol);
    label->setProperty(symbolRoleProperty, static_cast<int>(role));
    label->setProperty(symbolSizeProperty, size);
    paintSymbol(label, palette);
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A schedule-page "scheduled" entry: queued or due posts (or posting with a readable slot), and
// newsletters that are scheduled, releasing, or uncertain with a scheduled time.
bool isScheduled(const WorkspaceRecord& record)
{
    if (record.kind == QLatin1String("draft")) {
        const QString status = record.scheduleStatus();
        if (status == QLatin1String("queued") || status == QLatin1String("due"))
            return true;
        return status == QLatin1String("posting")
               && scheduleDate(record.schedule().value(QLatin1String("slotAt")).toString()).has_value();
    }
    if (record.kind == QLatin1String("newsletter")) {
        const QString state = record[QStringLiteral("state")];
        if (state == QLatin1String("scheduled") || state == QLatin1String("releasing"))
            return true;
        return state == QLatin1String("uncertain") && !record[QStringLiteral("scheduledAt")].isEmpty();
    }
    return false;
}

QString documentCrumb(const WorkspaceRecord& record)
{
    const QString kind = record.isLinkedInWritingArticle() ? QStringLiteral("linkedin-article") : record.kind;
    if (kind == QLatin1String("draft"))
        return QStringLiteral("Social post");
    if (kind == QLatin1String("newsletter"))
        return QStringLiteral("Newsletter");
    if (kind == QLatin1String("article"))
        return QStringLiteral("X article");
    if (kind == QLatin1String("script"))
        return QStringLiteral("YouTube script");
    if (kind == QLatin1String("linkedin-article"))
        return QStringLiteral("LinkedIn article");
    return {};
}

// A failed connection check is not reported by the window; the workspace keeps what it learned.
QCoro::Task<void> verifyAgentConnection(Workspace& workspace)
{
    try {
        co_await workspace.verifyAgentConnection();
    } catch (...) {
    }
}

} // namespace

std::optional<int> pageBadgeCount(const Workspace& workspace, WorkspacePage page)
{
    auto count = [](const QList<WorkspaceRecord>& records, auto&& test) {
        return static_cast<int>(std::count_if(records.begin(), records.end(), test));
    };
    switch (page) {
    case WorkspacePage::ideas:
        return count(workspace.items(QStringLiteral("idea")),
                     [](const WorkspaceRecord& r) { return r.fields.value(QLatin1String("status")) == QLatin1String("draft"); });
    case WorkspacePage::schedule:
        return count(workspace.records(), isScheduled);
    case WorkspacePage::replies:
        return count(workspace.records(), [](const WorkspaceRecord& r) {
            return r.kind == QLatin1String("reply-inbox") && r.fields.value(QLatin1String("status")) == QLatin1String("unread");
        });
    case WorkspacePage::library:
        return static_cast<int>(workspace.workspaceDrafts().size());
    case WorkspacePage::trash:
        return static_cast<int>(workspace.trashedRecords().size());
    default:
        return std::nullopt;
    }
}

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

WorkspaceWindow::WorkspaceWindow(Workspace& workspace, QWidget* parent)
    : QMainWindow(parent)
    , m_workspace(workspace)
{
    setWindowTitle(QStringLiteral("Quillmere"));
    setObjectName(QStringLiteral("workspace"));
    m_dismissedAgentInvitation = preferences()->value(QLatin1String(agentInvitationSeenKey), false).toBool();
    static const bool described = (QAccessible::installFactory(windowAccessible), true);
    Q_UNUSED(described);
    buildToolbar();

    auto* central = new QWidget;
    auto* stack = new QGridLayout(central);
    stack->setContentsMargins(0, 0, 0, 0);
    // A floor, not a fixed minimum: the sidebar may need more height than this, and then it wins
    // rather than squeezing its buttons.
    stack->setColumnMinimumWidth(0, minimumContentSize.width());
    stack->setRowMinimumHeight(0, minimumContentSize.height());

    m_startupError = new QWidget;
    {
        auto* layout = new QVBoxLayout(m_startupError);
        layout->addStretch(1);
        layout->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle"), StudioRole::muted, 40, 60, m_palette), 0,
                          Qt::AlignHCenter);
        auto* title = plainLabel(QStringLiteral("Couldn’t open your studio"));
        title->setObjectName(QStringLiteral("startupError.title"));
        title->setFont(QuillmereTypography::titleFont(24));
        layout->addWidget(title, 0, Qt::AlignHCenter);
        auto* description = plainLabel();
        description->setObjectName(QStringLiteral("startupError.description"));
        description->setWordWrap(true);
        description->setAlignment(Qt::AlignHCenter);
        // The full width of the view, so that the text wraps inside it instead of being cut.
        layout->addWidget(description);
        layout->addStretch(1);
    }
    stack->addWidget(m_startupError, 0, 0);

    m_frame = new QWidget;
    auto* row = new QHBoxLayout(m_frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = buildSidebar();
    row->addWidget(m_sidebar);
    m_sidebarRule = new StudioRule(Qt::Vertical);
    row->addWidget(m_sidebarRule);
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    m_workspaceBar = buildWorkspaceBar();
    columnLayout->addWidget(m_workspaceBar);
    columnLayout->addWidget(buildAgentInvitation());
    columnLayout->addWidget(buildContent(), 1);
    row->addWidget(column, 1);
    stack->addWidget(m_frame, 0, 0);
    setCentralWidget(central);
    buildBanners();
    // The support reminder waits 8 s after the window became eligible, counted again on each change.
    m_supportReminderTimer = new QTimer(this);
    m_supportReminderTimer->setObjectName(QStringLiteral("supportReminder.timer"));
    m_supportReminderTimer->setSingleShot(true);
    m_supportReminderTimer->setInterval(8000);
    connect(m_supportReminderTimer, &QTimer::timeout, this, &WorkspaceWindow::offerSupportReminder);

    auto refreshAll = [this] { refresh(); };
    connect(&m_workspace, &Workspace::recordsChanged, this, [this] {
        refreshSidebarProjects();
        refreshBadges();
    });
    connect(&m_workspace, &Workspace::trashedRecordsChanged, this, &WorkspaceWindow::refreshBadges);
    connect(&m_workspace, &Workspace::verifiedAgentConnectionChanged, this, refreshAll);
    connect(&m_workspace, &Workspace::settingsChanged, this, [this] {
        applyTheme();
        refreshSidebarProjects();
        refresh();
        if (m_shownOnce && m_workspace.agentAccessEnabled() != m_agentAccess)
            checkAgentConnection();
    });
    connect(&m_workspace, &Workspace::projectIDChanged, this, [this] {
        m_previewExpanded = false;
        refreshSidebarProjects();
        refreshBadges();
        refresh();
    });
    connect(&m_workspace, &Workspace::startupErrorChanged, this, refreshAll);
    connect(&m_workspace, &Workspace::errorChanged, this, &WorkspaceWindow::showError);
    connect(&m_workspace, &Workspace::noticeChanged, this, &WorkspaceWindow::refreshBanners);
    connect(&m_workspace, &Workspace::postResultNoticeChanged, this, &WorkspaceWindow::refreshBanners);
    connect(&m_workspace, &Workspace::scheduleReminderDraftIDChanged, this, [this] {
        if (m_workspace.scheduleReminderDraftID())
            openScheduleReminder();
    });
    connect(&SystemColorScheme::shared(), &SystemColorScheme::schemeChanged, this, &WorkspaceWindow::applyTheme);
    connect(&m_workspace, &Workspace::substackBusyChanged, this, &WorkspaceWindow::updateSupportReminder);
    connect(&m_workspace, &Workspace::scheduleReminderDraftIDChanged, this, &WorkspaceWindow::updateSupportReminder);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &WorkspaceWindow::updateSupportReminder);

    applyTheme();
    refreshSidebarProjects();
    refreshBadges();
    refresh();
}

WorkspaceWindow::~WorkspaceWindow() = default;

// --- derived values ---------------------------------------------------------------------------------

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

StudioTheme WorkspaceWindow::theme() const
{
    return studioThemeFromPreference(m_workspace.settings().value(QLatin1String("theme")));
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

void WorkspaceWindow::buildToolbar()
{
    auto* toolbar = addToolBar(QStringLiteral("Quillmere"));
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);

    auto* leading = new QWidget;
    auto* leadingRow = new QHBoxLayout(leading);
    leadingRow->setContentsMargins(8, 4, 8, 4);
    leadingRow->setSpacing(12);
    m_sidebarToggle = new StudioIconButton(QStringLiteral("sidebar.left"), 30, QStringLiteral("Hide sidebar"));
    m_sidebarToggle->setObjectName(QStringLiteral("sidebarToggle"));
    m_sidebarToggle->setShortcut(QKeySequence(Qt::META | Qt::CTRL | Qt::Key_S));
    connect(m_sidebarToggle, &QPushButton::clicked, this, [this] {
        if (m_previewExpanded)
            m_previewExpanded = false;
        else
            m_showsSidebar = !m_showsSidebar;
        refresh();
    });
    leadingRow->addWidget(m_sidebarToggle);
    auto* name = plainLabel();
    name->setObjectName(QStringLiteral("productName"));
    // Marked before it has text: giving a label text may already describe it to assistive technology.
    name->setProperty(headingProperty, true);
    name->setText(QStringLiteral("Quillmere"));
    name->setFont(QuillmereTypography::interfaceFont(12, QFont::Bold));
    leadingRow->addWidget(name);
    toolbar->addWidget(leading);

    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);

    m_toolbarCreation = toolbar->addWidget(creationActions(false));

    m_quickControls = new QWidget;
    auto* controls = new QHBoxLayout(m_quickControls);
    controls->setContentsMargins(8, 4, 8, 4);
    controls->setSpacing(12);
    auto quick = [&](const QString& title, const QString& symbol, const QString& objectName, QKeySequence keys,
                     std::function<void()> action) {
        auto* button = new StudioIconButton(symbol, 30, title);
        button->setToolTip(title);
        button->setObjectName(objectName);
        if (!keys.isEmpty())
            button->setShortcut(keys);
        connect(button, &QPushButton::clicked, this, [this, action] { navigate(action); });
        controls->addWidget(button);
        return button;
    };
    quick(QStringLiteral("Workspace"), QStringLiteral("square.grid.2x2"), QStringLiteral("quick.workspace"), {}, [this] {
        setPage(WorkspacePage::workspace);
        m_previewExpanded = false;
    });
    m_searchDrafts = quick(QStringLiteral("Search drafts"), QStringLiteral("magnifyingglass"),
                           QStringLiteral("quick.search"), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_F), [this] {
                               setPage(WorkspacePage::library);
                               m_previewExpanded = false;
                               ++m_librarySearchRequest;
                           });
    quick(QStringLiteral("Settings"), QStringLiteral("gearshape"), QStringLiteral("quick.settings"), {},
          [this] { setPage(WorkspacePage::settings); });
    m_quickControlsAction = toolbar->addWidget(m_quickControls);
}

QWidget* WorkspaceWindow::creationActions(bool fillsWidth)
{
    auto* box = new QWidget;
    auto* layout = fillsWidth ? static_cast<QBoxLayout*>(new QVBoxLayout(box)) : new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(fillsWidth ? 8 : 10);
    // "idea.new", labelled "Draft a new idea" for accessibility.
    auto* idea = new StudioNewIdeaButton;
    idea->setFillsWidth(fillsWidth);
    connect(idea, &QPushButton::clicked, this, [this] { navigate([this] { add(QStringLiteral("idea")); }); });
    layout->addWidget(idea);
    auto* quickX = new StudioButton(QStringLiteral("Quick X post"));
    quickX->setImage(StudioImage::mark(QStringLiteral("x")));
    quickX->setObjectName(QStringLiteral("quickX.open"));
    quickX->setFillsWidth(fillsWidth);
    connect(quickX, &QPushButton::clicked, this, [this] { navigate([this] { openQuickX(); }); });
    layout->addWidget(quickX);
    if (fillsWidth) {
        auto* reply = new StudioButton(QStringLiteral("Reply to a post"), QStringLiteral("arrowshape.turn.up.left"));
        reply->setObjectName(QStringLiteral("reply.new"));
        reply->setFillsWidth(true);
        connect(reply, &QPushButton::clicked, this, [this] { navigate([this] { newDraft(true); }); });
        layout->addWidget(reply);
    }
    return box;
}

QWidget* WorkspaceWindow::buildSidebar()
{
    // The sidebar scrolls as a whole when the window is shorter than its rows, so its buttons never
    // hold the window taller than its minimum content (a 768-pixel screen still fits it).
    auto* sidebar = new StudioScrollView(Qt::Vertical);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(sidebarWidth);
    sidebar->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sidebar->setTrack(StudioRole::sidebar);
    sidebar->setAutoFillBackground(true);
    auto* rows = new QWidget;
    sidebar->setContent(rows);
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(17, 16, 17, 16);
    layout->setSpacing(3);

    auto* creation = creationActions(true);
    creation->layout()->setContentsMargins(6, 0, 6, 15);
    layout->addWidget(creation);
    // Command-N reaches "New idea" wherever the focus is, while a New idea button is there: not
    // under a route, nor in place of a workspace that failed to open.
    auto* newIdea = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    connect(newIdea, &QShortcut::activated, this, [this] {
        if (!m_editor && !m_workspace.startupError())
            navigate([this] { add(QStringLiteral("idea")); });
    });

    auto addPageRow = [&](WorkspacePage page) {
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
        line->addWidget(plainLabel(rawValue(page)));
        line->addStretch(1);
        auto* badge = plainLabel();
        badge->setObjectName(QStringLiteral("badge"));
        badge->setFont(QuillmereTypography::interfaceFont(11));
        badge->setContentsMargins(5, 2, 5, 2);
        badge->hide();
        line->addWidget(badge, 0, Qt::AlignVCenter);
        m_badges.insert(page, badge);
        row->setContent(content);
        row->setFixedHeight(32);
        connect(row, &QPushButton::clicked, this, [this, page] { pressPage(page); });
        m_pageRows.insert(page, row);
        layout->addWidget(row);
        return row;
    };
    for (WorkspacePage page : allWorkspacePages) {
        if (page != WorkspacePage::about && page != WorkspacePage::settings)
            addPageRow(page);
    }

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 16, 12, 4);
    auto* projects = plainLabel(QStringLiteral("Projects"));
    projects->setFont(QuillmereTypography::interfaceFont(12));
    projects->setObjectName(QStringLiteral("projectsHeader"));
    header->addWidget(projects);
    header->addStretch(1);
    auto* newProject = new StudioIconButton(QStringLiteral("plus"), 30, QStringLiteral("Create a project"));
    newProject->setObjectName(QStringLiteral("project.new"));
    newProject->setToolTip(QStringLiteral("New project"));
    newProject->setAccessibleName(QStringLiteral("Create a project"));
    connect(newProject, &QPushButton::clicked, this, [this] { navigate([this] { add(QStringLiteral("project")); }); });
    header->addWidget(newProject);
    layout->addLayout(header);

    auto* scroll = new StudioScrollView(Qt::Vertical);
    scroll->setTrack(StudioRole::sidebar);
    scroll->setMinimumHeight(32);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("projectList"));
    m_projectList = new QVBoxLayout(list);
    m_projectList->setContentsMargins(0, 0, 0, 0);
    m_projectList->setSpacing(2);
    m_projectList->addStretch(1);
    scroll->setContent(list);
    layout->addWidget(scroll, 1);

    auto* ruleBox = new QVBoxLayout;
    ruleBox->setContentsMargins(0, 6, 0, 6);
    ruleBox->addWidget(new StudioRule(Qt::Horizontal));
    layout->addLayout(ruleBox);
    addPageRow(WorkspacePage::about);
    addPageRow(WorkspacePage::settings);
    // Command-comma belongs to the sidebar's Settings row and to the quick controls' Settings button;
    // one window shortcut serves both, so it still works while the sidebar is hidden.
    auto* settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    connect(settings, &QShortcut::activated, this, [this] {
        if (!m_editor)
            navigate([this] { setPage(WorkspacePage::settings); });
    });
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
    const QFont font = QuillmereTypography::interfaceFont(12);
    m_crumbTitle = plainLabel();
    m_crumbTitle->setObjectName(QStringLiteral("crumb.workspace"));
    m_crumbTitle->setFont(QuillmereTypography::interfaceFont(12, QFont::Medium));
    m_crumbPage = plainLabel();
    m_crumbPage->setObjectName(QStringLiteral("crumb.page"));
    m_crumbPage->setFont(font);
    m_crumbDocumentArrow = symbolLabel(QStringLiteral("chevron.right"), StudioRole::muted, 8, 10, m_palette);
    m_crumbDocument = plainLabel();
    m_crumbDocument->setObjectName(QStringLiteral("crumb.document"));
    m_crumbDocument->setFont(font);
    row->addWidget(m_crumbTitle);
    row->addWidget(symbolLabel(QStringLiteral("chevron.right"), StudioRole::muted, 8, 10, m_palette));
    row->addWidget(m_crumbPage);
    row->addWidget(m_crumbDocumentArrow);
    row->addWidget(m_crumbDocument);
    row->addStretch(1);
    m_barCreation = creationActions(false);
    row->addWidget(m_barCreation);
    auto* ask = new BarButton(QStringLiteral("Ask Quillmere"), QStringLiteral("sparkles"));
    ask->setObjectName(QStringLiteral("assistant.open"));
    connect(ask, &QPushButton::clicked, this, [this] { navigate([this] { m_showsOnDeviceAssistant = true; }); });
    row->addWidget(ask);
    // Opens the agent chat at once, without the unsaved-changes guard: the chat is a sheet over the
    // window and leaves nothing behind.
    m_askAgent = new BarButton(QStringLiteral("Ask my agent"), QStringLiteral("bubble.left.and.text.bubble.right"),
                               StudioRole::ink);
    m_askAgent->setObjectName(QStringLiteral("agentChat.open"));
    m_askAgent->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_K));
    connect(m_askAgent, &QPushButton::clicked, this, [this] {
        m_showsAgentChat = true;
        refresh();
    });
    row->addWidget(m_askAgent);

    // The rule lies over the bar's bottom edge.
    auto* line = new StudioRule(Qt::Horizontal, bar);
    line->setObjectName(QStringLiteral("workspaceBar.rule"));
    bar->installEventFilter(this);
    return bar;
}

QWidget* WorkspaceWindow::pageFrame(const QString& title, const QString& objectName)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* heading = plainLabel(title);
    heading->setObjectName(QStringLiteral("pageTitle"));
    heading->setFont(QuillmereTypography::titleFont(30));
    layout->addWidget(heading);
    layout->addStretch(1);
    auto* page = new StudioPage(content);
    page->setObjectName(objectName);
    return page;
}

QWidget* WorkspaceWindow::buildContent()
{
    // The route page lies over the content in the same cell; the content keeps its state underneath.
    auto* host = new QWidget;
    auto* layout = new QGridLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("content"));
    for (WorkspacePage page : allWorkspacePages) {
        if (page == WorkspacePage::published)
            continue; // the schedule page shows the published list on its history tab
        QWidget* frame = pageFrame(rawValue(page), QStringLiteral("pageFrame.") + rawValue(page));
        m_pageFrames.insert(page, frame);
        m_pages->addWidget(frame);
    }
    // The on-device assistant is not available on this platform; its panel only offers the way back.
    m_assistant = pageFrame(QStringLiteral("Ask Quillmere"), QStringLiteral("assistant"));
    auto* back = new StudioButton(QStringLiteral("Back"), QStringLiteral("chevron.left"));
    back->setObjectName(QStringLiteral("assistant.back"));
    connect(back, &QPushButton::clicked, this, [this] {
        m_showsOnDeviceAssistant = false;
        refresh();
    });
    placeUnderTitle(m_assistant, back);
    m_pages->addWidget(m_assistant);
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

QWidget* WorkspaceWindow::routeFrame(const EditorRoute& route)
{
    QWidget* page = pageFrame(routeTitle(route.kind), QStringLiteral("routeFrame"));
    auto* close = new StudioButton(QStringLiteral("Close"), QStringLiteral("xmark"));
    close->setObjectName(QStringLiteral("route.close"));
    connect(close, &QPushButton::clicked, this, &WorkspaceWindow::closeRoute);
    placeUnderTitle(page, close);
    return page;
}

void WorkspaceWindow::placeUnderTitle(QWidget* frame, QWidget* control)
{
    auto* layout = static_cast<QVBoxLayout*>(static_cast<StudioPage*>(frame)->content()->layout());
    layout->insertWidget(1, control, 0, Qt::AlignLeft);
}

QWidget* WorkspaceWindow::buildBanners()
{
    m_banner = new StatusGlass(centralWidget());
    m_banner->setObjectName(QStringLiteral("banner"));
    auto* row = new QHBoxLayout(m_banner);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(symbolLabel(QStringLiteral("checkmark.circle.fill"), StudioRole::success, 14, 16, m_palette));
    m_bannerText = plainLabel();
    m_bannerText->setObjectName(QStringLiteral("banner.text"));
    row->addWidget(m_bannerText);
    m_bannerView = new StudioButton(QStringLiteral("View Post"));
    row->addWidget(m_bannerView);
    m_bannerDismiss = new StudioIconButton(QStringLiteral("xmark"), 30, QStringLiteral("Dismiss"));
    m_bannerDismiss->setObjectName(QStringLiteral("banner.dismiss"));
    row->addWidget(m_bannerDismiss);
    m_banner->hide();

    connect(m_bannerView, &QPushButton::clicked, this, [this] {
        if (const auto notice = m_workspace.postResultNotice()) {
            const QString draftID = notice->draftID;
            navigate([this, draftID] {
                m_workspace.setPostResultNotice(std::nullopt);
                m_scheduleFocus = draftID;
                setPage(WorkspacePage::schedule);
            });
        } else if (const auto notice = m_ideaDraftNotice) {
            setIdeaDraftNotice(std::nullopt);
            for (const WorkspaceRecord& record : m_workspace.records()) {
                if (record.id() == notice->draftID) {
                    const WorkspaceRecord found = record;
                    navigate([this, found] { open(found); });
                    break;
                }
            }
        }
    });
    connect(m_bannerDismiss, &QPushButton::clicked, this, [this] {
        if (m_workspace.postResultNotice())
            m_workspace.setPostResultNotice(std::nullopt);
        else
            setIdeaDraftNotice(std::nullopt);
    });

    m_noticeButton = new NoticeButton(centralWidget());
    m_noticeButton->setObjectName(QStringLiteral("notice"));
    m_noticeButton->hide();
    connect(m_noticeButton, &QPushButton::clicked, this, [this] { m_workspace.setNotice(std::nullopt); });
    // The notice clears itself 5 s after it became the banner shown; a new text starts over.
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setObjectName(QStringLiteral("notice.timer"));
    // A coarse timer may end a notice a quarter second early or late.
    m_noticeTimer->setTimerType(Qt::PreciseTimer);
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setInterval(5000);
    connect(m_noticeTimer, &QTimer::timeout, this, [this] { m_workspace.setNotice(std::nullopt); });
    return m_banner;
}

// --- operations -------------------------------------------------------------------------------------

void WorkspaceWindow::setPage(WorkspacePage page)
{
    if (m_page != page)
        m_previewExpanded = false;
    m_page = page;
}

void WorkspaceWindow::pressPage(WorkspacePage page)
{
    if (page == selectedPage() && !m_newsletterDraft && !m_showsOnDeviceAssistant) {
        refresh(); // keeps the row's selected look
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
        case WorkspacePage::studio:
            if (m_studioDraft)
                setPage(WorkspacePage::studio);
            else
                navigate([this] { add(QStringLiteral("idea")); });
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
    if (m_newsletterDraft && m_saveNewsletterBeforeLeaving) {
        if (!m_saveNewsletterBeforeLeaving()) {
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
    m_postBeingEdited.reset();
    if (m_newsletterDraft) {
        m_newsletterDraft.reset();
        m_openingXPostID.reset();
        m_newsletterIdea.reset();
        m_newsletterBackPage.reset();
    }
}

void WorkspaceWindow::askAboutUnsavedChanges()
{
    if (m_guardDialog)
        return;
    auto* dialog = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillmere"),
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
    // The dialog reports the pressed button before or after it closes; the held navigation is
    // decided here, once, from the button that was pressed.
    connect(dialog, &QMessageBox::finished, this, [this, dialog, discard] {
        // Deleted later: a move made before then asks again instead of waiting on this closed prompt.
        m_guardDialog = nullptr;
        auto held = std::move(m_pendingNavigation);
        m_pendingNavigation = nullptr;
        if (dialog->clickedButton() == discard) {
            m_studioDirty = false;
            if (held)
                held();
        }
        refresh();
    });
    m_guardDialog = dialog;
    dialog->open();
    updateSupportReminder();
}

void WorkspaceWindow::open(const WorkspaceRecord& record)
{
    if (record.isPublishedContent()) {
        // Published content shows on the schedule page's history tab.
        m_scheduleTab = ScheduleSection::history;
        setPage(WorkspacePage::schedule);
        refresh();
        return;
    }
    const QString kind = record.kind;
    const bool document = isLongFormKind(kind);
    if ((document || kind == QLatin1String("draft")) && record.projectID() != m_workspace.projectID()) {
        if (lookup::find(m_workspace.records(), QStringLiteral("project"), record.projectID()))
            m_workspace.selectProject(record.projectID());
    }
    if (kind == QLatin1String("draft")) {
        m_studioDraft = record;
        setPage(WorkspacePage::studio);
    } else if (!document) {
        EditorRoute route;
        route.kind = EditorRoute::Kind::record;
        route.record = record;
        setEditor(std::move(route));
    } else {
        m_returnedDocumentID.reset();
        m_newsletterBackPage = m_page;
        m_newsletterDraft = record;
        m_previewExpanded = false;
        if (m_page != WorkspacePage::library)
            setPage(WorkspacePage::workspace);
    }
    refresh();
}

void WorkspaceWindow::add(const QString& kind)
{
    if (kind != QLatin1String("project") && m_workspace.project())
        open(WorkspaceRecord::newRecord(kind, m_workspace.projectID()));
    else
        open(WorkspaceRecord::newRecord(QStringLiteral("project"), QString()));
}

void WorkspaceWindow::newDraft(bool reply)
{
    if (!m_workspace.project()) {
        add(QStringLiteral("project"));
        return;
    }
    WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("draft"), m_workspace.projectID());
    if (reply)
        record.setText(QStringLiteral("format"), QStringLiteral("reply"));
    open(record);
}

void WorkspaceWindow::openQuickX()
{
    if (!m_workspace.project()) {
        add(QStringLiteral("project"));
        return;
    }
    setEditor(EditorRoute{});
}

void WorkspaceWindow::openScheduleReminder()
{
    if (m_editor)
        return;
    const auto id = m_workspace.scheduleReminderDraftID();
    if (!id)
        return;
    const QString draftID = *id;
    m_workspace.setScheduleReminderDraftID(std::nullopt);
    navigate([this, draftID] {
        m_scheduleFocus = draftID;
        setPage(WorkspacePage::schedule);
    });
}

void WorkspaceWindow::setEditor(std::optional<EditorRoute> route)
{
    const bool wasOpen = m_editor.has_value();
    m_editor = std::move(route);
    while (QLayoutItem* item = m_routeLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    if (m_editor)
        m_routeLayout->addWidget(routeFrame(*m_editor));
    refresh();
    // A reminder that arrived while a route was open is shown once it closes, after whatever the
    // route's closing callback goes on to change.
    if (wasOpen && !m_editor)
        QMetaObject::invokeMethod(this, &WorkspaceWindow::openScheduleReminder, Qt::QueuedConnection);
}

void WorkspaceWindow::draftReply(const WorkspaceRecord& mention)
{
    // A selected id whose project is gone is no project: a draft stored there would show nowhere.
    if (!m_workspace.project()) {
        add(QStringLiteral("project"));
        return;
    }
    try {
        const WorkspaceRecord draft = m_workspace.makeReplyDraft(mention.id(), m_workspace.projectID());
        if (draft.projectID() != m_workspace.projectID())
            m_workspace.selectProject(draft.projectID());
        open(draft);
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
}

void WorkspaceWindow::draftNewsletter(const WorkspaceRecord& idea)
{
    WorkspaceRecord newsletter = WorkspaceRecord::newRecord(QStringLiteral("newsletter"), idea.projectID());
    // The first 300 characters of the topic, counted as characters rather than UTF-16 units.
    const QList<uint> topic = idea[QStringLiteral("topic")].toUcs4();
    newsletter.setText(QStringLiteral("title"),
                       QString::fromUcs4(reinterpret_cast<const char32_t*>(topic.constData()), qMin<qsizetype>(topic.size(), 300)));
    m_newsletterIdea = idea;
    open(newsletter);
}

void WorkspaceWindow::editPost(const WorkspaceRecord& record)
{
    if (m_postBeingEdited && m_postBeingEdited->id() == record.id())
        return;
    navigate([this, record] {
        if (record.kind == QLatin1String("draft")) {
            m_previewExpanded = false;
            m_postBeingEdited = record;
        } else {
            open(record);
        }
    });
}

void WorkspaceWindow::openXPostArticle(const WorkspaceRecord& article, const WorkspaceRecord& post)
{
    if (article.isPublishedContent()) {
        open(article);
        return;
    }
    const QString postID = post.id();
    navigate([this, article, postID] {
        open(article);
        m_openingXPostID = postID;
    });
}

void WorkspaceWindow::backFromNewsletter()
{
    const WorkspacePage target = m_newsletterBackPage.value_or(WorkspacePage::workspace);
    std::optional<QString> returned = m_openingXPostID;
    if (!returned && m_newsletterDraft)
        returned = m_newsletterDraft->id();
    std::optional<WorkspaceRecord> post;
    if (m_openingXPostID) {
        for (const WorkspaceRecord& draft : m_workspace.items(QStringLiteral("draft"))) {
            if (draft.id() == *m_openingXPostID) {
                post = draft;
                break;
            }
        }
    }
    navigate([this, target, returned, post] {
        m_returnedDocumentID = returned;
        if (target == WorkspacePage::studio && post)
            m_studioDraft = post;
        setPage(target);
    });
}

void WorkspaceWindow::recordSaved(const WorkspaceRecord& record)
{
    if (record.kind == QLatin1String("project")) {
        closeRoute();
        m_workspace.selectProject(record.id());
        setPage(WorkspacePage::workspace);
        refresh();
    } else if (record.kind == QLatin1String("idea")) {
        EditorRoute route;
        route.kind = EditorRoute::Kind::savedIdea;
        route.record = record;
        setEditor(std::move(route));
    } else {
        closeRoute();
    }
}

void WorkspaceWindow::ideaActionCompleted(const QList<WorkspaceRecord>& records)
{
    if (records.isEmpty())
        return;
    const auto xDraft = std::find_if(records.begin(), records.end(), [](const WorkspaceRecord& r) {
        return r.kind == QLatin1String("draft") && r[QStringLiteral("platform")] == QLatin1String("x");
    });
    const WorkspaceRecord& chosen = xDraft != records.end() ? *xDraft : records.first();
    const qsizetype count = records.size();
    setIdeaDraftNotice(IdeaDraftNotice{QStringLiteral("Created %1 %2").arg(count).arg(count == 1 ? QStringLiteral("draft")
                                                                                               : QStringLiteral("drafts")),
                                       chosen.id()});
}

void WorkspaceWindow::reviewQuickX(const QString& text)
{
    WorkspaceRecord draft = WorkspaceRecord::newRecord(QStringLiteral("draft"), m_workspace.projectID());
    draft.setText(QStringLiteral("platform"), QStringLiteral("x"));
    draft.setText(QStringLiteral("format"), QStringLiteral("post"));
    draft.setText(QStringLiteral("content"), text);
    EditorRoute route;
    route.kind = EditorRoute::Kind::publication;
    route.record = draft;
    route.quickX = true;
    route.completed = [](const WorkspaceRecord&) {};
    setEditor(std::move(route));
}

void WorkspaceWindow::createMediaDraft(const QString& platform, const WorkspaceRecord& idea)
{
    WorkspaceRecord draft = WorkspaceRecord::newRecord(QStringLiteral("draft"), idea.projectID());
    draft.setText(QStringLiteral("ideaId"), idea.id());
    draft.setText(QStringLiteral("platform"), platform);
    draft.setText(QStringLiteral("format"), platform == QLatin1String("tiktok") ? QStringLiteral("video") : QStringLiteral("image"));
    closeRoute();
    open(draft);
}

void WorkspaceWindow::setIdeaDraftNotice(std::optional<IdeaDraftNotice> notice)
{
    m_ideaDraftNotice = std::move(notice);
    refreshBanners();
}

void WorkspaceWindow::setStudioDirty(bool dirty)
{
    m_studioDirty = dirty;
    updateSupportReminder();
}

void WorkspaceWindow::setSaveNewsletterBeforeLeaving(std::function<bool()> hook)
{
    m_saveNewsletterBeforeLeaving = std::move(hook);
}

void WorkspaceWindow::setPreviewExpanded(bool expanded)
{
    m_previewExpanded = expanded;
    refresh();
}

void WorkspaceWindow::beginProjectDrag(const QString& projectID) { m_draggedProjectID = projectID; }

void WorkspaceWindow::projectDragEntered(const QString& targetID)
{
    if (m_draggedProjectID && *m_draggedProjectID != targetID)
        m_workspace.moveProject(*m_draggedProjectID, targetID);
}

void WorkspaceWindow::projectDropped()
{
    m_draggedProjectID.reset();
    releaseRowsAfterDrag();
}

void WorkspaceWindow::releaseRowsAfterDrag()
{
    for (const QPointer<QWidget>& row : std::exchange(m_rowsAfterDrag, {}))
        if (row)
            row->deleteLater();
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
    QPalette side = m_sidebar->palette();
    side.setColor(QPalette::Window, m_palette.sidebar());
    m_sidebar->setPalette(side);
    m_routeHost->setPalette(canvas);
    if (auto* header = m_sidebar->findChild<QLabel*>(QStringLiteral("projectsHeader")))
        setStudioTextColor(header, m_palette.muted());
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->property(symbolProperty).isValid())
            paintSymbol(label, m_palette);
    }
    refreshBadges();
    refreshSidebarProjects();
    refresh();
}

void WorkspaceWindow::refresh()
{
    if (!m_crumbTitle)
        return;
    const bool failed = m_workspace.startupError().has_value();
    m_startupError->setVisible(failed);
    m_frame->setVisible(!failed);
    if (failed)
        m_startupError->findChild<QLabel*>(QStringLiteral("startupError.description"))->setText(*m_workspace.startupError());

    const bool routeOpen = m_editor.has_value();
    const bool fullPage = showsEditorPage();
    const bool sidebarVisible = m_showsSidebar && !m_previewExpanded && !fullPage;
    m_sidebar->setVisible(sidebarVisible);
    m_sidebarRule->setVisible(sidebarVisible);
    m_sidebar->setEnabled(!routeOpen);
    m_workspaceBar->setVisible(!m_previewExpanded && !fullPage);
    m_workspaceBar->setEnabled(!routeOpen);
    m_agentInvitation->setVisible(m_page == WorkspacePage::workspace && !routeOpen && !m_dismissedAgentInvitation
                                  && !m_workspace.agentAccessEnabled());
    m_quickControlsAction->setVisible(!routeOpen);
    m_toolbarCreation->setVisible(m_previewExpanded && !routeOpen);
    m_barCreation->setVisible(!m_showsSidebar);
    m_searchDrafts->setEnabled(m_workspace.project().has_value());
    m_sidebarToggle->setVisible(!fullPage);
    const QString toggleTitle = m_previewExpanded ? QStringLiteral("Exit full-window preview")
                                : m_showsSidebar  ? QStringLiteral("Hide sidebar")
                                                  : QStringLiteral("Show sidebar");
    m_sidebarToggle->setToolTip(toggleTitle);
    m_sidebarToggle->setAccessibleName(toggleTitle);

    const WorkspacePage selected = selectedPage();
    for (auto it = m_pageRows.constBegin(); it != m_pageRows.constEnd(); ++it) {
        it.value()->setSelected(it.key() == selected);
        const QColor color = it.key() == selected ? m_palette.ink() : m_palette.muted();
        for (QLabel* label : it.value()->content()->findChildren<QLabel*>())
            setStudioTextColor(label, color);
        if (QLabel* badge = m_badges.value(it.key()))
            badge->setStyleSheet(QStringLiteral("color: %1; border: 1px solid %2; border-radius: 4px;")
                                     .arg(color.name(), m_palette.rule().name()));
    }

    if (m_showsOnDeviceAssistant) {
        m_pages->setCurrentWidget(m_assistant);
    } else {
        const WorkspacePage shown = m_page == WorkspacePage::published ? WorkspacePage::schedule : m_page;
        m_pages->setCurrentWidget(m_pageFrames.value(shown));
    }

    // The bar is drawn in `muted`; only the first crumb is in `ink`.
    setStudioTextColor(m_crumbTitle, m_palette.ink());
    setStudioTextColor(m_crumbPage, m_palette.muted());
    setStudioTextColor(m_crumbDocument, m_palette.muted());
    m_crumbTitle->setText(workspaceTitle());
    m_crumbPage->setText(rawValue(selected));
    const QString document = m_newsletterDraft ? documentCrumb(*m_newsletterDraft) : QString();
    m_crumbDocument->setText(document);
    m_crumbDocument->setVisible(!document.isEmpty());
    m_crumbDocumentArrow->setVisible(!document.isEmpty());

    // While a route is open the content stays in place with its state, invisible and inert.
    m_pages->setEnabled(!routeOpen);
    m_pages->setVisible(!routeOpen);
    m_routeHost->setVisible(routeOpen);
    refreshAgentChat();
    refreshBanners();
    updateSupportReminder();
}

void WorkspaceWindow::refreshAgentChat()
{
    // The chat needs agent access, a connection that answered, and the chosen agent's program.
    const bool connected = m_workspace.agentAccessEnabled() && m_workspace.verifiedAgentConnection().has_value();
    if (!connected)
        m_showsAgentChat = false;
    m_askAgent->setVisible(connected && studio_chat_agent::executable(studio_chat_agent::selected()).has_value());
    m_askAgent->setEnabled(m_workspace.project().has_value());

    if (m_showsAgentChat && !m_agentChat) {
        // The conversation itself belongs to the agent chat; this sheet is its frame.
        m_agentChat = frameSheet(QStringLiteral("Ask my agent"), QStringLiteral("agentChat"), {560, 420}, [this] {
            m_agentChat = nullptr;
            m_showsAgentChat = false;
        });
    } else if (!m_showsAgentChat && m_agentChat) {
        m_agentChat->close();
    }
    // The support sheet's rows belong to the settings window; this sheet is its frame.
    if (m_showsSupportReminder && !m_supportSheet) {
        m_supportSheet = frameSheet(QStringLiteral("Free software.\nSupported by people."), QStringLiteral("supportReminder"),
                                    {500, 420}, [this] {
                                        m_supportSheet = nullptr;
                                        m_showsSupportReminder = false;
                                    });
    }
    // The setup guide's steps belong to the agent settings; this sheet is its frame.
    if (m_showsConnectionGuide && !m_connectionGuide) {
        m_connectionGuide = frameSheet(QStringLiteral("AI agent setup"), QStringLiteral("connectionGuide"), {580, 550},
                                       [this] {
                                           m_connectionGuide = nullptr;
                                           m_showsConnectionGuide = false;
                                       });
    }
}

QDialog* WorkspaceWindow::frameSheet(const QString& title, const QString& objectName, QSize size,
                                     std::function<void()> closed)
{
    auto* sheet = new QDialog(this, Qt::Sheet);
    sheet->setObjectName(objectName);
    sheet->setWindowTitle(title);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // A window of its own: it takes the studio appearance and stands on the canvas.
    studioAppearance(sheet, m_palette);
    QPalette canvas = sheet->palette();
    canvas.setColor(QPalette::Window, m_palette.canvas());
    sheet->setPalette(canvas);
    sheet->setAutoFillBackground(true);
    sheet->resize(size);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* page = pageFrame(title, objectName + QStringLiteral(".page"));
    auto* close = new StudioButton(QStringLiteral("Close"), QStringLiteral("xmark"));
    close->setObjectName(objectName + QStringLiteral(".close"));
    connect(close, &QPushButton::clicked, sheet, &QDialog::reject);
    placeUnderTitle(page, close);
    layout->addWidget(page);
    // Closing the sheet in any way ends its showing.
    connect(sheet, &QDialog::finished, this, [this, closed = std::move(closed)] {
        closed();
        refresh();
    });
    sheet->open();
    return sheet;
}

QWidget* WorkspaceWindow::buildAgentInvitation()
{
    auto* banner = new QWidget;
    banner->setObjectName(QStringLiteral("agentInvitation"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(22, 10, 22, 10);
    row->setSpacing(10);
    row->addWidget(symbolLabel(QStringLiteral("bubble.left.and.text.bubble.right"), StudioRole::accent, 16, 18, m_palette));
    auto* text = plainLabel(QStringLiteral("Bring your AI agent into your writing workspace."));
    text->setFont(QuillmereTypography::interfaceFont(14));
    row->addWidget(text);
    row->addStretch(1);
    auto* skip = new StudioButton(QStringLiteral("Not now"));
    skip->setObjectName(QStringLiteral("agentInvitation.skip"));
    connect(skip, &QPushButton::clicked, this, [this] { answerAgentInvitation(false); });
    row->addWidget(skip);
    auto* open = new StudioButton(QStringLiteral("Set up AI agents"));
    open->setObjectName(QStringLiteral("agentInvitation.open"));
    connect(open, &QPushButton::clicked, this, [this] { answerAgentInvitation(true); });
    row->addWidget(open);
    m_agentInvitation = banner;
    return banner;
}

bool WorkspaceWindow::canShowSupportReminder() const
{
    if (!isVisible() || QGuiApplication::applicationState() != Qt::ApplicationActive || usesTestWorkspace())
        return false;
    if (preferences()->value(QLatin1String(QuillmereSupportReminder::completedWritingKey), 0).toInt() < 5)
        return false;
    if (m_workspace.startupError() || m_workspace.substackBusy())
        return false;
    if (m_page != WorkspacePage::workspace && m_page != WorkspacePage::library && m_page != WorkspacePage::ideas)
        return false;
    if (m_editor || m_postBeingEdited || m_newsletterDraft)
        return false;
    if (m_studioDirty || m_previewExpanded || m_showsAgentChat || m_pendingNavigation)
        return false;
    return !m_workspace.error() && !m_workspace.scheduleReminderDraftID();
}

void WorkspaceWindow::updateSupportReminder()
{
    if (!m_supportReminderTimer)
        return;
    const bool eligible = canShowSupportReminder();
    if (eligible == m_supportReminderEligible)
        return;
    m_supportReminderEligible = eligible;
    if (eligible)
        m_supportReminderTimer->start();
    else
        m_supportReminderTimer->stop();
}

void WorkspaceWindow::offerSupportReminder()
{
    if (!canShowSupportReminder())
        return;
    // Never over another sheet: the key window must be a window of its own with nothing attached.
    QWidget* key = QApplication::activeWindow();
    if (!key || qobject_cast<QDialog*>(key) || QApplication::activeModalWidget())
        return;
    if (!QuillmereSupportReminder::claim(QDateTime::currentDateTimeUtc(), *preferences()))
        return;
    m_showsSupportReminder = true;
    refresh();
}

void WorkspaceWindow::answerAgentInvitation(bool open)
{
    m_dismissedAgentInvitation = true;
    preferences()->setValue(QLatin1String(agentInvitationSeenKey), true);
    if (open)
        m_showsConnectionGuide = true;
    refresh();
}

void WorkspaceWindow::refreshBadges()
{
    const QLocale locale;
    for (auto it = m_badges.constBegin(); it != m_badges.constEnd(); ++it) {
        const auto count = pageBadgeCount(m_workspace, it.key());
        QLabel* badge = it.value();
        badge->setVisible(count && *count >= 1);
        if (count && *count >= 1)
            badge->setText(locale.toString(*count));
    }
}

void WorkspaceWindow::refreshSidebarProjects()
{
    if (!m_projectList)
        return;
    // Rows go later: a drag may be running from one of them.
    while (m_projectList->count() > 1) {
        QLayoutItem* item = m_projectList->takeAt(0);
        item->widget()->hide();
        if (m_draggedProjectID)
            m_rowsAfterDrag.append(item->widget());
        else
            item->widget()->deleteLater();
        delete item;
    }
    const QList<WorkspaceRecord> projects = m_workspace.projects();
    for (qsizetype index = 0; index < projects.size(); ++index) {
        const WorkspaceRecord& project = projects[index];
        const QString id = project.id();
        const bool selected = id == m_workspace.projectID();
        auto* row = new StudioRow;
        row->setObjectName(QStringLiteral("project.") + id);
        row->setProperty(projectIDProperty, id);
        row->setProperty(sidebarRowProperty, true);
        row->setAccessibleName(project.title());
        row->setSelected(selected);
        row->setAcceptDrops(true);
        row->installEventFilter(this);
        auto* content = new QWidget;
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(12, 0, 12, 0);
        line->setSpacing(10);
        line->addWidget(new ProjectMark(project, 12, m_palette));
        auto* title = new ElidedLabel(project.title());
        title->setObjectName(QStringLiteral("project.title"));
        setStudioTextColor(title, selected ? m_palette.ink() : m_palette.muted());
        line->addWidget(title);
        line->addStretch(1);
        if (project.fields.value(QLatin1String("sample")).toBool(false) && project.fields.value(QLatin1String("sample")).isBool()) {
            auto* sample = plainLabel(QStringLiteral("Sample"));
            sample->setFont(studioTextFont(StudioTextStyle::caption2));
            setStudioTextColor(sample, m_palette.muted());
            line->addWidget(sample);
        }
        row->setContent(content);
        row->setFixedHeight(32);
        connect(row, &QPushButton::clicked, this, [this, id] {
            navigate([this, id] {
                m_workspace.selectProject(id);
                m_studioDraft.reset();
                setPage(WorkspacePage::workspace);
            });
        });
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        const bool first = index == 0;
        const bool last = index == projects.size() - 1;
        connect(row, &QWidget::customContextMenuRequested, this, [this, row, id, first, last](const QPoint& at) {
            // The window owns the menu: any change to the records while it is open rebuilds these rows,
            // and the row goes away under it.
            QMenu menu(this);
            QAction* up = menu.addAction(QStringLiteral("Move Up"));
            up->setEnabled(!first);
            QAction* down = menu.addAction(QStringLiteral("Move Down"));
            down->setEnabled(!last);
            const QString projectID = id; // this slot's captures go with the row
            QAction* chosen = menu.exec(row->mapToGlobal(at));
            if (chosen == up)
                m_workspace.moveProject(projectID, -1);
            else if (chosen == down)
                m_workspace.moveProject(projectID, 1);
        });
        m_projectList->insertWidget(m_projectList->count() - 1, row);
    }
}

void WorkspaceWindow::refreshBanners()
{
    if (!m_banner)
        return;
    const auto& postResult = m_workspace.postResultNotice();
    const bool showBanner = postResult.has_value() || m_ideaDraftNotice.has_value();
    if (postResult) {
        m_bannerText->setText(postResult->message);
        m_bannerView->setObjectName(QStringLiteral("post-result.view"));
    } else if (m_ideaDraftNotice) {
        m_bannerText->setText(m_ideaDraftNotice->message);
        m_bannerView->setObjectName(QStringLiteral("idea.draft.viewPost"));
    }
    m_banner->setVisible(showBanner);

    const auto& notice = m_workspace.notice();
    const bool showNotice = !showBanner && notice.has_value();
    if (showNotice) {
        // Counted from when this text became the banner shown, whether or not the window is on screen.
        if (m_noticeButton->text() != *notice || m_noticeButton->isHidden() || !m_noticeTimer->isActive())
            m_noticeTimer->start();
        m_noticeButton->setText(*notice);
    } else {
        m_noticeTimer->stop();
    }
    m_noticeButton->setVisible(showNotice);
    placeBanners();
}

void WorkspaceWindow::placeBanners()
{
    if (!m_banner)
        return;
    const QRect area = centralWidget()->rect();
    for (QWidget* banner : {static_cast<QWidget*>(m_banner), static_cast<QWidget*>(m_noticeButton)}) {
        if (!banner->isVisible())
            continue;
        const QSize size = banner->sizeHint();
        banner->setGeometry(area.right() - bannerInset - size.width(), area.bottom() - bannerInset - size.height(),
                            size.width(), size.height());
        banner->raise();
    }
}

void WorkspaceWindow::showError()
{
    updateSupportReminder();
    const auto& error = m_workspace.error();
    if (!error) {
        if (m_errorAlert)
            m_errorAlert->close();
        return;
    }
    if (m_errorAlert) {
        m_errorAlert->setText(*error);
        return;
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillmere"), *error, QMessageBox::NoButton, this);
    alert->setObjectName(QStringLiteral("errorAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* ok = alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    ok->setObjectName(QStringLiteral("errorAlert.ok"));
    alert->setEscapeButton(ok);
    // Any way of dismissing the alert clears the error.
    connect(alert, &QMessageBox::finished, this, [this] {
        // Deleted later: an error raised before then gets an alert of its own.
        m_errorAlert = nullptr;
        m_workspace.setError(std::nullopt);
    });
    m_errorAlert = alert;
    alert->open();
}

void WorkspaceWindow::checkAgentConnection()
{
    m_agentAccess = m_workspace.agentAccessEnabled();
    if (m_agentAccess)
        QCoro::connect(verifyAgentConnection(m_workspace), this, [] {});
}

// --- events -------------------------------------------------------------------------------------------

void WorkspaceWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        // A first showing that nobody sized opens with the default content size; the menu bar and
        // the toolbar come on top of it.
        if (!testAttribute(Qt::WA_Resized)) {
            layout()->activate();
            resize(size() + defaultContentSize - centralWidget()->size());
        }
        openScheduleReminder();
        checkAgentConnection();
        updateSupportReminder();
        if (m_workspace.error())
            showError();
        QTimer::singleShot(0, this, [this] { Q_EMIT firstShown(); });
    }
}

void WorkspaceWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    placeBanners();
}

bool WorkspaceWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_workspaceBar && event->type() == QEvent::Resize) {
        if (auto* line = m_workspaceBar->findChild<QWidget*>(QStringLiteral("workspaceBar.rule")))
            line->setGeometry(0, m_workspaceBar->height() - 1, m_workspaceBar->width(), 1);
        return false;
    }
    auto* row = qobject_cast<StudioRow*>(watched);
    const QString id = row ? row->property(projectIDProperty).toString() : QString();
    if (id.isEmpty())
        return QMainWindow::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton)
            row->setProperty("dragStart", press->position().toPoint());
        break;
    }
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        const QPoint start = row->property("dragStart").toPoint();
        if (!(move->buttons() & Qt::LeftButton)
            || (move->position().toPoint() - start).manhattanLength() < QApplication::startDragDistance())
            break;
        beginProjectDrag(id);
        auto* mime = new QMimeData;
        mime->setData(QLatin1String(projectDragMimeType), id.toUtf8());
        mime->setText(id);
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        row->setDown(false);
        drag->exec(Qt::MoveAction);
        // A drag let go outside the projects, or cancelled, reaches no row's drop; it ends here all the
        // same, so no later drag from elsewhere is taken for it.
        m_draggedProjectID.reset();
        releaseRowsAfterDrag();
        return true;
    }
    case QEvent::DragEnter: {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        // Only a project drag of this window reorders; any other text is refused.
        if (!m_draggedProjectID || !enter->mimeData()->hasFormat(QLatin1String(projectDragMimeType))) {
            enter->ignore();
            return true;
        }
        enter->setDropAction(Qt::MoveAction);
        enter->accept();
        projectDragEntered(id);
        return true;
    }
    case QEvent::DragMove: {
        auto* moveEvent = static_cast<QDragMoveEvent*>(event);
        if (m_draggedProjectID && moveEvent->mimeData()->hasFormat(QLatin1String(projectDragMimeType))) {
            moveEvent->setDropAction(Qt::MoveAction);
            moveEvent->accept();
        } else {
            moveEvent->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!m_draggedProjectID || !drop->mimeData()->hasFormat(QLatin1String(projectDragMimeType))) {
            drop->ignore();
            return true;
        }
        projectDropped();
        drop->setDropAction(Qt::MoveAction);
        drop->accept();
        return true;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace quillmere
