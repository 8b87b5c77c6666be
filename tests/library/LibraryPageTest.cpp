// The library pages offscreen over a real workspace: the drafts browser's controls, its selection
// across reloads, context menus, the reader pane, the Trash page, and pictures of each theme.
#include "support/QtWaits.h"
#include "TestNavigator.h"

#include "design/controls/PageHeading.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioFilterMenu.h"
#include "design/controls/StudioIconButton.h"
#include "design/controls/StudioLinks.h"
#include "design/controls/StudioSearchField.h"
#include "design/controls/StudioTabButton.h"
#include "design/controls/StudioTabs.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "app/AppServices.h"
#include "app/ui/WindowBanners.h"
#include "design/controls/StatusGlass.h"
#include "design/controls/StudioButton.h"
#include "companion/CompanionStatus.h"
#include "library/LibraryRoutes.h"
#include "library/PostBrowserIndex.h"
#include "library/RevisionRuns.h"
#include "library/ui/BookmarkButton.h"
#include "library/ui/LibraryListModel.h"
#include "library/ui/DraftsBrowserPages.h"
#include "library/ui/LibraryPostList.h"
#include "library/ui/LibraryRowDelegate.h"
#include "library/ui/LongFormPreview.h"
#include "editors/ui/PostInlineEditor.h"
#include "library/ui/PostBrowser.h"
#include "library/ui/PostPreview.h"
#include "library/ui/PublishedLink.h"
#include "library/ui/RevisionRequestSection.h"
#include "library/ui/TrashCardDelegate.h"
#include "library/ui/TrashPage.h"
#include "model/XThreadText.h"
#include "platform/preferences/Preferences.h"
#include "publishing/PublicationRoutes.h"
#include "scheduling/ScheduleRoutes.h"
#include "support/MenuClicks.h"
#include "support/WorkspaceFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QStackedWidget>
#include <QThreadPool>
#include <QSignalSpy>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <memory>
#include <random>

namespace quillmere::library {
namespace {

QAction* action(QMenu* menu, const QString& text)
{
    for (QAction* candidate : menu->actions()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// A paint device that keeps the text drawn on it, so a painted card can be read.
class TextRecorder final : public QPaintEngine {
public:
    QStringList texts;
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    Type type() const override { return QPaintEngine::User; }
};

class TextDevice final : public QPaintDevice {
public:
    mutable TextRecorder engine;
    QPaintEngine* paintEngine() const override { return &engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return 1200;
        case PdmHeight:
            return 800;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }
};

QStringList texts(QMenu* menu)
{
    QStringList result;
    for (QAction* candidate : menu->actions())
        result << (candidate->isSeparator() ? QStringLiteral("-") : candidate->text());
    return result;
}

class LibraryPageTest : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        // The user's own preferences stay untouched; each test starts with none.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.file(QStringLiteral("preferences")));
        QSettings(QStringLiteral("Dunmarrow"), QStringLiteral("Quillmere")).clear();
        projectID = add(QStringLiteral("project"), {{"name", "Field notes"}}).id();
        workspace->selectProject(projectID);
        navigator = std::make_unique<test::TestNavigator>(*workspace);
    }
    void TearDown() override
    {
        pages.clear();
        navigator.reset();
    }

    // A page of the browser, shown at a fixed size in front of the others.
    template <typename Page>
    Page* show()
    {
        auto* page = new Page(*navigator);
        pages.emplace_back(page);
        studioAppearance(page, StudioPalette{StudioTheme::paper});
        page->resize(1100, 760);
        bringForward(page);
        return page;
    }
    // Shows `page` alone, as the window shows one page at a time: the offscreen platform cannot
    // raise one window over another, so the pages behind are hidden instead.
    void bringForward(QWidget* page)
    {
        for (const std::unique_ptr<QWidget>& other : pages) {
            if (other.get() != page)
                other->hide();
        }
        page->show();
        page->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page));
    }
    PostBrowser* browser() { return show<WorkspaceHomePage>()->browser(); }

    WorkspaceRecord post(const QString& title, QJsonObject fields = {})
    {
        fields.insert(QStringLiteral("title"), title);
        if (!fields.contains(QStringLiteral("content")))
            fields.insert(QStringLiteral("content"), QString(title + QStringLiteral(" text")));
        if (!fields.contains(QStringLiteral("platform")))
            fields.insert(QStringLiteral("platform"), QStringLiteral("x"));
        return put(QStringLiteral("draft"), fields, projectID);
    }
    static QStringList listed(PostBrowser* browser)
    {
        QStringList titles;
        for (const WorkspaceRecord& record : browser->postList()->model()->records())
            titles << record.title();
        return titles;
    }
    static QRect rowRect(PostBrowser* browser, int row)
    {
        QListView* view = browser->postList()->view();
        return view->visualRect(browser->postList()->model()->index(row));
    }
    void clickRow(PostBrowser* browser, int row)
    {
        // The writer brings the page's window in front first, as with a click on its frame.
        bringForward(browser->window());
        ASSERT_TRUE(test::clickOn(browser->postList()->view()->viewport(), Qt::LeftButton, {}, rowRect(browser, row).center()));
    }

    std::unique_ptr<test::TestNavigator> navigator;
    std::vector<std::unique_ptr<QWidget>> pages;
};

TEST_F(LibraryPageTest, ControlsFilterSearchAndSort)
{
    post(QStringLiteral("Item 10"), {{"updatedAt", "2026-01-03T00:00:00.000Z"}});
    post(QStringLiteral("item 9"), {{"updatedAt", "2026-01-01T00:00:00.000Z"}, {"platform", "linkedin"}});
    post(QStringLiteral("Apple"), {{"updatedAt", "2026-01-02T00:00:00.000Z"}, {"schedule", QJsonObject{{"status", "ready"}}}});
    put(QStringLiteral("newsletter"), {{"title", "Letter"}, {"state", "draft"}, {"updatedAt", "2025-12-01T00:00:00.000Z"}}, projectID);
    PostBrowser* page = browser();
    LibraryPostList* list = page->postList();
    EXPECT_EQ(listed(page), (QStringList{"Item 10", "Apple", "item 9", "Letter"}));

    // Typing searches, case-folded; clearing lists everything again.
    ASSERT_TRUE(test::typeInto(list->searchField()->field(), QStringLiteral("ITEM")));
    EXPECT_EQ(listed(page), (QStringList{"Item 10", "item 9"}));
    ASSERT_TRUE(test::typeInto(list->searchField()->field(), QStringLiteral(" nothing")));
    EXPECT_TRUE(list->view()->isHidden());
    EXPECT_EQ(list->emptyMessage()->text(), QStringLiteral("No matches."));
    list->searchField()->field()->clear();
    EXPECT_EQ(listed(page).size(), 4);

    // The filter menu of the Workspace page, then "Ready to schedule".
    EXPECT_EQ(texts(list->filterMenu()->choices()),
        (QStringList{"All statuses", "Draft", "Ready to schedule", "-", "Post ideas"}));
    ASSERT_TRUE(test::clickMenuItem(list->filterMenu(), QStringLiteral("Ready to schedule")));
    EXPECT_EQ(listed(page), (QStringList{"Apple", "Letter"}));
    EXPECT_EQ(list->filterMenu()->value(), QStringLiteral("Ready to schedule"));

    // "Post ideas" hides the platform filter and changes the prompt.
    ASSERT_TRUE(test::clickMenuItem(list->filterMenu(), QStringLiteral("All statuses")));
    ASSERT_NE(list->platformPicker(), nullptr);
    list->platformPicker()->pick(QStringLiteral("linkedin"));
    EXPECT_EQ(listed(page), QStringList{"item 9"});
    ASSERT_TRUE(test::clickMenuItem(list->filterMenu(), QStringLiteral("Post ideas")));
    EXPECT_EQ(list->platformPicker(), nullptr);
    EXPECT_EQ(list->searchField()->field()->placeholderText(), QStringLiteral("Search ideas"));
    ASSERT_TRUE(test::clickMenuItem(list->filterMenu(), QStringLiteral("Draft")));
    EXPECT_EQ(page->state().platform, std::nullopt);

    // The sort order is kept for this computer and seen by the other page.
    ASSERT_TRUE(test::clickMenuItem(list->sortMenu(), QStringLiteral("Title A\u2013Z")));
    EXPECT_EQ(listed(page), (QStringList{"Apple", "item 9", "Item 10", "Letter"}));
    EXPECT_EQ(Preferences().get(Preferences::Key::draftSort).toString(), QStringLiteral("Title A\u2013Z"));
    PostBrowser* library = show<LibraryPage>()->browser();
    EXPECT_EQ(library->state().draftSort, DraftSort::title);
    EXPECT_EQ(texts(library->postList()->filterMenu()->choices()), (QStringList{"All statuses", "Draft"}));
    EXPECT_EQ(library->heading()->titleLabel()->text(), QStringLiteral("Library"));

    // The bookmarked-only toggle clears the selection and says when nothing is bookmarked.
    clickRow(page, 1);
    ASSERT_TRUE(page->state().selection);
    ASSERT_TRUE(test::clickOn(list->bookmarkToggle()));
    EXPECT_FALSE(page->state().selection);
    EXPECT_EQ(list->emptyMessage()->text(), QStringLiteral("No bookmarks yet."));
    EXPECT_EQ(list->bookmarkToggle()->toolTip(), QStringLiteral("Show all drafts"));
}

