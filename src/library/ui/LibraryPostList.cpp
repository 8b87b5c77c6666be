/*
 * Draws the drafts list with its search, filter, platform, sort and bookmark controls. What the
 * writer does goes to the Actions callbacks or, for bookmarking and trashing a record, to the
 * workspace. The owner answers with a new PostBrowserState: setRows() brings the rows into the
 * model, then show() sets the controls, the highlight and the empty message, in that order because
 * show() counts the rows. showOpening() stands in until the records arrive. m_updating is true
 * while these calls set the controls, so values set by code are not reported back as the writer's
 * choices.
 */
#include "library/ui/LibraryPostList.h"

#include "design/controls/StudioChoiceSupport.h"
#include "model/XThreadText.h"
#include "pages/Navigator.h"
#include "base/Error.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioIconButton.h"
#include "design/controls/StudioRowActions.h"
#include "design/controls/StudioRowKeys.h"
#include "design/controls/StudioSearchField.h"
#include "design/controls/UniformRowListView.h"
#include "design/theme/PlatformMark.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPalette.h"
#include "library/ui/LibraryListModel.h"
#include "library/ui/LibraryRowDelegate.h"
#include "model/PlatformName.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmere::library {

namespace {

// No platform becomes a null QVariant, the value the picker lists first as "All platforms".
QVariant platformOption(const std::optional<QString>& key) { return key ? QVariant(*key) : QVariant(); }

// Compares what decides which rows are listed and in what order; setRows() uses it to tell whether
// an old scroll offset still fits.
bool sameQuery(const PostBrowserState& a, const PostBrowserState& b)
{
    return a.type == b.type && a.filter == b.filter && a.platform == b.platform && a.search == b.search
        && a.bookmarkedOnly == b.bookmarkedOnly && a.draftSort == b.draftSort;
}

} // namespace

LibraryPostList::LibraryPostList(Navigator& navigator, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("library.postList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 16, 0, 0);
    layout->setSpacing(8);

    m_search = new StudioSearchField(QStringLiteral("Search drafts"));
    m_search->setObjectName(QStringLiteral("library.search"));
    connect(m_search, &StudioSearchField::textChanged, this, [this](const QString& text) {
        // showControls() also sets this text; without the check that would come back as a search
        // by the writer.
        if (!m_updating)
            m_actions.search(text);
    });
    layout->addWidget(m_search);

    m_filter = new StudioFilterMenu(QStringLiteral("Filter drafts"), menuLabel(PostBrowserFilter::all));
    m_filter->setObjectName(QStringLiteral("library.filter"));
    layout->addWidget(m_filter, 0, Qt::AlignLeft);

    m_toolbar = new QWidget;
    auto* toolbar = new QHBoxLayout(m_toolbar);
    toolbar->setContentsMargins(0, 0, 0, 3);
    toolbar->setSpacing(8);
    m_sort = new StudioFilterMenu(QStringLiteral("Sort drafts"), QStringLiteral("Sort"));
    m_sort->setObjectName(QStringLiteral("library.sort"));
    auto* orders = new QActionGroup(m_sort);
    for (DraftSort sort : allDraftSorts) {
        QAction* action = m_sort->choices()->addAction(rawValue(sort));
        action->setCheckable(true);
        // showControls() reads this number back to tick the current order.
        action->setData(int(sort));
        orders->addAction(action);
        connect(action, &QAction::triggered, this, [this, sort] { m_actions.sort(sort); });
    }
    toolbar->addWidget(m_sort);
    m_bookmarks = new StudioIconButton(QStringLiteral("bookmark"), 30, QStringLiteral("Show bookmarked only"));
    m_bookmarks->setObjectName(QStringLiteral("posts.bookmarkedOnly"));
    m_bookmarks->setCheckable(true);
    // setChecked() does not emit clicked, so showControls() can set the button without this
    // running.
    connect(m_bookmarks, &QPushButton::clicked, this, [this] { m_actions.toggleBookmarkedOnly(); });
    toolbar->addWidget(m_bookmarks);
    toolbar->addStretch(1);
    layout->addWidget(m_toolbar);

    m_empty = new QLabel;
    m_empty->setObjectName(QStringLiteral("library.empty"));
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setContentsMargins(10, 10, 10, 10);
    m_empty->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_empty);

    m_model = new LibraryListModel(this);
    // Every row has the delegate's one height.
    m_view = new UniformRowListView;
    m_view->setObjectName(QStringLiteral("library.list"));
    m_view->setAccessibleName(QStringLiteral("Drafts"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new LibraryRowDelegate(m_view));
    // The highlighted row is the model's own role, set by show(), so the view keeps no selection
    // beside it.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setMouseTracking(true);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->viewport()->setAutoFillBackground(false);
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.data(LibraryListModel::idRole).toString()); });
    m_view->installEventFilter(this);
    // Enter opens the highlighted row; the menu key or Shift+F10 opens its menu.
    StudioRowKeys::install(m_view, [this](const QModelIndex& index) {
        choose(index.data(LibraryListModel::idRole).toString());
    });
    // A screen reader reaches each row's menu actions on the row itself.
    StudioRowActions::install(m_view, [this](const QModelIndex& index) { return actionsFor(m_model->record(index.row())); });
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_view->indexAt(at);
        if (!index.isValid())
            return;
        QMenu* menu = menuFor(m_model->record(index.row()), this);
        // popup() returns at once, so the menu outlives this call and deletes itself when closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_view->viewport()->mapToGlobal(at));
    });
    layout->addWidget(m_view, 1);
}

