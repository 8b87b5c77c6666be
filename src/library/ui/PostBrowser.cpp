/*
 * Runs the drafts browser: a heading, type tabs, the list column and a right pane that previews or
 * edits one draft. PostBrowserState holds what the user chose; the controls alter it through
 * change, which ends in refresh. That reads the rows from the index, gives them to the list, picks
 * the current record from them and brings heading, tabs, list and pane in line. Changes in the
 * workspace or in DraftsBrowserState reach the same refresh, at once if the page is visible and
 * otherwise at its next show. The widgets of the pane come from three factories, with a
 * placeholder where none is set.
 */
#include "library/ui/PostBrowser.h"

#include "library/LibraryRoutes.h"
#include "library/ui/DraftsBrowserState.h"
#include "pages/Navigator.h"
#include "views/ProjectMark.h"
#include "design/controls/PageHeading.h"
#include "design/controls/PrimaryActionStyle.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioRule.h"
#include "design/controls/StudioTabs.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioTextStyles.h"
#include "library/ui/LibraryListModel.h"
#include "library/ui/LibraryPostList.h"
#include "platform/preferences/Preferences.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QThread>
#include <QThreadPool>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QVBoxLayout>

#include <utility>

namespace quillmere::library {

namespace {

// A centred symbol over a title, as the empty states show them.
QWidget* unavailableView(const QString& symbol, const QString& title, const QString& objectName)
{
    // The stretch above the symbol is only half of the centring: the caller adds its buttons to
    // the layout and then a closing stretch. It casts the layout to QVBoxLayout to do so, so the
    // type must stay. The title label is named after the view, as in library.noProject.title.
    auto* view = new QWidget;
    view->setObjectName(objectName);
    auto* layout = new QVBoxLayout(view);
    layout->setSpacing(10);
    layout->addStretch(1);
    layout->addWidget(studioSymbolLabel(symbol, 40), 0, Qt::AlignHCenter);
    QLabel* label = studioTextLabel(title, QuillmereTypography::interfaceFont(17, QFont::DemiBold));
    label->setObjectName(objectName + QStringLiteral(".title"));
    layout->addWidget(label, 0, Qt::AlignHCenter);
    return view;
}

// The kind a tab's New button starts, and its title; none for the tabs without one.
std::optional<QString> newPieceKind(std::optional<WorkspaceDraftType> type)
{
    switch (type.value_or(WorkspaceDraftType::post)) {
    case WorkspaceDraftType::newsletter: return QString(RecordKind::newsletter);
    case WorkspaceDraftType::article: return QString(RecordKind::article);
    case WorkspaceDraftType::script: return QString(RecordKind::script);
    default: return std::nullopt;
    }
}

// Must cover the same types as newPieceKind: refresh shows the button by the kind and labels it
// with this title, so a type handled only there would give a button without text.
QString newPieceTitle(WorkspaceDraftType type)
{
    switch (type) {
    case WorkspaceDraftType::newsletter: return QStringLiteral("New newsletter");
    case WorkspaceDraftType::article: return QStringLiteral("New X article");
    case WorkspaceDraftType::script: return QStringLiteral("New YouTube script");
    default: return {};
    }
}

// A tab is the number of its type, or a null QVariant for all drafts. tabType turns it back
// without checking the number, so it must be given values made here.
QVariant tabValue(std::optional<WorkspaceDraftType> type) { return type ? QVariant(int(*type)) : QVariant(); }
std::optional<WorkspaceDraftType> tabType(const QVariant& value)
{
    return value.isNull() ? std::nullopt : std::optional<WorkspaceDraftType>(WorkspaceDraftType(value.toInt()));
}

} // namespace

// Builds the two pages of the stack and connects them; no rows are listed before the first show.
// m_shared has to be initialised before m_index, which is made from it.
PostBrowser::PostBrowser(Navigator& navigator, bool library, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
    , m_drafts(navigator.state<DraftsBrowserState>())
    , m_workspace(navigator.workspace())
    , m_preferences(std::make_unique<Preferences>())
    , m_shared(m_drafts.index())
    , m_index(*m_shared)
{
    setObjectName(QStringLiteral("postBrowser"));
    m_state.library = library;
    searchAsTheBrowserDoes(m_index);
    // A document returned to before this browser existed counts as seen, so followWindow will not
    // jump to it.
    m_seenReturned = m_drafts.returnedDocumentID();
    m_stack = new QStackedLayout(this);

    // No project: the invitation to make one.
    m_noProject = unavailableView(QStringLiteral("folder"), QStringLiteral("Create a project to get started"),
        QStringLiteral("library.noProject"));
    auto* create = new StudioButton(QStringLiteral("Create a project"), QStringLiteral("plus"));
    create->setObjectName(QStringLiteral("library.createProject"));
    applyPrimaryActionStyle(*create);
    connect(create, &QPushButton::clicked, this, [this] {
        m_navigator.navigate(
            [this] { m_navigator.open(WorkspaceRecord::newRecord(RecordKind::project, QString(), m_workspace.now())); });
    });
    auto* noProjectLayout = static_cast<QVBoxLayout*>(m_noProject->layout());
    noProjectLayout->addWidget(create, 0, Qt::AlignHCenter);
    noProjectLayout->addStretch(1);
    m_stack->addWidget(m_noProject);

    // The reader pane.
    m_reader = new QWidget;
    m_reader->setObjectName(QStringLiteral("library.reader"));
    m_readerLayout = new QVBoxLayout(m_reader);
    m_readerLayout->setSpacing(0);

    m_headingRow = new QWidget;
    m_headingRow->setObjectName(QStringLiteral("library.headingRow"));
    auto* headingLayout = new QHBoxLayout(m_headingRow);
    headingLayout->setContentsMargins(0, 0, 0, 18);
    headingLayout->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* markSurface = new StudioSurface(10);
    m_markHolder = markSurface;
    auto* markLayout = new QHBoxLayout(m_markHolder);
    markLayout->setContentsMargins(6, 6, 6, 6);
    titleRow->addWidget(m_markHolder, 0, Qt::AlignVCenter);
    m_heading = new PageHeading(QStringLiteral("Library"), std::nullopt, 32);
    m_heading->setMaximumTitleLines(2);
    titleRow->addWidget(m_heading, 1);
    headingLayout->addLayout(titleRow, 1);
    m_editProject = new StudioButton(QStringLiteral("Edit project"));
    m_editProject->setObjectName(QStringLiteral("library.editProject"));
    connect(m_editProject, &QPushButton::clicked, this, [this] {
        m_navigator.navigate([this] {
            const std::optional<WorkspaceRecord> project = m_workspace.project();
            m_navigator.open(project ? *project : WorkspaceRecord::newRecord(RecordKind::project, QString(), m_workspace.now()));
        });
    });
    headingLayout->addWidget(m_editProject, 0, Qt::AlignVCenter);
    headingLayout->addSpacing(8);
    m_readerLayout->addWidget(m_headingRow);

    m_tabRow = new QWidget;
    auto* tabRow = new QHBoxLayout(m_tabRow);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(12);
    m_tabs = new StudioTabs;
    m_tabs->setObjectName(QStringLiteral("library.tabs"));
    connect(m_tabs, &StudioTabs::selectionEdited, this, [this](const QVariant& value) { chooseType(tabType(value)); });
    tabRow->addWidget(m_tabs, 1);
    // The tab of a long-form type starts a new piece of it in its editor, as the New items of the
    // File menu do.
    m_newPiece = new StudioButton(QString(), QStringLiteral("plus"));
    m_newPiece->setObjectName(QStringLiteral("library.newPiece"));
    connect(m_newPiece, &QPushButton::clicked, this, [this] {
        const std::optional<QString> kind = newPieceKind(m_state.type);
        if (!kind)
            return;
        Navigator& navigator = m_navigator;
        navigator.navigate([&navigator, kind = *kind] { openNewRecord(navigator, kind); });
    });
    tabRow->addWidget(m_newPiece, 0, Qt::AlignVCenter);
    m_readerLayout->addWidget(m_tabRow);

    m_panes = new QWidget;
    auto* panes = new QHBoxLayout(m_panes);
    panes->setContentsMargins(0, 0, 0, 0);
    panes->setSpacing(0);
    // Filter, bookmarked-only and selection changes are passed through the Navigator; search,
    // platform and sort apply at once. The latter three leave the selection alone, while a new
    // filter or bookmarked-only choice drops it, which makes the first row of the new listing the
    // current one.
    LibraryPostList::Actions actions;
    actions.search = [this](const QString& text) { change([text](PostBrowserState& state) { state.search = text; }, false); };
    actions.filter = [this](PostBrowserFilter filter) {
        change([filter](PostBrowserState& state) {
            state.filter = filter;
            state.selection.reset();
            if (filter == PostBrowserFilter::ideas)
                state.platform.reset();
        }, true);
    };
    actions.platform = [this](const std::optional<QString>& platform) {
        change([platform](PostBrowserState& state) { state.platform = platform; }, false);
    };
    actions.sort = [this](DraftSort sort) {
        // Stored first: refresh reads the sort back from the preferences, so a sort set only in
        // the state would be overwritten at once.
        m_preferences->set(Preferences::Key::draftSort, rawValue(sort));
        change([sort](PostBrowserState& state) { state.draftSort = sort; }, false);
    };
    actions.toggleBookmarkedOnly = [this] {
        change([](PostBrowserState& state) {
            state.bookmarkedOnly = !state.bookmarkedOnly;
            state.selection.reset();
        }, true);
    };
    actions.select = [this](const QString& id) { change([id](PostBrowserState& state) { state.selection = id; }, true); };
    actions.edit = [this](const WorkspaceRecord& record) { m_navigator.showRoute(EditPostRoute{record}); };
    m_postList = new LibraryPostList(navigator, std::move(actions));
    // The listed rows are ids; their records stay with the index.
    m_postList->model()->setLookup([this](const QString& id) { return m_index.record(id); });
    m_postList->model()->setManyLookup([this](const QList<QString>& ids) { return m_index.records(ids); });
    m_postList->setContentsMargins(0, 0, 16, 0);
    panes->addWidget(m_postList);
    m_rule = new StudioRule(Qt::Vertical);
    panes->addWidget(m_rule);
    m_right = new QWidget;
    m_right->setObjectName(QStringLiteral("library.rightPane"));
    auto* rightLayout = new QVBoxLayout(m_right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    panes->addWidget(m_right, 1);
    m_readerLayout->addWidget(m_panes, 1);
    m_stack->addWidget(m_reader);

    const auto stale = [this] { refreshWhenShown(); };
    // The index takes in every change as it is announced, shown or not, so a listing afterwards
    // looks again only at the records the change touched.
    connect(&m_workspace, &Workspace::recordsChanged, this, [this, stale] {
        // Comes before stale, which may refresh at once and list from this index.
        m_index.follow(m_workspace);
        stale();
    });
    connect(&m_workspace, &Workspace::projectIDChanged, this, stale);
    connect(&m_workspace, &Workspace::settingsChanged, this, stale);
    connect(&m_drafts, &DraftsBrowserState::changed, this, [this, stale] {
        // Refreshes only when one of the four things followed here differs from what the last
        // refresh took in: the edited post, the returned document, the search request or the
        // expanded preview. Other changes to that state cost no listing.
        const std::optional<WorkspaceRecord>& edited = m_drafts.postBeingEdited();
        const std::optional<QString> editedID = edited ? std::optional<QString>(edited->id()) : std::nullopt;
        if (editedID != m_seenEdited || m_drafts.returnedDocumentID() != m_seenReturned
            || searchRequest() != m_seenSearchRequest || m_drafts.previewExpanded() != m_expanded)
            stale();
    });
    m_panes->installEventFilter(this);
}

bool PostBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panes && event->type() == QEvent::Resize)
        m_postList->setFixedWidth(listColumnWidth(m_panes->width()));
    return QWidget::eventFilter(watched, event);
}

// The body of a destructor runs before the members are destroyed, so the preparation is stopped
// while what belongs to the browser still exists.
PostBrowser::~PostBrowser() { stopPreparingSearch(); }

// Clearing the id and the kind of the pane makes showPane miss its early return, so a pane already
// built, perhaps a placeholder, is replaced by one from the new factory. The other two setters
// rely on the same reset.
void PostBrowser::setEditorFactory(PaneFactory factory)
{
    m_editorFactory = std::move(factory);
    m_paneID.clear();
    m_pane = Pane::none;
    refreshWhenShown();
}

void PostBrowser::setLongFormFactory(PaneFactory factory)
{
    m_longFormFactory = std::move(factory);
    m_paneID.clear();
    m_pane = Pane::none;
    refreshWhenShown();
}

void PostBrowser::setPreviewFactory(PaneFactory factory)
{
    m_previewFactory = std::move(factory);
    m_paneID.clear();
    m_pane = Pane::none;
    refreshWhenShown();
}

// A page not shown yet lists nothing: it reads the workspace when it is first shown.
void PostBrowser::refreshWhenShown()
{
    if (isVisible())
        refresh();
    else
        m_stale = true;
}

QList<WorkspaceRecord> PostBrowser::list() const { return m_postList->model()->records(); }

std::optional<WorkspaceRecord> PostBrowser::current() const
{
    // The same record currentRecord gives, found by its row's id.
    const LibraryListModel& rows = *m_postList->model();
    if (rows.rowCount() == 0)
        return std::nullopt;
    // No selection gives -1, and any negative row becomes the first one. The state is not altered
    // here, so a selected id is current again once its row comes back.
    const int row = m_state.selection ? rows.rowOf(*m_state.selection) : -1;
    return rows.record(std::max(row, 0));
}

// Takes 29 per cent of the width, kept within 210 and 330: a pane of 1010 gives 292, one of 700
// would give 203 and gets 210, and one of 1200 stops at 330.
int PostBrowser::listColumnWidth(int paneWidth) { return qBound(210, int(paneWidth * 0.29), 330); }

int PostBrowser::count(std::optional<WorkspaceDraftType> type) const
{
    return m_index.count(m_workspace, type ? rawValue(*type) : QString());
}

// Applies an edit to the state and refreshes. A guarded edit is handed to the Navigator and
// touches the state only when that runs it, so the state stays as it was if it never does. The
// operation may outlast the browser, hence the QPointer and the edit captured by copy.
void PostBrowser::change(std::function<void(PostBrowserState&)> edit, bool guarded)
{
    if (!guarded) {
        edit(m_state);
        refresh();
        return;
    }
    QPointer<PostBrowser> self(this);
    m_navigator.navigate([self, edit] {
        if (!self)
            return;
        edit(self->m_state);
        self->refresh();
    });
}

void PostBrowser::chooseType(std::optional<WorkspaceDraftType> type)
{
    // The search text, the sort and the bookmarked-only choice carry over to the new tab; the
    // filter, the platform and the selection start again.
    change([type](PostBrowserState& state) {
        state.type = type;
        state.filter = PostBrowserFilter::all;
        state.platform.reset();
        state.selection.reset();
    }, true);
}

// Selects the draft with this id if it belongs to the selected project. An id that cannot be read,
// is in the trash, is of another project or is no draft leaves the state untouched.
void PostBrowser::returnTo(const QString& id)
{
    // One of the selected project's drafts, read by its id.
    std::optional<WorkspaceRecord> found;
    try {
        found = m_workspace.storedRecord(id);
    } catch (const std::exception&) {
    }
    if (!found || Workspace::isInTrash(*found) || found->projectID() != m_workspace.projectID()
        || !Workspace::isWorkspaceDraft(*found))
        return;
    // If the present listing has the draft, only the selection moves. Otherwise the browser goes
    // to the tab of its type and drops the filter, platform and search: a newsletter returned to
    // from the article tab brings up the newsletter tab.
    if (!m_index.lists(m_workspace, m_state, id)) {
        m_state.type = draftType(*found);
        m_state.filter = PostBrowserFilter::all;
        m_state.platform.reset();
        m_state.search.clear();
    }
    m_state.selection = id;
}

// Takes in what changed outside the page. Each value is compared with the one last seen and stored
// before it is acted on, so one change acts once. The end of an edit only clears the seen id,
// which leaves the post just edited selected. A returned document is handled after the edited
// post, so its selection wins when both changed.
void PostBrowser::followWindow()
{
    const std::optional<WorkspaceRecord>& edited = m_drafts.postBeingEdited();
    const std::optional<QString> editedID = edited ? std::optional<QString>(edited->id()) : std::nullopt;
    if (editedID != m_seenEdited) {
        m_seenEdited = editedID;
        if (editedID)
            m_state.selection = editedID;
    }
    const std::optional<QString>& returned = m_drafts.returnedDocumentID();
    if (returned != m_seenReturned) {
        m_seenReturned = returned;
        if (returned)
            returnTo(*returned);
    }
    const int request = searchRequest();
    if (request != m_seenSearchRequest) {
        m_seenSearchRequest = request;
        requestSearchFocus();
    }
}

int PostBrowser::searchRequest() const
{
    // Searches from the toolbar are for the library: the Workspace page's browser never counts
    // them, so it does not take the focus when it is shown again.
    return m_state.library ? m_drafts.searchRequest() : 0;
}

void PostBrowser::requestSearchFocus()
{
    // Zero means that no search was asked for, or that this browser is not the library's; the
    // focus then stays where it is.
    if (m_seenSearchRequest < 1)
        return;
    // After the current update of the page, so the field is in place to take the focus.
    QTimer::singleShot(0, this, [this] { m_postList->focusSearch(); });
}

// Brings the whole page in line with its sources, in an order that matters: the state is settled
// first, then the rows are set, then current finds the record among those rows, and last the
// controls and the pane are updated from both.
void PostBrowser::refresh()
{
    m_stale = false;
    // One project on one page: another project, or coming back from another page, starts the
    // browser afresh.
    if (m_identity != m_workspace.projectID() || m_leftPage) {
        m_leftPage = false;
        // Which page the browser serves is not a choice made in it, so it outlasts the reset.
        const bool library = m_state.library;
        m_state = PostBrowserState();
        m_state.library = library;
        m_identity = m_workspace.projectID();
    }
    m_state.draftSort = draftSortFromStored(m_preferences->get(Preferences::Key::draftSort).toString());
    // Comes after the reset, which would wipe the selection set here, and before the listing,
    // which depends on the state this may change.
    followWindow();
    m_expanded = m_drafts.previewExpanded();

    // Looked up once: the heading shows the same project.
    const std::optional<WorkspaceRecord> project = m_workspace.project();
    m_stack->setCurrentWidget(project ? m_reader : m_noProject);
    if (!project)
        return;
    // A workspace still opening shows its project and its tabs without counts, the first screen of
    // its latest drafts as the first look at the file read them (when the list asks for those),
    // and nothing yet in the pane; every record comes with the next change, and the preparation
    // of their search texts starts as soon as they are listed.
    const bool opening = !m_workspace.isLoaded();
    std::optional<WorkspaceRecord> shown;
    std::optional<QString> highlighted;
    // The first look holds the latest drafts, so it can stand in only for a listing by last
    // change, with no search and not of ideas.
    const bool latestFirst = m_state.filter != PostBrowserFilter::ideas && m_state.search.isEmpty()
        && m_state.draftSort == DraftSort::lastUpdated;
    if (opening)
        readAheadWhileOpening();
    else if (m_readAhead) {
        // Taken in once the open is, when nothing was listed meanwhile: the index reads again
        // whatever changed since, as for any listing it holds.
        if (m_index.sourceReads() == 0)
            m_index = std::move(*m_readAhead);
        m_readAhead.reset();
    }
    bool firstScreen = false;
    if (opening && latestFirst && !m_workspace.firstLook().isEmpty()) {
        // The first look is narrowed here by the type, filter and platform of the state; no search
        // is passed, since latestFirst holds only without one. When no record passes, firstScreen
        // stays false and the list opens without a first screen.
        PostBrowserIndex::Rows rows;
        for (const WorkspaceRecord& record : m_workspace.firstLook()) {
            if (keepsCandidate(m_state, record) && matches(m_state.filter, record, m_state.platform, QString())) {
                rows.records.append(record);
                rows.ids.append(record.id());
            }
        }
        firstScreen = !rows.records.isEmpty();
        m_postList->setRows(m_state, std::move(rows));
    } else if (!opening) {
        PostBrowserIndex::Rows rows = m_index.rows(m_workspace, m_state, m_listed);
        // The rows dropped here were of a listing made stale: the one made again is whole.
        if (prepareSearch())
            rows = m_index.rows(m_workspace, m_state, m_listed);
        m_postList->setRows(m_state, std::move(rows));
        shown = current();
        const std::optional<WorkspaceRecord>& edited = m_drafts.postBeingEdited();
        if (edited)
            highlighted = edited->id();
        else if (shown)
            highlighted = shown->id();
    }

    const int margin = m_expanded ? 0 : 1;
    m_readerLayout->setContentsMargins(36 * margin, 26 * margin, 36 * margin, 26 * margin);
    m_headingRow->setVisible(!m_expanded);
    m_tabRow->setVisible(!m_expanded);
    m_tabs->setVisible(!m_expanded);
    m_newPiece->setVisible(newPieceKind(m_state.type).has_value());
    if (m_state.type)
        m_newPiece->setText(newPieceTitle(*m_state.type));
    m_postList->setVisible(!m_expanded);
    m_rule->setVisible(!m_expanded);
    // What is hidden is not updated; leaving the full-window preview refreshes again and brings it
    // up to date.
    if (!m_expanded) {
        showHeading(*project);
        showTabs(!opening);
        if (opening)
            m_postList->showOpening(m_state, firstScreen);
        else
            m_postList->show(m_state, highlighted, m_seenEdited);
    }
    // While the workspace opens, shown is empty and would put up the pane for no matching drafts.
    if (!opening)
        showPane(shown);
}

void PostBrowser::showHeading(const WorkspaceRecord& project)
{
    const bool plain = m_state.library;
    m_heading->setTitle(plain ? QStringLiteral("Library") : project.title());
    m_editProject->setVisible(!plain);
    m_markHolder->setVisible(!plain);
    if (!plain) {
        // Made again only for another project, a changed one or another theme.
        const StudioPalette palette = studioPaletteOf(this);
        if (m_mark && m_markProject == project && m_markTheme == palette.theme)
            return;
        delete m_mark;
        m_mark = new ProjectMark(project, 17, palette);
        m_mark->setObjectName(QStringLiteral("library.projectMark"));
        m_markHolder->layout()->addWidget(m_mark);
        m_markProject = project;
        m_markTheme = palette.theme;
    }
}

void PostBrowser::showTabs(bool counted)
{
    // Uncounted tabs keep no counts, so the first counts set them again.
    QList<int> counts;
    // One count per type in the order of allDraftTypes, then the total. The tabs look a count up
    // by the number of the type, which must therefore equal its place in that list; the total is
    // found at allDraftTypes.size().
    if (counted) {
        for (WorkspaceDraftType type : allDraftTypes)
            counts << count(type);
        counts << count(std::nullopt);
    }
    if (!m_tabsSet || counts != m_counts) {
        m_tabsSet = true;
        // Stored before setTabs, as the count function given to it reads m_counts whenever it is
        // called.
        m_counts = counts;
        QVariantList tabs;
        for (WorkspaceDraftType type : allDraftTypes)
            tabs << tabValue(type);
        tabs << QVariant();
        m_tabs->setTabs(
            tabs,
            [](const QVariant& value) {
                const std::optional<WorkspaceDraftType> type = tabType(value);
                return type ? displayLabel(*type) + QLatin1Char('s') : QStringLiteral("All drafts");
            },
            counted ? StudioTabs::Count([this](const QVariant& value) {
                const std::optional<WorkspaceDraftType> type = tabType(value);
                return m_counts.value(type ? int(*type) : int(allDraftTypes.size()));
            })
                    : StudioTabs::Count());
    }
    m_tabs->setSelection(tabValue(m_state.type));
}

// Fills the pane when no factory is set for it. showPane later finds the title by its object name
// among the direct children, so the label has to keep both that name and this parent.
QWidget* PostBrowser::placeholder(const WorkspaceRecord& record, QWidget* parent) const
{
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("library.placeholder"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(28, 20, 28, 20);
    auto* title = new QLabel(record.title(), view);
    title->setObjectName(QStringLiteral("library.placeholder.title"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(QuillmereTypography::titleFont(26));
    layout->addWidget(title);
    layout->addStretch(1);
    return view;
}

// Chooses one pane: the editor for a post being edited, even one the listing does not have; the
// empty pane when nothing is listed; otherwise the long-form view or the post preview, by the
// record's kind.
void PostBrowser::showPane(const std::optional<WorkspaceRecord>& shown)
{
    const std::optional<WorkspaceRecord>& edited = m_drafts.postBeingEdited();
    Pane pane = Pane::preview;
    std::optional<WorkspaceRecord> record = shown;
    if (edited) {
        pane = Pane::editor;
        record = edited;
    } else if (!shown) {
        pane = Pane::empty;
    } else if (isLongFormKind(shown->kind)) {
        pane = Pane::longForm;
    }
    const QString id = record ? record->id() : QString();
    // Only the empty pane differs by expansion, as it has an exit button then. The suffix changes
    // its id when the preview is toggled, so it is built again, while the other panes keep their
    // widget.
    const bool expandedEmpty = pane == Pane::empty && m_expanded;
    const QString paneID = id + (expandedEmpty ? QStringLiteral("/expanded") : QString());
    // A refresh that ends at the same record keeps the widget, so what an editor or a preview
    // holds survives it.
    if (pane == m_pane && paneID == m_paneID && m_paneWidget) {
        // The placeholder follows a renamed record; the real views follow the workspace themselves.
        if (auto* title = m_paneWidget->findChild<QLabel*>(QStringLiteral("library.placeholder.title"), Qt::FindDirectChildrenOnly); title && record)
            title->setText(record->title());
        return;
    }
    // The pane shown may be the one whose own button asked for this change: it goes once that
    // button's handler returned.
    if (m_paneWidget) {
        m_paneWidget->hide();
        // Taken out of the parent and its layout now, although deleted later, so the new pane has
        // the space to itself.
        m_paneWidget->setParent(nullptr);
        m_paneWidget->deleteLater();
    }
    m_pane = pane;
    m_paneID = paneID;
    QWidget* widget = nullptr;
    switch (pane) {
    case Pane::editor:
        widget = m_editorFactory ? m_editorFactory(*record, m_right) : placeholder(*record, m_right);
        break;
    case Pane::longForm:
        widget = m_longFormFactory ? m_longFormFactory(*record, m_right) : placeholder(*record, m_right);
        break;
    case Pane::preview:
        widget = m_previewFactory ? m_previewFactory(*record, m_right) : placeholder(*record, m_right);
        break;
    case Pane::empty:
    case Pane::none: {
        widget = unavailableView(QStringLiteral("doc.text"), QStringLiteral("No matching drafts"), QStringLiteral("library.noMatches"));
        if (m_expanded) {
            // The heading, the tabs and the list are hidden, and there is no preview with a
            // toggle, so the empty pane brings its own way back.
            auto* exit = new StudioButton(QStringLiteral("Exit full-window preview"));
            exit->setObjectName(QStringLiteral("library.exitPreview"));
            exit->setShortcut(QKeySequence(Qt::Key_Escape));
            connect(exit, &QPushButton::clicked, this, [this] { m_drafts.setPreviewExpanded(!m_drafts.previewExpanded()); });
            static_cast<QVBoxLayout*>(widget->layout())->addWidget(exit, 0, Qt::AlignHCenter);
        }
        static_cast<QVBoxLayout*>(widget->layout())->addStretch(1);
        break;
    }
    }
    m_paneWidget = widget;
    m_right->layout()->addWidget(widget);
}

void PostBrowser::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followPageChanges();
    // Read before refresh, which clears m_leftPage. A page shown for the first time or come back
    // to may take the search focus; one merely hidden and shown again in place does not.
    const bool fresh = !m_shownOnce || m_leftPage;
    refresh();
    if (fresh) {
        m_shownOnce = true;
        requestSearchFocus();
    }
}

// Climbs to the nearest QStackedWidget and connects to it once; page ends as the direct child of
// that stack which contains the browser. With no such stack among the parents the flag stays
// unset, and the next show looks again.
void PostBrowser::followPageChanges()
{
    if (m_followsPages)
        return;
    for (QWidget* page = this; page && page->parentWidget(); page = page->parentWidget()) {
        auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
        if (!stack)
            continue;
        m_followsPages = true;
        const QPointer<QWidget> own(page);
        connect(stack, &QStackedWidget::currentChanged, this, [this, stack, own](int index) {
            // Leaving is only marked here: the refresh at the next show starts the browser afresh
            // and clears the mark.
            if (stack->widget(index) != own)
                m_leftPage = true;
        });
        return;
    }
}

} // namespace quillmere::library