TEST_F(LibraryPageTest, SelectionScrollAndPressSurviveReloads)
{
    for (int i = 0; i < 120; ++i)
        post(QStringLiteral("Post %1").arg(i, 3, 10, QLatin1Char('0')),
            {{"updatedAt", QStringLiteral("2026-01-01T00:%1:00.000Z").arg(i / 60 * 0 + i % 60, 2, 10, QLatin1Char('0'))},
                {"id", QStringLiteral("id-%1").arg(i, 3, 10, QLatin1Char('0'))}});
    PostBrowser* page = browser();
    LibraryPostList* list = page->postList();
    QScrollBar* bar = list->view()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    const QModelIndex target = list->view()->indexAt(QPoint(20, 40));
    const QString id = target.data(LibraryListModel::idRole).toString();
    ASSERT_TRUE(test::clickOn(list->view()->viewport(), Qt::LeftButton, {}, QPoint(20, 40)));
    ASSERT_EQ(page->state().selection, id);
    ASSERT_EQ(page->current()->id(), id);
    QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);

    // Another record changes: rows move, nothing is rebuilt, the place is kept.
    WorkspaceRecord other = stored(QStringLiteral("id-119"));
    other.setText(QStringLiteral("title"), QStringLiteral("Renamed"));
    other.setText(QStringLiteral("updatedAt"), QStringLiteral("2020-01-01T00:00:00.000Z"));
    putRecord(other);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(page->current()->id(), id);
    EXPECT_EQ(list->model()->records().last().title(), QStringLiteral("Renamed"));

    // A press in progress ends as a click on the same row after a reload.
    const QPoint at = list->view()->visualRect(list->model()->index(list->model()->rowOf(QStringLiteral("id-050")))).center();
    QTest::mousePress(list->view()->viewport(), Qt::LeftButton, {}, at);
    other.setText(QStringLiteral("title"), QStringLiteral("Renamed again"));
    putRecord(other);
    QTest::mouseRelease(list->view()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(page->state().selection, QStringLiteral("id-050"));

    // Moved to Trash, the first row shows; restored, it shows again without a click.
    const QPoint row = list->view()->visualRect(list->model()->index(list->model()->rowOf(QStringLiteral("id-050")))).center();
    ASSERT_TRUE(test::clickContextMenuItem(list->view()->viewport(), row, QStringLiteral("Move to Trash")));
    EXPECT_NE(page->current()->id(), QStringLiteral("id-050"));
    EXPECT_EQ(page->state().selection, QStringLiteral("id-050"));
    workspace->restoreLibraryItem(stored(QStringLiteral("id-050")));
    EXPECT_EQ(page->current()->id(), QStringLiteral("id-050"));
    EXPECT_EQ(resets.count(), 0);
}

// The list takes in each write by the records it touched: after every kind of write, the workspace's
// own and another process's, its rows are the ones a fresh listing gives, in the same order, for
// the order by update and the order by title under a search.
class LibraryListFollowTest : public LibraryPageTest {
protected:
    void checkWrites(bool byTitle);
    // The stored record `id` with `field` set to `value`, not yet written.
    WorkspaceRecord storedWith(const QString& id, const char* field, const QJsonValue& value) const
    {
        WorkspaceRecord record = stored(id);
        record.fields.insert(QLatin1String(field), value);
        return record;
    }
};

TEST_F(LibraryListFollowTest, ByUpdate) { checkWrites(false); }
TEST_F(LibraryListFollowTest, ByTitleWhileSearching) { checkWrites(true); }

void LibraryListFollowTest::checkWrites(bool byTitle)
{
    const QString otherProject = add(QStringLiteral("project"), {{"name", "Elsewhere"}}).id();
    workspace->selectProject(projectID);
    QList<WorkspaceRecord> drafts;
    for (int i = 0; i < 12; ++i)
        drafts << post(QStringLiteral("Draft %1").arg(i, 2, 10, QLatin1Char('0')),
            {{"updatedAt", QStringLiteral("2026-01-%1T00:00:00.000Z").arg(i + 1, 2, 10, QLatin1Char('0'))}});
    const auto edited = [&](int i, const char* field, const QJsonValue& value) {
        return storedWith(drafts.at(i).id(), field, value);
    };
    struct Write {
        const char* name;
        std::function<void()> run;
    };
    const Write writes[] = {
        {"a new draft", [&] { post(QStringLiteral("Draft new")); }},
        {"a save moves a draft to the top", [&] { workspace->save(edited(3, "content", QStringLiteral("Edited words"))); }},
        {"a rename moves it by title", [&] { putRecord(edited(5, "title", QStringLiteral("A draft renamed"))); }},
        {"an older update moves it down", [&] { putRecord(edited(0, "updatedAt", QStringLiteral("2025-06-01T00:00:00.000Z"))); }},
        {"the trash takes one out", [&] { workspace->trashLibraryItem(stored(drafts.at(7).id())); }},
        {"restoring puts it back", [&] { workspace->restoreLibraryItem(stored(drafts.at(7).id())); }},
        {"a posted draft leaves", [&] { putRecord(edited(8, "schedule", QJsonObject{{"status", "posted"}})); }},
        {"an idea and another project's draft stay out", [&] {
             put(QStringLiteral("idea"), {{"topic", "Draft idea"}, {"text", "t"}, {"status", "draft"}}, projectID);
             put(QStringLiteral("draft"), {{"title", "Draft elsewhere"}, {"content", "c"}}, otherProject);
         }},
        {"several writes in one transaction", [&] {
             workspace->withChanges([&] {
                 putRecord(edited(1, "title", QStringLiteral("Draft 99")));
                 post(QStringLiteral("Draft in a batch"));
                 workspace->trashLibraryItem(stored(drafts.at(2).id()));
             });
         }},
        {"another process renames one", [&] {
             secondWorkspace()->put(edited(4, "title", QStringLiteral("Draft outside")));
             workspace->refreshAfterExternalWrite();
         }},
        {"another process deletes one", [&] {
             const std::unique_ptr<Workspace> other = secondWorkspace();
             other->withChanges([&] {
                 other->database()->remove(drafts.at(6).id(), drafts.at(6).kind);
                 other->reload();
             });
             workspace->refreshAfterExternalWrite();
         }},
        {"the workspace's own write after that", [&] { workspace->save(edited(9, "content", QStringLiteral("Later words"))); }},
    };
    QSettings(QStringLiteral("Dunmarrow"), QStringLiteral("Quillmere"))
        .setValue(QStringLiteral("quillmere.mac.draftSort"), rawValue(byTitle ? DraftSort::title : DraftSort::lastUpdated));
    PostBrowser* page = browser();
    if (byTitle)
        ASSERT_TRUE(test::typeInto(page->postList()->searchField()->field(), QStringLiteral("draft")));
    ASSERT_EQ(page->state().draftSort, byTitle ? DraftSort::title : DraftSort::lastUpdated);
    ASSERT_EQ(page->state().search, byTitle ? QStringLiteral("draft") : QString());
    for (const Write& write : writes) {
        SCOPED_TRACE(write.name);
        write.run();
        QCoreApplication::processEvents();
        const QList<WorkspaceRecord> fresh = PostBrowserIndex().list(*workspace, page->state());
        ASSERT_FALSE(fresh.isEmpty());
        EXPECT_EQ(page->postList()->model()->records(), fresh);
        QStringList ids;
        for (const WorkspaceRecord& record : fresh)
            ids << record.id();
        QStringList shownIDs;
        for (int row = 0; row < page->postList()->model()->rowCount(); ++row)
            shownIDs << page->postList()->model()->index(row).data(LibraryListModel::idRole).toString();
        EXPECT_EQ(shownIDs, ids);
    }
}

TEST_F(LibraryListFollowTest, ASaveMovesOneRowAndTheViewKeepsItsCurrentRow)
{
    QList<WorkspaceRecord> drafts;
    for (int i = 0; i < 5; ++i)
        drafts << post(QStringLiteral("Draft %1").arg(i),
            {{"updatedAt", QStringLiteral("2026-01-0%1T00:00:00.000Z").arg(i + 1)}});
    PostBrowser* page = browser();
    LibraryListModel* model = page->postList()->model();
    QListView* view = page->postList()->view();
    ASSERT_EQ(model->rowCount(), 5);
    // The oldest draft is the last row; the reader's current row is the one above it.
    view->setCurrentIndex(model->index(3));
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy moves(model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);

    WorkspaceRecord oldest = stored(drafts.at(0).id());
    oldest.setText(QStringLiteral("content"), QStringLiteral("Later words"));
    workspace->save(oldest);
    QCoreApplication::processEvents();
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(moves.size(), 1);
    EXPECT_GE(changes.size(), 1);
    EXPECT_EQ(model->records(), PostBrowserIndex().list(*workspace, page->state()));
    EXPECT_EQ(model->index(0).data(LibraryListModel::idRole).toString(), oldest.id());
    EXPECT_EQ(view->currentIndex().data(LibraryListModel::idRole).toString(), drafts.at(1).id());

    // Saved again where it is: the row shows the new words, nothing moves.
    oldest = stored(oldest.id());
    oldest.setText(QStringLiteral("content"), QStringLiteral("Even later words"));
    workspace->save(oldest);
    QCoreApplication::processEvents();
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(moves.size(), 1);
    EXPECT_EQ(model->record(0).body(), QStringLiteral("Even later words"));
}

// A row is painted again only when it shows something new: words the row does not show leave it
// alone, and a new title, a bookmark or a status paints it. Each write is checked in the painted list.
TEST_F(LibraryListFollowTest, ARowIsPaintedAgainOnlyWhenItShowsSomethingNew)
{
    const WorkspaceRecord draft = post(QStringLiteral("Draft one"), {{"updatedAt", "2026-01-01T00:00:00.000Z"}});
    post(QStringLiteral("Draft two"), {{"updatedAt", "2026-01-02T00:00:00.000Z"}});
    PostBrowser* page = browser();
    LibraryListModel* model = page->postList()->model();
    QListView* view = page->postList()->view();
    view->resize(300, 400);
    const auto saved = [&](const char* field, const QJsonValue& value) {
        return [this, &draft, field, value] { workspace->save(storedWith(draft.id(), field, value)); };
    };
    struct Write {
        const char* name;
        std::function<void()> run;
        bool painted;
    };
    const Write writes[] = {
        {"first words, moving it to the top", saved("content", QStringLiteral("First words")), true},
        {"more words", saved("content", QStringLiteral("More words")), false},
        {"still more words", saved("content", QStringLiteral("Still more words")), false},
        {"a new title", saved("title", QStringLiteral("Draft one, renamed")), true},
        {"words again", saved("content", QStringLiteral("Words again")), false},
        {"a bookmark", [&] { workspace->setBookmarked(stored(draft.id()), true); }, true},
        {"a schedule", saved("schedule", QJsonObject{{"status", "queued"}, {"at", "2027-01-01T09:00:00.000Z"}}), true},
    };
    for (const Write& write : writes) {
        SCOPED_TRACE(write.name);
        const QImage before = view->viewport()->grab().toImage();
        QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
        QSignalSpy moves(model, &QAbstractItemModel::rowsMoved);
        write.run();
        QCoreApplication::processEvents();
        // The view is told exactly when the list, painted afresh, looks otherwise.
        const QImage after = view->viewport()->grab().toImage();
        EXPECT_EQ(after != before, write.painted);
        EXPECT_EQ(!changes.isEmpty() || !moves.isEmpty(), write.painted);
        const int row = model->rowOf(draft.id());
        ASSERT_GE(row, 0);
        EXPECT_EQ(rowFace(model->record(row)), rowFace(stored(draft.id())));
    }
}