// Runs a workspace change from a menu action and turns a thrown exception into the workspace's
// error message, since exceptions must not travel through Qt's event handling.
void LibraryPostList::run(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const std::exception& error) {
        m_navigator.workspace().setError(errorDescription(error));
    }
}

// One list serves both the context menu and the row's screen reader actions, so the two offer the
// same. Each callback holds a copy of the record, because the reference may point into the model,
// whose rows can change while the menu is open.
QList<StudioRowAction> LibraryPostList::actionsFor(const WorkspaceRecord& record)
{
    QList<StudioRowAction> actions{
        {QStringLiteral("Edit\u2026"), QStringLiteral("pencil"), !isOnItsWayOut(record.scheduleState()),
            [this, record] { m_actions.edit(record); }},
        {QStringLiteral("Copy text"), QStringLiteral("doc.on.doc"), true,
            [record] {
                QClipboard* clipboard = QGuiApplication::clipboard();
                clipboard->clear();
                clipboard->setText(XThreadText::readable(record.body()));
            }},
    };
    // Read once for title, icon and callback, so the action does what its title says even if the
    // record changes while the menu is open.
    const bool bookmarked = record.isBookmarked();
    actions.append({bookmarked ? QStringLiteral("Remove bookmark") : QStringLiteral("Bookmark"),
        bookmarked ? QStringLiteral("bookmark.slash") : QStringLiteral("bookmark"), true,
        [this, record, bookmarked] { run([&] { m_navigator.workspace().setBookmarked(record, !bookmarked); }); }});
    if (!isLongFormKind(record.kind)) {
        actions.append({record.kind == RecordKind::idea ? QStringLiteral("Skip idea") : QStringLiteral("Move to Trash"),
            QStringLiteral("trash"), true, [this, record] { run([&] { m_navigator.workspace().trashLibraryItem(record); }); }});
    }
    return actions;
}

QMenu* LibraryPostList::menuFor(const WorkspaceRecord& record, QWidget* parent)
{
    return StudioRowActions::menu(actionsFor(record), parent, studioPaletteOf(this).ink());
}

void LibraryPostList::rebuildFilterMenu(const PostBrowserState& state)
{
    // Built again only when its entries change, so a reload leaves an open menu alone.
    const auto shape = std::make_tuple(state.library, state.type, state.filter);
    // The filter is part of the shape, so a new choice also rebuilds the menu, moving the tick and
    // the button's value below. An empty menu is built whatever shape is remembered.
    if (m_filterShape == shape && !m_filter->choices()->isEmpty())
        return;
    m_filterShape = shape;
    QMenu* menu = m_filter->choices();
    menu->clear();
    const QColor color = studioPaletteOf(this).ink();
    for (PostBrowserFilter filter : statuses(state.library, state.type)) {
        QAction* action = menu->addAction(studioMenuText(menuLabel(filter)));
        if (filter == state.filter)
            action->setIcon(StudioIcons::icon(QStringLiteral("checkmark"), color));
        connect(action, &QAction::triggered, this, [this, filter] { m_actions.filter(filter); });
    }
    // Ideas are offered apart from the statuses, and only while no draft type is chosen outside
    // the library listing.
    if (!state.library && !state.type) {
        menu->addSeparator();
        QAction* ideas = menu->addAction(StudioIcons::icon(QStringLiteral("lightbulb"), color), rawValue(PostBrowserFilter::ideas));
        connect(ideas, &QAction::triggered, this, [this] { m_actions.filter(PostBrowserFilter::ideas); });
    }
    m_filter->setValue(menuLabel(state.filter));
}