// The store answers the search: the first keystroke lists every match at once, with the threads
// that once prepared search texts held the whole time, and the list stays whole as the writer
// types on and as the records change under the search, here and in another program.
TEST_F(LibraryPageTest, TheFirstKeystrokeListsEveryMatchAtOnceAndTheListStaysWhole)
{
    // Many drafts: more than a search would ever work out on the spot.
    QList<WorkspaceRecord> drafts;
    workspace->withChanges([&] {
        for (int i = 0; i < 600; ++i)
            drafts << post(QStringLiteral("Note %1").arg(i), {{"content", QStringLiteral("Words of note %1").arg(i)},
                {"updatedAt", QStringLiteral("2026-01-01T00:%1:%2.000Z").arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'))}});
    });
    // The threads preparing the texts are held: one, kept busy until released.
    QThreadPool* pool = &PostBrowser::searchPreparationThreads();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore hold;
    pool->start([&hold] { hold.acquire(); });
    bool held = true;
    const auto release = [&] {
        if (std::exchange(held, false))
            hold.release();
    };
    const auto restore = qScopeGuard([&] {
        release();
        pool->waitForDone();
        pool->setMaxThreadCount(threads);
    });

    PostBrowser* page = browser();
    QLineEdit* field = page->postList()->searchField()->field();
    // Every match, from an index that works out every text it needs on the spot.
    const auto matches = [&] { return PostBrowserIndex().list(*workspace, page->state()); };
    const auto whole = [&] { return page->postList()->model()->records() == matches(); };

    ASSERT_TRUE(test::typeInto(field, QStringLiteral("7")));
    ASSERT_GE(matches().size(), 114);
    EXPECT_TRUE(whole()) << "the first keystroke lists every match";

    // The writer types on.
    ASSERT_TRUE(test::typeInto(field, QStringLiteral("1")));
    EXPECT_TRUE(whole());
    EXPECT_GE(matches().size(), 6);
    release();

    // Changes under the search: a draft that now matches, one that no longer does, and then most
    // drafts rewritten by another program, whose texts are prepared again.
    WorkspaceRecord renamed = stored(drafts.at(3).id());
    renamed.setText(QStringLiteral("title"), QStringLiteral("Note 371b"));
    putRecord(renamed);
    WorkspaceRecord unmatched = stored(drafts.at(71).id());
    unmatched.setText(QStringLiteral("title"), QStringLiteral("Note seventy-one"));
    unmatched.setText(QStringLiteral("content"), QStringLiteral("Words"));
    putRecord(unmatched);
    QCoreApplication::processEvents();
    EXPECT_TRUE(whole());
    {
        const std::unique_ptr<Workspace> other = secondWorkspace();
        other->withChanges([&] {
            for (int i = 0; i < 600; i += 2) {
                WorkspaceRecord record = stored(drafts.at(i).id());
                record.setText(QStringLiteral("content"), QStringLiteral("Rewritten note %1, after 71").arg(i));
                other->put(record);
            }
        });
    }
    workspace->refreshAfterExternalWrite();
    QCoreApplication::processEvents();
    EXPECT_TRUE(whole());
    EXPECT_GE(matches().size(), 305);
}

// A list model's look-up of the records in `stored`, by id.
LibraryListModel::Lookup lookUpIn(const QHash<QString, WorkspaceRecord>& stored)
{
    return [&stored](const QString& id) {
        const auto found = stored.constFind(id);
        return found == stored.cend() ? nullptr : &*found;
    };
}

// A row changed in place is told to the view exactly when it shows something new, with the records
// held and with rows looked up by id. A looked-up row has no earlier record to compare, so its first
// change is told; and a row that left the list and came back, or rows set anew, are told again even
// of the face they showed before.
TEST(LibraryListModelTest, TellsTheViewOfARowChangedInPlaceOnlyWhenItShowsSomethingNew)
{
    const auto draft = [](const QString& id, const QString& title, const QString& words) {
        return WorkspaceRecord(QStringLiteral("draft"), {{"id", id}, {"title", title}, {"content", words}});
    };
    const WorkspaceRecord other = draft(QStringLiteral("y"), QStringLiteral("Other"), QStringLiteral("Words"));
    for (const bool byLookup : {false, true}) {
        SCOPED_TRACE(byLookup ? "looked up" : "held");
        QHash<QString, WorkspaceRecord> stored;
        LibraryListModel model;
        if (byLookup)
            model.setLookup(lookUpIn(stored));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        const auto setRows = [&](const QString& title, const QString& words) {
            const WorkspaceRecord x = draft(QStringLiteral("x"), title, words);
            stored.insert(QStringLiteral("x"), x);
            stored.insert(QStringLiteral("y"), other);
            if (byLookup)
                model.setRecords({}, {QStringLiteral("x"), QStringLiteral("y")});
            else
                model.setRecords({x, other});
        };
        // The row written again where it is: out and in again at the top, as the index gives it.
        const auto told = [&](const QString& title, const QString& words) {
            const WorkspaceRecord x = draft(QStringLiteral("x"), title, words);
            stored.insert(QStringLiteral("x"), x);
            QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
            model.applyChanges({{0, QStringLiteral("x"), std::nullopt}, {0, QStringLiteral("x"), x}});
            EXPECT_EQ(model.record(0), x);
            return !changed.isEmpty();
        };
        setRows(QStringLiteral("A"), QStringLiteral("one"));
        EXPECT_EQ(told(QStringLiteral("A"), QStringLiteral("two")), byLookup);
        EXPECT_FALSE(told(QStringLiteral("A"), QStringLiteral("three")));
        EXPECT_TRUE(told(QStringLiteral("B"), QStringLiteral("three")));
        EXPECT_FALSE(told(QStringLiteral("B"), QStringLiteral("four")));

        // Out of the list, and back showing A: B again is new to the view.
        const WorkspaceRecord back = draft(QStringLiteral("x"), QStringLiteral("A"), QStringLiteral("five"));
        stored.insert(QStringLiteral("x"), back);
        model.applyChanges({{0, QStringLiteral("x"), std::nullopt}});
        model.applyChanges({{0, QStringLiteral("x"), back}});
        ASSERT_EQ(model.rowCount(), 2);
        EXPECT_TRUE(told(QStringLiteral("B"), QStringLiteral("six")));

        // The rows set anew while the row shows A: B again is new to the view.
        setRows(QStringLiteral("A"), QStringLiteral("seven"));
        EXPECT_TRUE(told(QStringLiteral("B"), QStringLiteral("eight")));
    }
}

TEST(LibraryListModelTest, AppliesAnyChangeOfRows)
{
    // Random removals, insertions and reorderings, each checked by Qt's model tester: with the
    // records given, and with ids alone whose records are looked up (and change behind the model).
    const auto record = [](int id, int version) {
        return WorkspaceRecord(QStringLiteral("draft"),
                               {{"id", QString::number(id)}, {"title", QStringLiteral("%1 v%2").arg(id).arg(version)}});
    };
    for (const bool byLookup : {false, true}) {
        QHash<QString, WorkspaceRecord> stored;
        const auto records = [&](const QList<int>& ids, int version) {
            QList<WorkspaceRecord> list;
            for (int id : ids)
                list << (byLookup ? stored.value(QString::number(id)) : record(id, version));
            return list;
        };
        LibraryListModel model;
        if (byLookup)
            model.setLookup(lookUpIn(stored));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        std::mt19937 random(12);
        for (int round = 0; round < 300; ++round) {
            QList<int> ids;
            for (int id = 0; id < 40; ++id) {
                if (random() % 3)
                    ids << id;
            }
            std::shuffle(ids.begin(), ids.begin() + qMin<qsizetype>(ids.size(), qsizetype(random() % 6)), random);
            if (round % 7 == 0)
                std::shuffle(ids.begin(), ids.end(), random);
            if (round % 5 == 0 && !ids.isEmpty())
                ids.move(0, ids.size() - 1);
            // Every record is saved again now and then: a row that stays must show it.
            const int version = round / 4;
            QList<QString> names;
            for (int id : ids) {
                stored.insert(QString::number(id), record(id, version));
                names << QString::number(id);
            }
            changed.clear();
            reset.clear();
            model.setRecords(byLookup ? QList<WorkspaceRecord>() : records(ids, version), byLookup ? names : QList<QString>());
            ASSERT_EQ(model.records(), records(ids, version)) << round << byLookup;
            for (int row = 0; row < model.rowCount(); ++row)
                ASSERT_EQ(model.index(row).data().toString(), record(ids.at(row), version).title()) << round << byLookup;
            if (byLookup && round % 4 == 0 && round > 0 && !ids.isEmpty()) {
                EXPECT_FALSE(changed.isEmpty() && reset.isEmpty()) << "the view is told that the rows it kept show new records";
            }
        }
    }
}

TEST_F(LibraryPageTest, ContextMenus)
{
    const WorkspaceRecord draft = post(QStringLiteral("A post"), {{"content", "Copy me"}});
    const WorkspaceRecord posting = post(QStringLiteral("Posting"), {{"schedule", QJsonObject{{"status", "posting"}}}});
    const WorkspaceRecord letter = put(QStringLiteral("newsletter"), {{"title", "Letter"}, {"state", "draft"}}, projectID);
    const WorkspaceRecord idea = put(QStringLiteral("idea"), {{"topic", "Idea"}, {"text", "t"}, {"status", "draft"}}, projectID);
    PostBrowser* page = browser();
    LibraryPostList* list = page->postList();

    std::unique_ptr<QMenu> menu(list->menuFor(draft));
    EXPECT_EQ(texts(menu.get()), (QStringList{"Edit\u2026", "Copy text", "Bookmark", "Move to Trash"}));
    action(menu.get(), QStringLiteral("Copy text"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Copy me"));
    action(menu.get(), QStringLiteral("Edit\u2026"))->trigger();
    ASSERT_EQ(navigator->shown<EditPostRoute>().size(), 1);
    action(menu.get(), QStringLiteral("Bookmark"))->trigger();
    EXPECT_TRUE(stored(draft.id()).isBookmarked());
    EXPECT_EQ(texts(std::unique_ptr<QMenu>(list->menuFor(stored(draft.id()))).get()).at(2), QStringLiteral("Remove bookmark"));

    EXPECT_FALSE(action(std::unique_ptr<QMenu>(list->menuFor(posting)).get(), QStringLiteral("Edit\u2026"))->isEnabled());
    EXPECT_EQ(texts(std::unique_ptr<QMenu>(list->menuFor(letter)).get()), (QStringList{"Edit\u2026", "Copy text", "Bookmark"}));
    EXPECT_EQ(texts(std::unique_ptr<QMenu>(list->menuFor(idea)).get()).last(), QStringLiteral("Skip idea"));

    // A failing operation says why through the workspace and changes nothing.
    WorkspaceRecord stale = draft;
    stale.setText(QStringLiteral("updatedAt"), QStringLiteral("2000-01-01T00:00:00.000Z"));
    action(std::unique_ptr<QMenu>(list->menuFor(stale)).get(), QStringLiteral("Move to Trash"))->trigger();
    EXPECT_EQ(workspace->error(), QStringLiteral("This item changed. Refresh it before deleting."));
    EXPECT_FALSE(Workspace::isInTrash(stored(draft.id())));
}

TEST_F(LibraryPageTest, BookmarkButtonTogglesTheStoredRecord)
{
    const WorkspaceRecord draft = post(QStringLiteral("A post"));
    BookmarkButton button(draft, *workspace);
    EXPECT_EQ(button.toolTip(), QStringLiteral("Bookmark"));
    button.click();
    EXPECT_TRUE(stored(draft.id()).isBookmarked());
    EXPECT_EQ(button.toolTip(), QStringLiteral("Remove bookmark"));
    EXPECT_EQ(button.symbol(), QStringLiteral("bookmark.fill"));
    button.click();
    EXPECT_FALSE(stored(draft.id()).isBookmarked());

    // A record that is gone says so and changes nothing.
    workspace->trashLibraryItem(stored(draft.id()));
    button.click();
    EXPECT_EQ(workspace->error(), QStringLiteral("This item is no longer available."));
}

TEST_F(LibraryPageTest, AnotherPageEndsTheBrowsersStateAndACoveringEditorDoesNot)
{
    post(QStringLiteral("First"));
    put(QStringLiteral("newsletter"), {{"title", "Letter"}, {"state", "draft"}}, projectID);
    // The window's stack of pages: the browser's page and another one.
    QStackedWidget window;
    auto* home = new WorkspaceHomePage(*navigator);
    auto* other = new QWidget;
    window.addWidget(home);
    window.addWidget(other);
    window.resize(1100, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    PostBrowser* page = home->browser();
    const auto narrow = [&] {
        page->chooseType(WorkspaceDraftType::newsletter);
        ASSERT_TRUE(test::typeInto(page->postList()->searchField()->field(), QStringLiteral("Let")));
        ASSERT_EQ(page->state().type, WorkspaceDraftType::newsletter);
        ASSERT_EQ(page->state().search, "Let");
    };
    ASSERT_NO_FATAL_FAILURE(narrow());

    // An editor covering the whole stack hides the page but keeps its place.
    const auto coverAndUncover = [&] {
        window.hide();
        window.show();
        // A desktop hands the activation back to the window shown again; the offscreen platform
        // still counts it as holding the keys and so never activates it.
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
    };
    coverAndUncover();
    EXPECT_EQ(page->state().type, WorkspaceDraftType::newsletter);
    EXPECT_EQ(page->state().search, "Let");

    window.setCurrentWidget(other);
    window.setCurrentWidget(home);
    QApplication::processEvents();
    EXPECT_EQ(page->state().type, std::nullopt);
    EXPECT_EQ(page->state().search, "");
    EXPECT_EQ(page->postList()->searchField()->text(), "");
    EXPECT_EQ(listed(page).size(), 2);
    // And the fresh state is kept again until the next change of page.
    ASSERT_NO_FATAL_FAILURE(narrow());
    coverAndUncover();
    EXPECT_EQ(page->state().search, "Let");
}

// The workspace and library pages list from one index: a change the library page took while the
// workspace page was away still reaches the workspace page when it comes back.
TEST_F(LibraryPageTest, BothPagesListEveryChangeFromTheIndexTheyShare)
{
    post(QStringLiteral("First"));
    QStackedWidget window;
    auto* home = new WorkspaceHomePage(*navigator);
    auto* library = new LibraryPage(*navigator);
    window.addWidget(home);
    window.addWidget(library);
    window.resize(1100, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(listed(home->browser()), QStringList{QStringLiteral("First")});
    window.setCurrentWidget(library);
    QTRY_COMPARE(listed(library->browser()), QStringList{QStringLiteral("First")});
    post(QStringLiteral("Second"));
    QTRY_COMPARE(listed(library->browser()), (QStringList{QStringLiteral("Second"), QStringLiteral("First")}));
    window.setCurrentWidget(home);
    QTRY_COMPARE(listed(home->browser()), (QStringList{QStringLiteral("Second"), QStringLiteral("First")}));
}

TEST_F(LibraryPageTest, ReaderPaneFollowsTabsEditsAndReturns)
{
    const WorkspaceRecord first = post(QStringLiteral("First"), {{"updatedAt", "2026-01-02T00:00:00.000Z"}});
    const WorkspaceRecord second = post(QStringLiteral("Second"), {{"updatedAt", "2026-01-01T00:00:00.000Z"}});
    const WorkspaceRecord letter = put(QStringLiteral("newsletter"),
        {{"title", "Letter"}, {"state", "draft"}, {"updatedAt", "2025-01-01T00:00:00.000Z"}}, projectID);
    put(QStringLiteral("article"), {{"title", "LinkedIn piece"}, {"platform", "linkedin"}, {"writingOnly", true},
        {"state", "draft"}, {"updatedAt", "2025-01-01T00:00:00.000Z"}}, projectID);
    PostBrowser* page = browser();

    // Tabs count the project's unpublished drafts, whatever the search.
    const auto counts = [&] {
        QStringList result;
        for (StudioTabButton* button : page->tabs()->buttons())
            result << button->countText();
        return result;
    };
    EXPECT_EQ(counts(), (QStringList{"2", "1", "0", "0", "1", "4"}));
    ASSERT_TRUE(test::typeInto(page->postList()->searchField()->field(), QStringLiteral("zzz")));
    EXPECT_EQ(counts(), (QStringList{"2", "1", "0", "0", "1", "4"}));
    EXPECT_EQ(page->pane(), PostBrowser::Pane::empty);
    page->postList()->searchField()->field()->clear();

    // The right pane shows the current record through the hooks, rebuilt only for another record.
    int built = 0;
    page->setPreviewFactory([&](const WorkspaceRecord& record, QWidget* parent) {
        ++built;
        auto* label = new QLabel(QStringLiteral("preview ") + record.id(), parent);
        label->setObjectName(QStringLiteral("preview"));
        return label;
    });
    EXPECT_EQ(page->pane(), PostBrowser::Pane::preview);
    EXPECT_EQ(page->current()->id(), first.id());
    clickRow(page, 1);
    EXPECT_EQ(page->current()->id(), second.id());
    EXPECT_EQ(built, 2);
    WorkspaceRecord renamed = stored(first.id());
    renamed.setText(QStringLiteral("title"), QStringLiteral("First, renamed"));
    putRecord(renamed);
    EXPECT_EQ(built, 2);

    // A tab fixes the type and starts the filters afresh; the LinkedIn article has its own.
    ASSERT_TRUE(test::clickOn(page->tabs()->buttons().at(4)));
    EXPECT_EQ(page->state().type, WorkspaceDraftType::linkedInArticle);
    EXPECT_EQ(page->pane(), PostBrowser::Pane::longForm);
    EXPECT_EQ(page->postList()->platformPicker(), nullptr);

    // Coming back from the newsletter switches to its tab and selects it.
    navigator->drafts().setReturnedDocumentID(letter.id());
    EXPECT_EQ(page->state().type, WorkspaceDraftType::newsletter);
    EXPECT_EQ(page->current()->id(), letter.id());
    // A document that is not an unpublished draft of the project changes nothing.
    navigator->drafts().setReturnedDocumentID(QStringLiteral("gone"));
    EXPECT_EQ(page->state().type, WorkspaceDraftType::newsletter);

    // The edited post is selected, and its editor stays while the list no longer holds it.
    page->chooseType(std::nullopt);
    navigator->drafts().setPostBeingEdited(stored(second.id()));
    EXPECT_EQ(page->state().selection, second.id());
    EXPECT_EQ(page->pane(), PostBrowser::Pane::editor);
    ASSERT_TRUE(test::typeInto(page->postList()->searchField()->field(), QStringLiteral("Letter")));
    EXPECT_EQ(page->pane(), PostBrowser::Pane::editor);
    auto* editing = qobject_cast<editors::PostInlineEditor*>(page->paneWidget());
    ASSERT_NE(editing, nullptr);
    EXPECT_EQ(editing->current().id(), second.id());
    // Clicking the edited post's row does nothing; another row goes through the window.
    navigator->drafts().setPostBeingEdited(std::nullopt);

    // Full-window preview: only the right pane; with nothing listed, a way out.
    ASSERT_TRUE(test::typeInto(page->postList()->searchField()->field(), QStringLiteral(" none")));
    navigator->drafts().setPreviewExpanded(true);
    EXPECT_TRUE(page->postList()->isHidden());
    EXPECT_TRUE(page->tabs()->isHidden());
    auto* exit = page->findChild<QAbstractButton*>(QStringLiteral("library.exitPreview"));
    ASSERT_NE(exit, nullptr);
    // The pane the search replaced goes once the event loop has run its deferred deletions.
    test::settleEvents();
    ASSERT_TRUE(test::clickOn(exit));
    EXPECT_FALSE(navigator->drafts().previewExpanded());
    EXPECT_FALSE(page->postList()->isHidden());

    EXPECT_EQ(PostBrowser::listColumnWidth(600), 210);
    EXPECT_EQ(PostBrowser::listColumnWidth(2000), 330);
    EXPECT_EQ(PostBrowser::listColumnWidth(1000), 290);
}

TEST_F(LibraryPageTest, GuardedChangesWaitForTheWindow)
{
    post(QStringLiteral("First"));
    post(QStringLiteral("Second"));
    PostBrowser* page = browser();
    navigator->holdNavigation = true;
    clickRow(page, 1);
    EXPECT_FALSE(page->state().selection);
    ASSERT_TRUE(navigator->pending);
    navigator->holdNavigation = false;
    navigator->navigate(std::exchange(navigator->pending, {}));
    EXPECT_EQ(page->current()->id(), page->postList()->model()->record(1).id());
}

TEST_F(LibraryPageTest, NoProjectAndSearchFocus)
{
    navigator->drafts().requestSearch();
    PostBrowser* library = show<LibraryPage>()->browser();
    EXPECT_TRUE(test::waitUntil([&] { return library->postList()->searchField()->field()->hasFocus(); }));
    EXPECT_TRUE(library->findChild<QWidget*>(QStringLiteral("library.editProject"))->isHidden());

    PostBrowser* page = browser();
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("library.editProject"))->isHidden());
    EXPECT_EQ(page->heading()->titleLabel()->text(), QStringLiteral("Field notes"));
    workspace->selectProject(QStringLiteral("no such project"));
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("library.noProject"))->isVisible());
    ASSERT_TRUE(test::clickOn(page->findChild<QAbstractButton*>(QStringLiteral("library.createProject"))));
    ASSERT_EQ(navigator->opened.size(), 1);
    EXPECT_EQ(navigator->opened.first().kind, QStringLiteral("project"));
}

TEST_F(LibraryPageTest, ThreadTextReadsWithoutReplyMarkersWhereverItIsShownOrCopied)
{
    const QString stored = QStringLiteral("Opening post") + XThreadText::separator + QStringLiteral("First reply");
    const QString readable = QStringLiteral("Opening post\n\nFirst reply");
    post(QStringLiteral("Thread"), {{"content", stored}, {"format", "thread"}});
    PostBrowser* page = show<LibraryPage>()->browser();
    ASSERT_EQ(listed(page), QStringList{"Thread"});

    // Copy text from the row's context menu, opened as a right click opens it.
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(test::clickContextMenuItem(page->postList()->view()->viewport(), rowRect(page, 0).center(),
                                           QStringLiteral("Copy text")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), readable);

    // Copy text from the reader pane's More actions menu.
    QGuiApplication::clipboard()->clear();
    auto* preview = qobject_cast<PostPreview*>(page->paneWidget());
    ASSERT_NE(preview, nullptr);
    auto* more = preview->findChild<QAbstractButton*>(QStringLiteral("post.moreActions"));
    ASSERT_NE(more, nullptr);
    ASSERT_TRUE(test::clickMenuItem(more, QStringLiteral("Copy text")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), readable);

    // The Trash card shows the posts without the marker between them.
    workspace->trashLibraryItem(page->postList()->model()->records().at(0));
    auto* trash = show<TrashPage>();
    ASSERT_EQ(trash->model()->rowCount(), 1);
    QStyleOptionViewItem option;
    option.initFrom(trash->view()->viewport());
    option.rect = trash->view()->visualRect(trash->model()->index(0));
    TextDevice card;
    {
        QPainter painter(&card);
        trash->view()->itemDelegate()->paint(&painter, option, trash->model()->index(0));
    }
    const QString drawn = card.engine.texts.join(QLatin1Char('|'));
    EXPECT_TRUE(drawn.contains(QStringLiteral("Opening post"))) << drawn.toStdString();
    EXPECT_FALSE(drawn.contains(QStringLiteral("quillmere:x-reply"))) << drawn.toStdString();
}

TEST_F(LibraryPageTest, TrashRestoresAndDeletesForGood)
{
    auto* trash = show<TrashPage>();
    EXPECT_TRUE(trash->emptyView()->isVisible());

    const WorkspaceRecord idea = put(QStringLiteral("idea"), {{"topic", "Skipped"}, {"text", "t"}, {"status", "skipped"}}, projectID);
    const WorkspaceRecord elsewhere = put(QStringLiteral("source"),
        {{"title", "Elsewhere"}, {"text", "s"}, {"trashedAt", "2026-01-01T00:00:00.000Z"}}, QStringLiteral("other"));
    const WorkspaceRecord made = post(QStringLiteral("From the idea"), {{"ideaId", idea.id()}});
    EXPECT_FALSE(trash->emptyView()->isVisible());
    ASSERT_EQ(trash->model()->rowCount(), 2);

    // Restore through the card's button.
    QListView* view = trash->view();
    const int ideaRow = trash->model()->rowOf(idea.id());
    ASSERT_TRUE(test::clickOn(view->viewport(), Qt::LeftButton, {}, TrashCardDelegate::restoreButton(view->visualRect(trash->model()->index(ideaRow))).center()));
    EXPECT_EQ(stored(idea.id())[QStringLiteral("status")], QStringLiteral("draft"));
    EXPECT_EQ(trash->model()->rowCount(), 1);

    // Delete asks first; Cancel keeps the item.
    const auto clickDelete = [&] {
        ASSERT_TRUE(test::clickOn(view->viewport(), Qt::LeftButton, {}, TrashCardDelegate::deleteButton(view->visualRect(trash->model()->index(0))).center()));
        ASSERT_NE(trash->confirmation(), nullptr);
        EXPECT_TRUE(trash->confirmation()->isVisible());
    };
    clickDelete();
    EXPECT_EQ(trash->confirmation()->informativeText(), QStringLiteral("This cannot be undone. Linked posts and media files are kept."));
    ASSERT_TRUE(test::clickOn(trash->confirmation()->findChild<QAbstractButton*>(QStringLiteral("trash.cancelDelete"))));
    EXPECT_FALSE(trash->deleting());
    EXPECT_TRUE(find(elsewhere.id()));
    clickDelete();
    ASSERT_TRUE(test::clickOn(trash->confirmation()->findChild<QAbstractButton*>(QStringLiteral("trash.confirmDelete"))));
    EXPECT_FALSE(find(elsewhere.id()));
    EXPECT_TRUE(trash->emptyView()->isVisible());

    // Deleting the idea keeps the draft made from it and clears its link.
    workspace->trashLibraryItem(stored(idea.id()));
    trash->askToDelete(stored(idea.id()));
    ASSERT_TRUE(test::clickOn(trash->confirmation()->findChild<QAbstractButton*>(QStringLiteral("trash.confirmDelete"))));
    EXPECT_EQ(stored(made.id())[QStringLiteral("ideaId")], QString());

    // A failed delete says why and leaves nothing pending.
    trash->askToDelete(stored(made.id()));
    ASSERT_TRUE(test::clickOn(trash->confirmation()->findChild<QAbstractButton*>(QStringLiteral("trash.confirmDelete"))));
    EXPECT_EQ(workspace->error(), QStringLiteral("Only items already in Trash can be permanently deleted."));
    EXPECT_FALSE(trash->deleting());
    EXPECT_TRUE(find(made.id()));
}

// Trash on a workspace whose records stay on disk, as the window keeps it: the cards are those of
// the workspace's Trash list in its order, each drawn from its record read by its id, a record
// moved to the trash meanwhile joins them, and nothing reads every record.
TEST_F(LibraryPageTest, TrashOnAWorkspaceLeftOnDiskListsItsCardsWithoutReadingEveryRecord)
{
    put(QStringLiteral("idea"), {{"topic", "Skipped"}, {"text", "t"}, {"status", "skipped"}}, projectID);
    put(QStringLiteral("source"), {{"title", "Elsewhere"}, {"text", "s"}, {"trashedAt", "2026-01-01T00:00:00.000Z"}},
        QStringLiteral("other"));
    const WorkspaceRecord binned = post(QStringLiteral("Harbour notes"), {{"content", "The pier reopened at dawn."}});
    workspace->trashLibraryItem(binned);
    const WorkspaceRecord later = post(QStringLiteral("Later"));
    for (int i = 0; i < 20; ++i)
        post(QStringLiteral("Filler %1").arg(i));
    const auto idsOf = [](const QList<WorkspaceRecord>& records) {
        QStringList ids;
        for (const WorkspaceRecord& record : records)
            ids << record.id();
        return ids;
    };
    const QStringList listed = idsOf(workspace->trashedRecords());
    ASSERT_EQ(listed.size(), 3);
    navigator.reset();
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    navigator = std::make_unique<test::TestNavigator>(*workspace);

    auto* trash = show<TrashPage>();
    EXPECT_EQ(idsOf(trash->model()->records()), listed);
    EXPECT_FALSE(trash->emptyView()->isVisible());
    const int row = trash->model()->rowOf(binned.id());
    QStyleOptionViewItem option;
    option.initFrom(trash->view()->viewport());
    option.rect = trash->view()->visualRect(trash->model()->index(row));
    TextDevice card;
    {
        QPainter painter(&card);
        trash->view()->itemDelegate()->paint(&painter, option, trash->model()->index(row));
    }
    const QString drawn = card.engine.texts.join(QLatin1Char('|'));
    EXPECT_TRUE(drawn.contains(QStringLiteral("Harbour notes"))) << drawn.toStdString();
    EXPECT_TRUE(drawn.contains(QStringLiteral("The pier reopened at dawn."))) << drawn.toStdString();

    WorkspaceRecord moved = workspace->listedRecord(later.id()).value_or(WorkspaceRecord());
    moved.setText(QStringLiteral("trashedAt"), workspaceTimestamp(workspace->now()));
    workspace->put(moved);
    QTRY_COMPARE(trash->model()->rowCount(), 4);
    EXPECT_EQ(trash->model()->record(0).id(), later.id());
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(LibraryPageTest, TrashCardsAnswerTheKeyboardAndShowWhichHasTheFocus)
{
    auto* trash = show<TrashPage>();
    for (const char* topic : {"First", "Second", "Third"})
        put(QStringLiteral("idea"), {{"topic", topic}, {"text", "t"}, {"status", "skipped"}}, projectID);
    QListView* view = trash->view();
    ASSERT_EQ(trash->model()->rowCount(), 3);
    const auto idAt = [&](int row) { return trash->model()->record(row).id(); };
    EXPECT_EQ(trash->model()->index(0).data(Qt::AccessibleDescriptionRole).toString(),
        QStringLiteral("Enter restores it, Delete deletes it permanently, Shift+F10 lists both."));

    // Tab reaches the cards; the first card then wears the ring on its edge.
    const QRect first = view->visualRect(trash->model()->index(0));
    const QPoint edge(first.left() + 1, first.top() + first.height() / 2);
    const QColor before = view->viewport()->grab().toImage().pixelColor(edge);
    // Nothing in the window holds the focus yet: the first Tab goes to the window, as a person's does.
    ASSERT_TRUE(test::waitForWindowInFront(trash, false));
    QTest::keyClick(trash->windowHandle(), Qt::Key_Tab);
    ASSERT_TRUE(view->hasFocus());
    EXPECT_EQ(view->currentIndex().row(), 0);
    const QImage focused = view->viewport()->grab().toImage();
    EXPECT_NE(focused.pixelColor(edge), before);
    EXPECT_EQ(focused.pixelColor(edge).rgb(), StudioPalette{StudioTheme::paper}.accentStrong().rgb());
    focused.save(test::outputFolder(QStringLiteral("keyboard")) + QStringLiteral("/trash-focused-card.png"));

    // Enter restores the focused card, and the focus moves on to the card after it.
    const QString restored = idAt(0);
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Return));
    EXPECT_EQ(stored(restored)[QStringLiteral("status")], QStringLiteral("draft"));
    ASSERT_EQ(trash->model()->rowCount(), 2);
    EXPECT_TRUE(view->hasFocus());
    EXPECT_EQ(view->currentIndex().row(), 0);

    // Delete asks first; Escape keeps the card.
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Down));
    const QString second = idAt(1);
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Delete));
    ASSERT_NE(trash->confirmation(), nullptr);
    ASSERT_TRUE(trash->confirmation()->isVisible());
    EXPECT_EQ(trash->deleting()->id(), second);
    ASSERT_TRUE(test::pressKey(trash->confirmation(), Qt::Key_Escape));
    EXPECT_FALSE(trash->confirmation()->isVisible());
    EXPECT_TRUE(find(second));

    // Shift+F10 lists both of the card's actions; the second, chosen with the keys, deletes it.
    ASSERT_TRUE(test::pressKey(view, Qt::Key_F10, Qt::ShiftModifier));
    auto* menu = trash->findChild<QMenu*>(QStringLiteral("trash.cardMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(texts(menu), (QStringList{QStringLiteral("Restore"), QStringLiteral("Delete permanently\u2026")}));
    ASSERT_TRUE(test::pressKey(menu, Qt::Key_Down));
    ASSERT_TRUE(test::pressKey(menu, Qt::Key_Down));
    ASSERT_TRUE(test::pressKey(menu, Qt::Key_Return));
    ASSERT_TRUE(trash->confirmation()->isVisible());
    EXPECT_EQ(trash->deleting()->id(), second);
    ASSERT_TRUE(test::clickOn(trash->confirmation()->findChild<QAbstractButton*>(QStringLiteral("trash.confirmDelete"))));
    EXPECT_FALSE(find(second));
    ASSERT_EQ(trash->model()->rowCount(), 1);
    // The last card gone, the focus stays on the list, now at the card before it.
    EXPECT_EQ(view->currentIndex().row(), 0);
}

// Each card's Restore and Delete are Tab stops: the ring moves onto the button Tab reached, a reader
// hears it by the item's name, Shift+Tab walks back, Space and Enter press it.
TEST_F(LibraryPageTest, TabReachesEachTrashCardsButtonsAndAReaderNamesThem)
{
    auto* trash = show<TrashPage>();
    put(QStringLiteral("idea"), {{"topic", "Second"}, {"text", "t"}, {"status", "skipped"}}, projectID);
    put(QStringLiteral("idea"), {{"topic", "First"}, {"text", "t"}, {"status", "skipped"}}, projectID);
    QListView* view = trash->view();
    ASSERT_EQ(trash->model()->rowCount(), 2);
    ASSERT_EQ(trash->model()->record(0).title(), QStringLiteral("First"));
    const QString first = trash->model()->record(0).id();
    const QString second = trash->model()->record(1).id();
    const auto focusedAt = [&](int row) { return StudioRowActions::focusedButton(view, trash->model()->index(row)); };
    const auto button = [&](int row, int action) -> QAccessibleInterface* {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
        QAccessibleInterface* card = list ? list->child(row) : nullptr;
        return card && action < card->childCount() ? card->child(action) : nullptr;
    };

    // Tab reaches the list, then the first card's Restore, then its Delete, then the next card's.
    // Nothing in the window holds the focus yet: the first Tab goes to the window, as a person's does.
    ASSERT_TRUE(test::waitForWindowInFront(trash, false));
    QTest::keyClick(trash->windowHandle(), Qt::Key_Tab);
    ASSERT_TRUE(view->hasFocus());
    EXPECT_EQ(focusedAt(0), -1) << "the card itself first";
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Tab));
    ASSERT_TRUE(view->hasFocus());
    EXPECT_EQ(focusedAt(0), 0);
    const QRect restore = TrashCardDelegate::restoreButton(view->visualRect(trash->model()->index(0)));
    const QImage ring = view->viewport()->grab().toImage();
    ring.save(test::outputFolder(QStringLiteral("keyboard")) + QStringLiteral("/trash-focused-restore.png"));
    EXPECT_EQ(ring.pixelColor(restore.center().x(), restore.top() + 1).rgb(), StudioPalette{StudioTheme::paper}.accentStrong().rgb())
        << "the ring is on the button";
    for (int action : {0, 1}) {
        QAccessibleInterface* reader = button(0, action);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->role(), QAccessible::Button);
        EXPECT_EQ(reader->state().focused, action == 0);
        EXPECT_TRUE(reader->rect().isValid());
    }
    EXPECT_EQ(button(0, 0)->text(QAccessible::Name), QStringLiteral("Restore \u201cFirst\u201d"));
    EXPECT_EQ(button(0, 1)->text(QAccessible::Name), QStringLiteral("Delete \u201cFirst\u201d permanently\u2026"));
    EXPECT_EQ(button(1, 0)->text(QAccessible::Name), QStringLiteral("Restore \u201cSecond\u201d"));

    ASSERT_TRUE(test::pressKey(view, Qt::Key_Tab));
    EXPECT_EQ(focusedAt(0), 1);
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Tab));
    EXPECT_EQ(focusedAt(0), -1);
    EXPECT_EQ(focusedAt(1), 0);
    EXPECT_EQ(view->currentIndex().row(), 1);
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Backtab, Qt::ShiftModifier));
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Backtab, Qt::ShiftModifier));
    EXPECT_EQ(focusedAt(0), 0);

    // Space presses Restore: the item is back in the workspace, out of Trash.
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Space));
    EXPECT_EQ(stored(first)[QStringLiteral("status")], QStringLiteral("draft"));
    ASSERT_EQ(trash->model()->rowCount(), 1);
    EXPECT_TRUE(view->hasFocus());

    // Enter on the remaining card's Delete asks about that card, not the one Enter alone restores.
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Tab));
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Tab));
    ASSERT_EQ(focusedAt(0), 1);
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Return));
    ASSERT_NE(trash->confirmation(), nullptr);
    EXPECT_TRUE(trash->confirmation()->isVisible());
    EXPECT_EQ(trash->deleting()->id(), second);
    ASSERT_TRUE(test::pressKey(trash->confirmation(), Qt::Key_Escape));
    EXPECT_TRUE(find(second));
    EXPECT_EQ(stored(second)[QStringLiteral("status")], QStringLiteral("skipped"));
}

// A screen reader sees each painted row as an item whose actions it can list and run: Trash's two
// card buttons, and the library row's menu; what it runs lands in the workspace file.
TEST_F(LibraryPageTest, AScreenReaderListsAndRunsEachRowsActions)
{
    auto* trash = show<TrashPage>();
    const WorkspaceRecord skipped = put(QStringLiteral("idea"), {{"topic", "Skipped"}, {"text", "t"}, {"status", "skipped"}}, projectID);
    const WorkspaceRecord other = put(QStringLiteral("idea"), {{"topic", "Other"}, {"text", "t"}, {"status", "skipped"}}, projectID);
    ASSERT_EQ(trash->model()->rowCount(), 2);
    // The reader's item for a row, asked for afresh as a reader does after each change.
    const auto itemOf = [](QListView* view, int row) -> QAccessibleInterface* {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
        return list && row < list->childCount() ? list->child(row) : nullptr;
    };
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(trash->view());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->childCount(), 2);
    const int row = trash->model()->rowOf(skipped.id());
    QAccessibleInterface* card = itemOf(trash->view(), row);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->role(), QAccessible::ListItem);
    EXPECT_EQ(card->text(QAccessible::Name), QStringLiteral("Skipped"));
    EXPECT_EQ(list->indexOfChild(card), row);
    EXPECT_EQ(card->parent(), list);
    ASSERT_NE(card->actionInterface(), nullptr);
    EXPECT_EQ(card->actionInterface()->actionNames(),
        (QStringList{QStringLiteral("Restore"), QStringLiteral("Delete permanently\u2026")}));
    card->actionInterface()->doAction(QStringLiteral("Restore"));
    QTRY_COMPARE(stored(skipped.id())[QStringLiteral("status")], QStringLiteral("draft"));
    ASSERT_EQ(trash->model()->rowCount(), 1);
    // Deleting for good still asks first.
    itemOf(trash->view(), 0)->actionInterface()->doAction(QStringLiteral("Delete permanently\u2026"));
    QTRY_VERIFY(trash->confirmation() && trash->confirmation()->isVisible());
    EXPECT_EQ(trash->deleting()->id(), other.id());
    ASSERT_TRUE(test::clickOn(trash->confirmation()->findChild<QAbstractButton*>(QStringLiteral("trash.confirmDelete"))));
    EXPECT_FALSE(find(other.id()));

    // The library's rows offer what their menu offers, the disabled items left out.
    const WorkspaceRecord draft = post(QStringLiteral("A post"));
    const WorkspaceRecord posting = post(QStringLiteral("Posting"), {{"schedule", QJsonObject{{"status", "posting"}}}});
    PostBrowser* page = browser();
    QListView* view = page->postList()->view();
    QAccessibleInterface* row0 = itemOf(view, page->postList()->model()->rowOf(posting.id()));
    ASSERT_NE(row0, nullptr);
    ASSERT_NE(row0->actionInterface(), nullptr);
    EXPECT_EQ(row0->actionInterface()->actionNames(), (QStringList{"Copy text", "Bookmark", "Move to Trash"}));
    QAccessibleInterface* item = itemOf(view, page->postList()->model()->rowOf(draft.id()));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("A post"));
    EXPECT_EQ(item->actionInterface()->actionNames(), (QStringList{"Edit\u2026", "Copy text", "Bookmark", "Move to Trash"}));
    item->actionInterface()->doAction(QStringLiteral("Bookmark"));
    QTRY_VERIFY(stored(draft.id()).isBookmarked());
    itemOf(view, page->postList()->model()->rowOf(draft.id()))->actionInterface()->doAction(QStringLiteral("Move to Trash"));
    QTRY_VERIFY(Workspace::isInTrash(stored(draft.id())));
    // An unknown name runs nothing.
    itemOf(view, 0)->actionInterface()->doAction(QStringLiteral("Delete everything"));
    QApplication::processEvents();
    EXPECT_FALSE(Workspace::isInTrash(stored(posting.id())));
}