// The picker is shown unless ideas are listed or a type other than post is chosen. The option list
// doubles as the test for rebuilding: hidden gives an empty list, the post type gives "All
// platforms" and the social platforms, and no type adds two more, so a switch between these cases
// differs from m_platformOptions.
void LibraryPostList::rebuildPlatformPicker(const PostBrowserState& state)
{
    const bool shown = state.filter != PostBrowserFilter::ideas && (!state.type || state.type == WorkspaceDraftType::post);
    QVariantList options;
    if (shown) {
        options = {QVariant()};
        for (SocialPlatform platform : allSocialPlatforms)
            options << rawValue(platform);
        if (!state.type)
            options << QStringLiteral("substack") << QStringLiteral("youtube");
    }
    if (options != m_platformOptions) {
        delete m_platform;
        m_platform = nullptr;
        m_platformOptions = options;
        if (shown) {
            m_platform = new StudioChoicePicker(
                QStringLiteral("Filter by platform"), options,
                [](const QVariant& value) { return value.isNull() ? QStringLiteral("All platforms") : platformName(value.toString()); },
                [](const QVariant& value) -> std::optional<StudioImage> {
                    return value.isNull() ? std::nullopt : PlatformMark::image(value.toString());
                });
            m_platform->setObjectName(QStringLiteral("library.platform"));
            connect(m_platform, &StudioChoicePicker::selectionChanged, this, [this](const QVariant& value) {
                if (!m_updating)
                    m_actions.platform(value.isNull() ? std::nullopt : std::optional<QString>(value.toString()));
            });
            // Index 0 puts it left of the sort button, which was added first when the toolbar was
            // made.
            static_cast<QHBoxLayout*>(m_toolbar->layout())->insertWidget(0, m_platform);
            // Made after the other controls, it still comes where it shows: after the filter, before the sort.
            if (auto* button = m_platform->findChild<QAbstractButton*>()) {
                QWidget::setTabOrder(m_filter, button);
                QWidget::setTabOrder(button, m_sort);
            }
        }
    }
    if (m_platform)
        m_platform->setSelection(platformOption(state.platform));
}

void LibraryPostList::setRows(const PostBrowserState& state, PostBrowserIndex::Rows rows)
{
    m_updating = true;
    if (rows.whole) {
        // A reload of the same listing keeps the reader's place even when the rows were put in afresh.
        const bool sameList = m_rowsState && sameQuery(state, *m_rowsState);
        // Read before the rows go in, since a reset may lose the offset. With the same query an
        // offset of 480 is put back after a reset; a new search term makes sameList false, and so
        // does the first fill, which has no earlier state to compare.
        const int scrolled = m_view->verticalScrollBar()->value();
        const bool reset = m_model->setRecords(std::move(rows.records), std::move(rows.ids));
        if (reset && sameList)
            m_view->verticalScrollBar()->setValue(scrolled);
    } else {
        m_model->applyChanges(rows.changes);
    }
    m_rowsState = state;
    m_updating = false;
}

void LibraryPostList::show(const PostBrowserState& state, const std::optional<QString>& highlighted,
    const std::optional<QString>& editedID)
{
    m_updating = true;
    showControls(state, editedID);
    // A timer still running would put the opening message in place of the rows when it fires.
    if (m_opening)
        m_opening->stop();
    // Needs the new rows in place: the model repaints the old and new highlighted rows by looking
    // up their ids.
    m_model->setHighlighted(highlighted);

    const bool empty = m_model->rowCount() == 0;
    m_empty->setVisible(empty);
    m_view->setVisible(!empty);
    if (empty) {
        // A search wins over the bookmark filter: with both set and no rows, the text is "No
        // matches."
        m_empty->setText(!state.search.isEmpty() ? QStringLiteral("No matches.")
                             : state.bookmarkedOnly ? QStringLiteral("No bookmarks yet.")
                                                    : QStringLiteral("Nothing here yet."));
    }
    m_updating = false;
}