// The list's rows from the keyboard: Down highlights the next row, and Shift+F10 opens that row's
// menu, whose Bookmark, chosen with the keys, bookmarks it.
TEST_F(LibraryPageTest, ARowsMenuOpensFromTheKeyboard)
{
    post(QStringLiteral("Older"));
    post(QStringLiteral("Newer"));
    PostBrowser* page = browser();
    QListView* view = page->postList()->view();
    QApplication::setActiveWindow(view->window());
    ASSERT_TRUE(test::tabTo(view));
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Down));
    ASSERT_TRUE(page->postList()->model()->highlighted().has_value());
    const QString chosen = *page->postList()->model()->highlighted();
    EXPECT_EQ(view->currentIndex().data(LibraryListModel::idRole).toString(), chosen);

    ASSERT_TRUE(test::pressKey(view, Qt::Key_F10, Qt::ShiftModifier));
    QMenu* menu = nullptr;
    for (QMenu* candidate : page->findChildren<QMenu*>()) {
        if (candidate->isVisible())
            menu = candidate;
    }
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(texts(menu).at(2), QStringLiteral("Bookmark"));
    for (int press = 0; press < 3; ++press)
        ASSERT_TRUE(test::pressKey(menu, Qt::Key_Down));
    ASSERT_TRUE(test::pressKey(menu, Qt::Key_Return));
    EXPECT_TRUE(stored(chosen).isBookmarked());
}

// Tab walks the browser's controls in the order they show: the type tabs left to right, the search,
// the filter, the platform, the sort, the bookmarks switch, then the list.
TEST_F(LibraryPageTest, TabFollowsTheScreenThroughTheBrowsersControls)
{
    post(QStringLiteral("A post"));
    PostBrowser* page = browser();
    QApplication::setActiveWindow(page->window());
    QList<QWidget*> order;
    for (QAbstractButton* tab : page->findChild<StudioTabs*>(QStringLiteral("library.tabs"))->buttons())
        order << tab;
    for (const char* name : {"library.search", "library.filter", "library.platform", "library.sort", "posts.bookmarkedOnly", "library.list"}) {
        auto* widget = page->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(widget, nullptr) << name;
        while (widget->focusProxy())
            widget = widget->focusProxy();
        // A compound control takes the focus on its button.
        if (!(widget->focusPolicy() & Qt::TabFocus))
            widget = widget->findChild<QAbstractButton*>();
        ASSERT_NE(widget, nullptr) << name;
        order << widget;
    }
    order.first()->setFocus(Qt::TabFocusReason);
    QList<QWidget*> walked{QApplication::focusWidget()};
    for (int press = 0; press < 40; ++press) {
        ASSERT_TRUE(test::pressKey(QApplication::focusWidget(), Qt::Key_Tab));
        if (order.contains(QApplication::focusWidget()) && !walked.contains(QApplication::focusWidget()))
            walked << QApplication::focusWidget();
    }
    EXPECT_EQ(walked, order);
}