// Brings the controls into line with the state. Callers set m_updating first, because setting the
// search text or the platform can signal a change.
void LibraryPostList::showControls(const PostBrowserState& state, const std::optional<QString>& editedID)
{
    m_state = state;
    m_editedID = editedID;
    // Text the writer just typed comes back unchanged and is left alone, so the cursor stays put.
    if (m_search->text() != state.search)
        m_search->setText(state.search);
    m_search->field()->setPlaceholderText(state.filter == PostBrowserFilter::ideas ? QStringLiteral("Search ideas")
                                                                                  : QStringLiteral("Search drafts"));
    rebuildFilterMenu(state);
    rebuildPlatformPicker(state);
    for (QAction* action : m_sort->choices()->actions())
        action->setChecked(action->data().toInt() == int(state.draftSort));
    // Qt tells assistive technology of every set text, changed or not: only a changed one is set.
    if (const QString sort = rawValue(state.draftSort); m_sort->accessibleDescription() != sort)
        m_sort->setAccessibleDescription(sort);

    const QString bookmarkTitle = state.bookmarkedOnly ? QStringLiteral("Show all drafts") : QStringLiteral("Show bookmarked only");
    m_bookmarks->setSymbol(state.bookmarkedOnly ? QStringLiteral("bookmark.fill") : QStringLiteral("bookmark"));
    // A click has already toggled the button by itself; this sets it to what the state says.
    m_bookmarks->setChecked(state.bookmarkedOnly);
    if (m_bookmarks->toolTip() != bookmarkTitle)
        m_bookmarks->setToolTip(bookmarkTitle);
    if (m_bookmarks->accessibleName() != bookmarkTitle)
        m_bookmarks->setAccessibleName(bookmarkTitle);
}

void LibraryPostList::showOpening(const PostBrowserState& state, bool firstScreen)
{
    m_updating = true;
    showControls(state, std::nullopt);
    m_updating = false;
    // The list stands laid out as it will be filled: with the first screen, which stays until the
    // records come, or empty, with a word should that take long.
    m_empty->setVisible(false);
    m_view->setVisible(true);
    if (firstScreen) {
        if (m_opening)
            m_opening->stop();
        return;
    }
    if (!m_opening) {
        m_opening = new QTimer(this);
        m_opening->setSingleShot(true);
        // A workspace that opens within 300 milliseconds shows no message at all.
        m_opening->setInterval(300);
        connect(m_opening, &QTimer::timeout, m_empty, [this] {
            m_empty->setText(QStringLiteral("Opening the workspace…"));
            m_empty->setVisible(true);
            m_view->setVisible(false);
        });
    }
    m_opening->start();
}

// Clicks, Enter and the arrow keys all end here. It only reports the choice; the highlight moves
// when the owner calls show().
void LibraryPostList::choose(const QString& id)
{
    // The post in the inline editor stays where it is.
    if (m_editedID && *m_editedID == id)
        return;
    m_actions.select(id);
}

// Up and Down move from the highlighted row rather than the view's current row, and are swallowed
// even when nothing moves, so the view does not act on them as well.
bool LibraryPostList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_view || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down)
        return QWidget::eventFilter(watched, event);
    const int rows = m_model->rowCount();
    if (rows == 0)
        return true;
    int row = -1;
    // Without a highlight the loop does not run, and an id that is not listed is not found; both
    // leave row at -1.
    for (int at = 0; at < rows && m_model->highlighted(); ++at) {
        if (m_model->index(at).data(LibraryListModel::idRole).toString() == *m_model->highlighted()) {
            row = at;
            break;
        }
    }
    // With 5 rows and row 4 highlighted, Down gives 5, bounded back to 4, so nothing happens
    // below. With row at -1 either key goes to row 0.
    const int next = row < 0 ? 0 : qBound(0, row + (key == Qt::Key_Down ? 1 : -1), rows - 1);
    if (next != row) {
        const QModelIndex index = m_model->index(next);
        // The view moves first, while the index is sure to be valid: choose() may lead the owner
        // to replace the rows.
        m_view->scrollTo(index);
        m_view->setCurrentIndex(index);
        choose(index.data(LibraryListModel::idRole).toString());
    }
    return true;
}

void LibraryPostList::focusSearch() { m_search->field()->setFocus(Qt::OtherFocusReason); }

} // namespace quillmere::library