TEST_F(LibraryPageTest, PublishedLinksOpenOnlyPlainHttps)
{
    QList<QUrl> opened;
    StudioLinks::setOpenerForTesting([&](const QUrl& url) { opened << url; });
    EXPECT_TRUE(openPublishedLink(QStringLiteral("https://x.com/someone/status/1")));
    for (const char* link : {"http://x.com/a", "javascript:alert(1)", "file:///etc/passwd", "https://user@x.com/a",
             "https://x.com:8443/a", "ftp://x.com/a", "quillmere://open", " https://x.com/a", ""}) {
        EXPECT_FALSE(openPublishedLink(QString::fromLatin1(link))) << link;
        // Refused in a view, the link says why in the window's error.
        workspace->setError(std::nullopt);
        EXPECT_FALSE(openPublishedLink(QString::fromLatin1(link), *workspace)) << link;
        EXPECT_EQ(workspace->error(), QStringLiteral("Quillmere opens published links only when they are secure https addresses.")) << link;
    }
    StudioLinks::setOpenerForTesting({});
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://x.com/someone/status/1"))});
}

TEST_F(LibraryPageTest, TheReaderShowsThePreviewOfTheChosenItem)
{
    post(QStringLiteral("First"), {{"updatedAt", "2026-01-03T00:00:00.000Z"}});
    post(QStringLiteral("Second"), {{"updatedAt", "2026-01-02T00:00:00.000Z"}});
    const WorkspaceRecord letter = put(QStringLiteral("newsletter"),
        {{"title", "March letter"}, {"state", "draft"}, {"body", "# Heading\n\nBody"}, {"updatedAt", "2026-01-01T00:00:00.000Z"}}, projectID);
    PostBrowser* page = show<LibraryPage>()->browser();
    const auto shownTitle = [&] {
        if (auto* preview = qobject_cast<PostPreview*>(page->paneWidget()))
            return preview->record().title();
        if (auto* preview = qobject_cast<LongFormPreview*>(page->paneWidget()))
            return preview->record().title();
        return QStringLiteral("(placeholder)");
    };
    ASSERT_EQ(listed(page), (QStringList{"First", "Second", "March letter"}));
    EXPECT_EQ(page->pane(), PostBrowser::Pane::preview);
    EXPECT_EQ(shownTitle(), QStringLiteral("First"));

    clickRow(page, 1);
    EXPECT_EQ(shownTitle(), QStringLiteral("Second"));
    clickRow(page, 2);
    EXPECT_EQ(page->pane(), PostBrowser::Pane::longForm);
    EXPECT_EQ(shownTitle(), QStringLiteral("March letter"));
    // Arrow keys in the list move the selection, and stop at either end.
    QListView* view = page->postList()->view();
    ASSERT_TRUE(test::tabTo(view));
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Up));
    EXPECT_EQ(shownTitle(), QStringLiteral("Second"));
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Up));
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Up));
    EXPECT_EQ(shownTitle(), QStringLiteral("First"));
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Down));
    EXPECT_EQ(shownTitle(), QStringLiteral("Second"));

    // The newsletter's preview follows an edit made elsewhere without another click.
    clickRow(page, 2);
    auto* longForm = qobject_cast<LongFormPreview*>(page->paneWidget());
    ASSERT_NE(longForm, nullptr);
    WorkspaceRecord renamed = letter;
    renamed.setText(QStringLiteral("title"), QStringLiteral("April letter"));
    workspace->save(renamed);
    EXPECT_EQ(page->paneWidget(), longForm);
    EXPECT_EQ(longForm->titleLabel()->text(), QStringLiteral("April letter"));

    // The post in the inline editor keeps the editor's place, and the keys do not move off it.
    navigator->drafts().setPostBeingEdited(page->postList()->model()->records().at(0));
    EXPECT_EQ(page->pane(), PostBrowser::Pane::editor);
    ASSERT_TRUE(test::pressKey(view, Qt::Key_Down));
    EXPECT_EQ(page->pane(), PostBrowser::Pane::editor);
}

TEST_F(LibraryPageTest, ASentRevisionRequestStartsARevisionPass)
{
    // A cloud connection without a key: the pass starts, cannot finish, and says so on the item.
    workspace->set(QStringLiteral("writingConnection"), QStringLiteral("api"));
    const WorkspaceRecord draft = post(QStringLiteral("Needs work"));
    PostBrowser* page = browser();
    auto* preview = qobject_cast<PostPreview*>(page->paneWidget());
    ASSERT_NE(preview, nullptr);
    RevisionRequestSection* section = preview->revisionRequests();
    ASSERT_TRUE(test::clickOn(section->findChild<QAbstractButton*>(QStringLiteral("revisionRequest.add"))));
    section->setComposedText(QStringLiteral("Tighten the opening."));
    auto* send = section->findChild<QAbstractButton*>(QStringLiteral("revisionRequest.send"));
    ASSERT_TRUE(send->isEnabled());
    ASSERT_TRUE(test::clickOn(send));
    ASSERT_EQ(stored(draft.id()).comments().size(), 1);
    QTRY_COMPARE(stored(draft.id())[QStringLiteral("writingRequestError")], library::unfinishedRevisionsSentence());
    EXPECT_FALSE(navigator->services().companionStatus().runningDraftRevisions());
    EXPECT_EQ(stored(draft.id())[QStringLiteral("content")], QStringLiteral("Needs work text"));
}

TEST_F(LibraryPageTest, ThePreviewsButtonsReachTheWindow)
{
    const WorkspaceRecord article = put(QStringLiteral("article"), {{"title", "The long read"}, {"platform", "x"}, {"state", "draft"},
        {"body", "Article body"}, {"updatedAt", "2025-01-01T00:00:00.000Z"}}, projectID);
    const WorkspaceRecord draft = post(QStringLiteral("Ready post"),
        {{"schedule", QJsonObject{{"status", "ready"}}}, {"xArticleID", article.id()}, {"updatedAt", "2026-01-01T00:00:00.000Z"}});
    PostBrowser* page = browser();
    auto* preview = qobject_cast<PostPreview*>(page->paneWidget());
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->record().id(), draft.id());
    const auto click = [&](QWidget* root, const char* name) {
        auto* button = root->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(test::clickOn(button));
    };

    click(preview, "post.edit");
    ASSERT_EQ(navigator->shown<EditPostRoute>().size(), 1);
    EXPECT_EQ(navigator->shown<EditPostRoute>().first().record.id(), draft.id());
    click(preview, "post.openInStudio");
    ASSERT_EQ(navigator->opened.size(), 1);
    EXPECT_EQ(navigator->opened.first().id(), draft.id());
    // "Post now…" opens the publication review of the post.
    click(preview, "post.now");
    ASSERT_EQ(navigator->shown<publishing::PublicationRoute>().size(), 1);
    EXPECT_EQ(navigator->shown<publishing::PublicationRoute>().first().draft.id(), draft.id());
    EXPECT_FALSE(navigator->shown<publishing::PublicationRoute>().first().scheduleAt.has_value());
    click(preview, "post.openInSchedule");
    const QList<scheduling::ScheduleRoute> schedules = navigator->shown<scheduling::ScheduleRoute>();
    ASSERT_EQ(schedules.size(), 1);
    EXPECT_EQ(schedules.first().focusDraftID, draft.id());
    click(preview, "postArticle.open");
    const QList<PostArticleRoute> articles = navigator->shown<PostArticleRoute>();
    ASSERT_EQ(articles.size(), 1);
    EXPECT_EQ(articles.first().article.id(), article.id());
    EXPECT_EQ(articles.first().post.id(), draft.id());

    // The bookmark button sits in the header and writes through the workspace.
    click(preview, "post.bookmark");
    EXPECT_TRUE(stored(draft.id()).isBookmarked());

    // The full-window button asks the window, and the preview follows the window's answer.
    click(preview, "post.fullWindow");
    EXPECT_TRUE(navigator->drafts().previewExpanded());
    EXPECT_EQ(page->paneWidget(), preview);
    EXPECT_TRUE(preview->isExpanded());
    EXPECT_FALSE(page->postList()->isVisibleTo(page));
    click(preview, "post.fullWindow");
    EXPECT_FALSE(navigator->drafts().previewExpanded());
    EXPECT_FALSE(preview->isExpanded());

    // The long-form preview edits through the window too.
    page->chooseType(WorkspaceDraftType::article);
    auto* longForm = qobject_cast<LongFormPreview*>(page->paneWidget());
    ASSERT_NE(longForm, nullptr);
    EXPECT_NE(longForm->findChild<BookmarkButton*>(), nullptr);
    // The preview the tab replaced goes once the event loop has run its deferred deletions.
    test::settleEvents();
    ASSERT_TRUE(test::clickOn(longForm->editButton()));
    ASSERT_EQ(navigator->shown<EditPostRoute>().size(), 2);
    EXPECT_EQ(navigator->shown<EditPostRoute>().last().record.id(), article.id());
    ASSERT_TRUE(test::clickOn(longForm->toggleButton()));
    EXPECT_TRUE(navigator->drafts().previewExpanded());
    EXPECT_TRUE(longForm->isExpanded());
}

TEST_F(LibraryPageTest, ThePreviewsOwnMenuAndButtonsMayReplaceIt)
{
    // Each click below replaces or rebuilds the preview that holds the menu or button clicked.
    post(QStringLiteral("Older post"), {{"updatedAt", "2025-01-01T00:00:00.000Z"}});
    const WorkspaceRecord draft = post(QStringLiteral("Newer post"), {{"updatedAt", "2026-01-01T00:00:00.000Z"}});
    PostBrowser* page = browser();
    QPointer<PostPreview> preview = qobject_cast<PostPreview*>(page->paneWidget());
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->record().id(), draft.id());

    // "Create linked article" saves an article, links it and asks the window to open it.
    auto* create = preview->content()->findChild<QAbstractButton*>(QStringLiteral("xArticle.createLinked"));
    ASSERT_NE(create, nullptr);
    ASSERT_TRUE(test::clickOn(create));
    test::settleEvents();
    EXPECT_FALSE(workspace->error()) << workspace->error()->toStdString();
    ASSERT_EQ(navigator->shown<PostArticleRoute>().size(), 1);
    EXPECT_EQ(stored(draft.id())["xArticleID"], navigator->shown<PostArticleRoute>().first().article.id());

    // The new article now leads the list; the post's row brings its preview back, and "None"
    // from that preview's own article menu unlinks it.
    LibraryPostList* list = page->postList();
    const QPoint row = list->view()->visualRect(list->model()->index(list->model()->rowOf(draft.id()))).center();
    ASSERT_TRUE(test::clickOn(list->view()->viewport(), Qt::LeftButton, {}, row));
    preview = qobject_cast<PostPreview*>(page->paneWidget());
    ASSERT_TRUE(preview);
    ASSERT_EQ(preview->record().id(), draft.id());
    auto* picker = preview->content()->findChild<StudioChoicePicker*>(QStringLiteral("xArticle.picker"));
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(test::clickMenuItem(picker->menuButton(), QStringLiteral("None")));
    EXPECT_EQ(stored(draft.id())["xArticleID"], "");

    // "Move to Trash" from "More actions" takes the item, and its preview, away.
    preview = qobject_cast<PostPreview*>(page->paneWidget());
    ASSERT_TRUE(preview);
    ASSERT_TRUE(test::clickMenuItem(preview->moreActions(), QStringLiteral("Move to Trash")));
    EXPECT_TRUE(Workspace::isInTrash(stored(draft.id())));
    EXPECT_FALSE(preview);
    ASSERT_TRUE(page->current());
    EXPECT_NE(page->current()->id(), draft.id());
}

TEST_F(LibraryPageTest, TheInlineEditorReportsToTheWindow)
{
    const WorkspaceRecord article = put(QStringLiteral("article"), {{"title", "The long read"}, {"platform", "x"}, {"state", "draft"},
        {"body", "Article body"}, {"updatedAt", "2025-01-01T00:00:00.000Z"}}, projectID);
    const WorkspaceRecord draft = post(QStringLiteral("Draft words"), {{"xArticleID", article.id()}});
    PostBrowser* page = browser();
    navigator->drafts().setPostBeingEdited(stored(draft.id()));
    auto* editor = qobject_cast<editors::PostInlineEditor*>(page->paneWidget());
    ASSERT_NE(editor, nullptr);
    const int before = navigator->navigations;

    // Unsaved edits are the window's to guard.
    editor->setTitle(QStringLiteral("A new title"));
    EXPECT_EQ(navigator->dirtyFlags, QList<bool>{true});
    // Leaving goes through the window's navigation, after the editor's own handler returned.
    Q_EMIT editor->back();
    EXPECT_EQ(navigator->navigations, before);
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->navigations, before + 1);

    // A save finishes editing: nothing is left unsaved and the reader shows the post again.
    ASSERT_TRUE(test::clickOn(editor->saveButton()));
    QCoreApplication::processEvents();
    EXPECT_EQ(stored(draft.id()).title(), QStringLiteral("A new title"));
    EXPECT_EQ(navigator->dirtyFlags.first(), true);
    EXPECT_EQ(navigator->dirtyFlags.last(), false);
    EXPECT_EQ(navigator->navigations, before + 2);

    Q_EMIT editor->openArticle(article, stored(draft.id()));
    ASSERT_EQ(navigator->shown<PostArticleRoute>().size(), 1);
    EXPECT_EQ(navigator->shown<PostArticleRoute>().first().article.id(), article.id());
}

TEST_F(LibraryPageTest, StatusMessagesSitOnTheStatusCapsule)
{
    QWidget host;
    AppServices& services = navigator->services();
    WindowBanners banners(*workspace, services.schedulingStatus(), services.ideaStatus(), &host);
    auto* banner = host.findChild<StatusGlass*>(QStringLiteral("banner"));
    ASSERT_NE(banner, nullptr);
    // Under the paper theme the capsule is filled #ECE6DC; in its middle nothing else shows.
    studioAppearance(banner, StudioPalette{StudioTheme::paper});
    banner->resize(200, 40);
    QImage picture(banner->size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    banner->render(&picture, {}, {}, QWidget::DrawWindowBackground);
    const QColor middle = picture.pixelColor(100, 30);
    EXPECT_NEAR(middle.red(), 0xEC, 3);
    EXPECT_NEAR(middle.green(), 0xE6, 3);
    EXPECT_NEAR(middle.blue(), 0xDC, 3);
}

TEST_F(LibraryPageTest, PicturesOfEachTheme)
{
    post(QStringLiteral("A thread about field recording"), {{"schedule", QJsonObject{{"status", "queued"}}}, {"bookmarked", true}});
    post(QStringLiteral("Notes from the workshop, with a title long enough to need a second line in the list"),
        {{"platform", "linkedin"}, {"image", QJsonObject{{"file", "a.png"}}}});
    put(QStringLiteral("newsletter"), {{"title", "March letter"}, {"state", "synced"}}, projectID);
    put(QStringLiteral("idea"), {{"topic", "Skipped idea"}, {"text", "An idea the writer set aside."}, {"status", "skipped"}}, projectID);
    auto* home = show<WorkspaceHomePage>();
    auto* trash = show<TrashPage>();
    // The Library page with the newsletter's long-form preview beside the list.
    auto* library = show<LibraryPage>();
    library->browser()->chooseType(WorkspaceDraftType::newsletter);
    // The Workspace page with the bookmarked thread's post preview.
    const int thread = listed(home->browser()).indexOf(QStringLiteral("A thread about field recording"));
    ASSERT_GE(thread, 0);
    clickRow(home->browser(), thread);
    ASSERT_NE(qobject_cast<PostPreview*>(home->browser()->paneWidget()), nullptr);
    ASSERT_NE(qobject_cast<LongFormPreview*>(library->browser()->paneWidget()), nullptr);
    const QString out = test::outputFolder(QStringLiteral("library"));
    for (StudioTheme theme : {StudioTheme::paper, StudioTheme::graphite, StudioTheme::light}) {
        for (QWidget* page : {static_cast<QWidget*>(home), static_cast<QWidget*>(trash), static_cast<QWidget*>(library)}) {
            bringForward(page);
            studioAppearance(page, StudioPalette{theme});
            QApplication::processEvents();
            const QImage picture = page->grab().toImage();
            EXPECT_EQ(picture.size(), page->size() * picture.devicePixelRatio());
            const QString name = page == home ? QStringLiteral("library") : page == trash ? QStringLiteral("trash") : QStringLiteral("library-letter");
            EXPECT_TRUE(picture.save(out + QStringLiteral("/%1-%2.png").arg(name, rawValue(theme))));
        }
    }
}

} // namespace
} // namespace quillmere::library
