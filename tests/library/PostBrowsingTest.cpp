// The drafts browser's rules over a real workspace: which records each filter, platform and search
// lists, the sort orders, the row texts, and the cached listing agreeing with the plain rules.
#include "library/PostBrowserIndex.h"
#include "library/PostBrowsing.h"
#include "support/WorkspaceFixture.h"
#include "workspace/RecordSummary.h"

#include <QJsonArray>

namespace quillmere::library {
namespace {

using test::WorkspaceFixture;

// Builds the object stored under a draft's "schedule" field, holding nothing but its status.
QJsonObject scheduled(const char* status) { return {{QStringLiteral("status"), QString::fromLatin1(status)}}; }

// Gives the tests one selected project and two ways to check a listing: titles() holds the cached
// index against the plain rules, while takeChanges() and freshIDs() hold a view updated row by row
// against an index that starts from nothing.
class PostBrowsingTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        // Has to come first, since the lines below already use the workspace.
        WorkspaceFixture::SetUp();
        // A project of its own, without the sample drafts of a new workspace.
        projectID = add(QStringLiteral("project"), {{"name", "Browsing"}}).id();
        // Listings cover the selected project, so without this the records filed by putHere()
        // would not be the ones listed.
        workspace->selectProject(projectID);
    }
    WorkspaceRecord putHere(const QString& kind, QJsonObject fields)
    {
        // The project is passed apart from the fields, so a test need not name it to have its
        // record listed.
        return put(kind, fields, projectID);
    }
    QStringList titles(const PostBrowserState& state)
    {
        // The expected order comes from the uncached path: browserRecords() selects and
        // sortRecords() orders. The index has to reproduce both steps on its own.
        QList<WorkspaceRecord> list = browserRecords(*workspace, state);
        sortRecords(list, state.draftSort);
        // The cached listing gives the same, twice over (fresh and from its cache).
        PostBrowserIndex index;
        // Whole records are compared, not just their titles, so a row with outdated fields fails
        // as well. These checks do not stop the test, and the caller still gets its titles.
        EXPECT_EQ(index.list(*workspace, state), list);
        EXPECT_EQ(index.list(*workspace, state), list);
        QStringList result;
        for (const WorkspaceRecord& record : list)
            result << record.title();
        return result;
    }
    // A view's ids brought up to date by the row changes it was given, as the view applies them.
    static void takeChanges(QList<QString>& ids, const PostBrowserIndex::Rows& rows)
    {
        // The changes must be applied in the order given, because each row number counts in the
        // list as the earlier changes left it. With a, b, c, removing row 0 and then inserting a
        // at row 2 gives b, c, a.
        for (const PostBrowserIndex::RowChange& change : rows.changes) {
            if (change.inserted)
                ids.insert(change.row, change.id);
            else
                ids.removeAt(change.row);
        }
    }
    // The ids of a fresh index's listing.
    QList<QString> freshIDs(const PostBrowserState& state)
    {
        // A new index has no earlier listing to patch, so its order is the reference for one that
        // was kept up to date by changes.
        QList<QString> fresh;
        for (const WorkspaceRecord& record : PostBrowserIndex().list(*workspace, state))
            fresh << record.id();
        return fresh;
    }
};

TEST_F(PostBrowsingTest, FiltersPlatformsAndSearch)
{
    // The accented body and the upper-case reference serve the search cases below, which look for
    // them in other letter case and without the accent.
    putHere(QStringLiteral("draft"), {{"title", "Plain X"}, {"content", "Body café"}, {"platform", "x"}, {"referenceId", "PRO-007"}});
    putHere(QStringLiteral("draft"), {{"title", "Queued"}, {"content", "b"}, {"platform", "linkedin"}, {"schedule", scheduled("queued")}});
    putHere(QStringLiteral("draft"), {{"title", "Failed"}, {"content", "c"}, {"platform", "x"}, {"schedule", scheduled("failed")}});
    putHere(QStringLiteral("draft"), {{"title", "Posted"}, {"content", "d"}, {"platform", "x"}, {"schedule", scheduled("posted")}});
    // The platform here is deliberate: the case for platform "x" must leave this newsletter out
    // although the field matches.
    putHere(QStringLiteral("newsletter"), {{"title", "Letter"}, {"state", "draft"}, {"platform", "x"}});
    putHere(QStringLiteral("script"), {{"title", "Script"}, {"platform", "youtube"}, {"state", "ready"}});
    putHere(QStringLiteral("article"), {{"title", "LinkedIn piece"}, {"platform", "linkedin"}, {"writingOnly", true}, {"state", "draft"}});
    putHere(QStringLiteral("article"), {{"title", "X piece"}, {"platform", "x"}, {"state", "draft"}});
    // An idea keeps its heading in "topic" rather than "title"; title() returns it all the same,
    // as the expected "Open idea" shows.
    putHere(QStringLiteral("idea"), {{"topic", "Open idea"}, {"text", "about X"}, {"status", "draft"}});
    putHere(QStringLiteral("idea"), {{"topic", "Picked idea"}, {"text", "t"}, {"status", "picked"}});
    putHere(QStringLiteral("source"), {{"title", "A source"}, {"text", "s"}});

    struct Case {
        const char* name;
        PostBrowserState state;
        QStringList expected;
    };
    // Starts from a default state and sorts by title, so the expected lists are alphabetical and
    // do not depend on when the records were put. The edit runs last and could replace the sort
    // too.
    const auto state = [](auto edit) {
        PostBrowserState s;
        s.draftSort = DraftSort::title;
        edit(s);
        return s;
    };
    // Of the eleven records, seven pass the first case: the posted draft, both ideas and the
    // source drop out. The draft filter then also loses Queued, for its schedule, and Script,
    // whose state is "ready"; a failed schedule still counts as a draft.
    const Case cases[] = {
        {"all lists every unpublished draft type", state([](auto&) {}),
            {"Failed", "Letter", "LinkedIn piece", "Plain X", "Queued", "Script", "X piece"}},
        {"draft leaves out scheduled posts and a script in another state", state([](auto& s) { s.filter = PostBrowserFilter::draft; }),
            {"Failed", "Letter", "LinkedIn piece", "Plain X", "X piece"}},
        {"ready to schedule", state([](auto& s) { s.filter = PostBrowserFilter::scheduling; }), {"Failed", "Letter"}},
        {"substack is the newsletters", state([](auto& s) { s.platform = QStringLiteral("substack"); }), {"Letter"}},
        {"a newsletter's own platform field is never compared", state([](auto& s) { s.platform = QStringLiteral("x"); }),
            {"Failed", "Plain X", "X piece"}},
        {"LinkedIn writing-only article is its own type", state([](auto& s) { s.type = WorkspaceDraftType::linkedInArticle; }),
            {"LinkedIn piece"}},
        {"X articles", state([](auto& s) { s.type = WorkspaceDraftType::article; }), {"X piece"}},
        {"lower case finds the upper-case reference", state([](auto& s) { s.search = QStringLiteral("pro-00"); }), {"Plain X"}},
        {"diacritics count", state([](auto& s) { s.search = QStringLiteral("cafe"); }), {}},
        {"the accented search finds it", state([](auto& s) { s.search = QStringLiteral("CAFÉ"); }), {"Plain X"}},
        {"spaces alone are no search", state([](auto& s) {
             // The blank search is paired with a filter so that the expected rows are exactly
             // those of the filter alone, as in the case for scheduling above.
             s.search = QStringLiteral("   ");
             s.filter = PostBrowserFilter::scheduling;
         }),
            {"Failed", "Letter"}},
        {"type labels are searched", state([](auto& s) { s.search = QStringLiteral("youtube script"); }), {"Script"}},
        {"platform names are searched", state([](auto& s) { s.search = QStringLiteral("substack"); }), {"Letter"}},
        {"ideas list only open ideas", state([](auto& s) { s.filter = PostBrowserFilter::ideas; }), {"Open idea"}},
        {"ideas search text, not the platform", state([](auto& s) {
             // The word stands in the idea's text, "about X", and not in its topic, so a search of
             // topics alone would miss it.
             s.filter = PostBrowserFilter::ideas;
             s.search = QStringLiteral("about");
         }),
            {"Open idea"}},
        {"ideas never match a platform name", state([](auto& s) {
             // The idea holds these words in neither topic nor text, so a hit could come only from
             // a label added to what is searched.
             s.filter = PostBrowserFilter::ideas;
             s.search = QStringLiteral("social post");
         }),
            {}},
    };
    // Each call also runs the comparison with the cached index inside titles(), so the cases test
    // both paths.
    for (const Case& c : cases)
        EXPECT_EQ(titles(c.state), c.expected) << c.name;
}

TEST_F(PostBrowsingTest, SearchFindsEveryScriptButNeverAcrossTwoTexts)
{
    // One record carries title, body and subtitle, each starting or ending with a letter that a
    // careless join of the texts would bring together.
    putHere(QStringLiteral("draft"),
        {{"title", "ΣΊΣΥΦΟΣ"}, {"content", "Ends with a grin 😀 and Straße"}, {"platform", "x"}, {"subtitle", "Σub"}});
    // The same index answers the whole table, so later searches may use what it kept from earlier
    // ones.
    PostBrowserIndex index;
    // Folding changes letter case and joins the two forms of small sigma, but ß stays one letter:
    // "STRAßE" finds "Straße".
    const struct {
        const char* search;
        bool found;
    } cases[] = {
        {"σίσυφος", true}, // final sigma folds like the capital
        {"😀 and", true},
        {"STRAßE", true},
        {"σοσ", false},
        {"σends", false}, // the title's end and the body's start are two texts
        {"straßeσ", false}, // the body's end and the subtitle's start too
        {"σub", true},
    };
    for (const auto& c : cases) {
        PostBrowserState state;
        state.search = QString::fromUtf8(c.search);
        // The project holds this one draft, so the size is 1 when it is found and 0 when not.
        EXPECT_EQ(index.list(*workspace, state).size(), c.found ? 1 : 0) << c.search;
        const WorkspaceRecord record = workspace->workspaceDrafts().value(0);
        // Asks the plain rule the same question about the same draft. If just one of the two
        // checks fails, the index and the rule have drifted apart.
        EXPECT_EQ(matches(PostBrowserFilter::all, record, std::nullopt, state.search), c.found) << c.search;
    }
}

TEST_F(PostBrowsingTest, BookmarksAndOtherProjects)
{
    // Kept is dated a day before Other, which lets the last check tell update order from bookmark
    // order.
    const WorkspaceRecord kept = putHere(QStringLiteral("draft"),
        {{"title", "Kept"}, {"content", "a"}, {"platform", "x"}, {"updatedAt", "2026-01-01T00:00:00.000Z"}});
    putHere(QStringLiteral("draft"), {{"title", "Other"}, {"content", "b"}, {"platform", "x"}, {"updatedAt", "2026-01-02T00:00:00.000Z"}});
    put(QStringLiteral("draft"), {{"title", "Elsewhere"}, {"content", "c"}, {"platform", "x"}}, QStringLiteral("another-project"));
    // Bookmarks the record as the workspace now holds it, not the copy returned when it was put.
    workspace->setBookmarked(stored(kept.id()), true);
    PostBrowserState state;
    state.bookmarkedOnly = true;
    EXPECT_EQ(titles(state), QStringList{QStringLiteral("Kept")});
    state.bookmarkedOnly = false;
    // The state is back to its default order, newest first, so Other leads. Kept stays below it,
    // which means that setting a bookmark must not count as an update. The draft of the other
    // project appears in neither listing.
    EXPECT_EQ(titles(state), (QStringList{QStringLiteral("Other"), QStringLiteral("Kept")}));
}

TEST_F(PostBrowsingTest, SortOrders)
{
    // Lets a time string stand in the same field lists as the number 5 below, which is no time at
    // all.
    const auto at = [](const char* time) { return QJsonValue(QString::fromLatin1(time)); };
    // Shares its update time with "e", and its title with "c", so both kinds of tie are covered by
    // this one record.
    putHere(QStringLiteral("draft"), {{"id", "a"}, {"title", "Item 10"}, {"content", "x"}, {"updatedAt", at("2026-01-02T00:00:00.000Z")}});
    putHere(QStringLiteral("draft"), {{"id", "b"}, {"title", "item 9"}, {"content", "x"}, {"updatedAt", at("not a time")}});
    // Written without milliseconds, and still a valid time: it has to sort among the dated
    // records, one day before "a" and "e".
    putHere(QStringLiteral("draft"), {{"id", "c"}, {"title", "Item 10"}, {"content", "x"}, {"updatedAt", at("2026-01-01T00:00:00Z")}});
    putHere(QStringLiteral("draft"), {{"id", "d"}, {"title", "Zed"}, {"content", "x"}, {"updatedAt", 5}});
    putHere(QStringLiteral("draft"), {{"id", "e"}, {"title", "Apple"}, {"content", "x"}, {"updatedAt", at("2026-01-02T00:00:00.000Z")}});

    // Joins the ids into one word, so a whole order can be compared at a glance. The index is not
    // involved here.
    const auto ids = [&](DraftSort sort) {
        QList<WorkspaceRecord> list = browserRecords(*workspace, PostBrowserState());
        sortRecords(list, sort);
        QString result;
        for (const WorkspaceRecord& record : list)
            result += record.id();
        return result;
    };
    // Records without a valid time come last in both orders; ties go to the greater id.
    EXPECT_EQ(ids(DraftSort::lastUpdated), QStringLiteral("eacdb"));
    // This is not the reverse of the order above. Only the dated groups change places: "c" moves
    // ahead of the tied "e" and "a", while "e" still precedes "a" and the undated "d" and "b" stay
    // last.
    EXPECT_EQ(ids(DraftSort::oldestUpdate), QStringLiteral("ceadb"));
    // Digits compare by value, letter case is ignored, equal titles put the greater id first.
    EXPECT_EQ(ids(DraftSort::title), QStringLiteral("ebcad"));
    // The stored name has an en dash. The same words with a plain hyphen are not recognised, and
    // an unknown name falls back to the last-updated order.
    EXPECT_EQ(draftSortFromStored(QStringLiteral("Title A\u2013Z")), DraftSort::title);
    EXPECT_EQ(draftSortFromStored(QStringLiteral("Title A-Z")), DraftSort::lastUpdated);
}

TEST_F(PostBrowsingTest, StatusesAndRowTexts)
{
    // The scheduling filter is offered in the third call alone: it goes away when the first
    // argument is true, and also when the type is a script.
    EXPECT_EQ(statuses(true, std::nullopt), (QList{PostBrowserFilter::all, PostBrowserFilter::draft}));
    EXPECT_EQ(statuses(false, WorkspaceDraftType::script), (QList{PostBrowserFilter::all, PostBrowserFilter::draft}));
    EXPECT_EQ(statuses(false, std::nullopt),
        (QList{PostBrowserFilter::all, PostBrowserFilter::draft, PostBrowserFilter::scheduling}));

    // The record is built in memory and not stored, since the row texts depend on nothing but its
    // fields.
    const WorkspaceRecord queued(QStringLiteral("draft"),
        {{"platform", "x"}, {"schedule", scheduled("queued")}, {"image", QJsonObject{{"file", "a.png"}}}});
    EXPECT_EQ(postBrowserStatus(queued), QStringLiteral("X \u00B7 Scheduled \u00B7 Image"));
    // The image decides the icon here, ahead of the platform and the schedule.
    EXPECT_EQ(postBrowserIcon(queued), QStringLiteral("photo"));
    EXPECT_EQ(rowStatusLine(queued), (RowStatusLine{QStringLiteral("X \u00B7 Scheduled \u00B7 Image"), QStringLiteral("x")}));

    // A newsletter's line names its type and state. It has no platform to pass on, so the second
    // member stays empty.
    const WorkspaceRecord letter(QStringLiteral("newsletter"), {{"state", "synced"}});
    EXPECT_EQ(postBrowserIcon(letter), QStringLiteral("envelope"));
    EXPECT_EQ(rowStatusLine(letter), (RowStatusLine{QStringLiteral("Newsletter \u00B7 Synced"), QString()}));
    // Without a state the part after the separator is empty but the separator remains, so the
    // expected text ends in a dot and a space.
    const WorkspaceRecord script(QStringLiteral("script"), {{"platform", "youtube"}});
    EXPECT_EQ(rowStatusLine(script), (RowStatusLine{QStringLiteral("YouTube script \u00B7 "), QStringLiteral("youtube")}));
    // A LinkedIn article counts as its own type only when it is writing-only; a script without a
    // state is no draft.
    EXPECT_EQ(draftType(WorkspaceRecord(QStringLiteral("article"), {{"platform", "linkedin"}, {"writingOnly", false}})),
        WorkspaceDraftType::article);
    EXPECT_FALSE(statusHolds(PostBrowserFilter::draft, script));
    const WorkspaceRecord idea(QStringLiteral("idea"), {{"status", "draft"}});
    EXPECT_EQ(postBrowserStatus(idea), QStringLiteral("Post idea"));
    EXPECT_EQ(postBrowserIcon(idea), QStringLiteral("sparkles"));
    // An empty "video" object is enough: its presence adds the word and selects the icon, whatever
    // it contains.
    const WorkspaceRecord video(QStringLiteral("draft"), {{"platform", "tiktok"}, {"video", QJsonObject()}, {"schedule", scheduled("uncertain")}});
    EXPECT_EQ(postBrowserStatus(video), QStringLiteral("TikTok \u00B7 Check publishing \u00B7 Video"));
    EXPECT_EQ(postBrowserIcon(video), QStringLiteral("play.rectangle"));
}

TEST_F(PostBrowsingTest, CachedListingFollowsChangedRecords)
{
    const WorkspaceRecord first = putHere(QStringLiteral("draft"), {{"title", "Alpha"}, {"content", "x"}, {"platform", "x"}});
    putHere(QStringLiteral("draft"), {{"title", "Beta"}, {"content", "x"}, {"platform", "x"}});
    PostBrowserIndex index;
    PostBrowserState state;
    state.search = QStringLiteral("alpha");
    // This first search makes the index work out and keep the texts that the rename below makes
    // outdated.
    ASSERT_EQ(index.list(*workspace, state).size(), 1);
    // Works on the stored record, so the save changes the title and leaves its other fields as
    // they are.
    WorkspaceRecord renamed = stored(first.id());
    renamed.setText(QStringLiteral("title"), QStringLiteral("Gamma"));
    workspace->save(renamed);
    // follow() is not called in this test, so list() itself has to notice the save. An index that
    // kept the old texts would still find "alpha" here.
    EXPECT_TRUE(index.list(*workspace, state).isEmpty());
    // Losing the old title is not enough; the new one must be searchable as well.
    state.search = QStringLiteral("gamma");
    EXPECT_EQ(index.list(*workspace, state).size(), 1);
}

TEST_F(PostBrowsingTest, SavedRecordsMoveTheirRowsAsAFreshListingSortsThem)
{
    // Put in no particular order, so a listing that merely kept the order of arrival would not
    // pass as sorted.
    for (const char* title : {"Delta", "Bravo", "Foxtrot", "Alpha", "Echo", "Charlie"})
        putHere(QStringLiteral("draft"), {{"title", title}, {"content", "x"}, {"platform", "x"}});
    struct Case {
        DraftSort sort;
        const char* saved;
        const char* title;
    };
    // The cases share one workspace and build on each other. By the fourth, the titles run
    // Aardvark, Alpha, Charlie, Delta, Foxtrot, Zulu; Charlie becomes Dorothy and moves from row 2
    // to row 3, just below Delta. "Golf" matches no title, so the last case adds a record.
    for (const Case& c : {Case{DraftSort::title, "Echo", "Aardvark"}, Case{DraftSort::title, "Bravo", "Zulu"},
             Case{DraftSort::title, "Delta", "Delta"}, Case{DraftSort::title, "Charlie", "Dorothy"},
             Case{DraftSort::lastUpdated, "Foxtrot", "Foxtrot"}, Case{DraftSort::oldestUpdate, "Alpha", "Alpha"},
             Case{DraftSort::lastUpdated, "Golf", "Golf"}}) {
        // A new index per case means that its first answer is a whole listing and that no changes
        // from the case before are waiting.
        PostBrowserIndex index;
        PostBrowserState state;
        state.draftSort = c.sort;
        // Both calls of rows() get this same variable. At 0 the view has taken nothing yet, so the
        // first answer is the whole listing; the second has to bring just what happened since.
        quint64 taken = 0;
        PostBrowserIndex::Rows rows = index.rows(*workspace, state, taken);
        ASSERT_TRUE(rows.whole);
        QList<QString> ids = rows.ids;

        // The saved record (or a new one) with the title, and changed words.
        WorkspaceRecord saved;
        for (const WorkspaceRecord& record : workspace->records())
            if (record.title() == QLatin1String(c.saved))
                saved = record;
        // No record has the title, so one is created in the listed project. In that case the view
        // should see an insertion without a removal.
        if (saved.id().isEmpty())
            saved = WorkspaceRecord::newRecord(QStringLiteral("draft"), projectID, workspace->now());
        saved.setText(QStringLiteral("title"), QString::fromLatin1(c.title));
        saved.setText(QStringLiteral("platform"), QStringLiteral("x"));
        // The content changes even where the title does not, so the Delta, Foxtrot and Alpha cases
        // still save a changed record.
        saved.setText(QStringLiteral("content"), QStringLiteral("changed ") + QString::fromLatin1(c.title));
        workspace->save(saved);
        // Comes after the save and before rows(): this is where the index learns of the change
        // that the next call turns into row changes.
        index.follow(*workspace);

        // Only the changed rows reach the view, and they bring it to the order of a fresh listing.
        rows = index.rows(*workspace, state, taken);
        // A whole listing would make the comparison below pass without testing the row changes, so
        // it ends the test.
        ASSERT_FALSE(rows.whole) << c.saved;
        // Moving one record takes at most a removal and an insertion. More would mean that rows
        // are touched which did not move.
        EXPECT_LE(rows.changes.size(), 2u) << c.saved;
        takeChanges(ids, rows);
        // The list taken before the save, patched by the changes, has to equal one built from
        // scratch afterwards.
        EXPECT_EQ(ids, freshIDs(state)) << c.saved << " as " << c.title;
    }
}

// A saved record whose row sits anywhere in the listing, the middle rows included (where a search
// for its new place looks first), moves to where a fresh listing puts it: to the top or the bottom
// by its new time, or to the top by its new title.
TEST_F(PostBrowsingTest, ASavedRecordMovesFromEveryRowToItsNewPlace)
{
    // An odd count gives one exact middle row, row 3 of 0 to 6. The dates below put a 0 before a
    // single digit, so this can grow to 9 at most.
    constexpr int count = 7;
    // Titles and times rise together: Item 0 is the oldest and Item 6 the newest, so each sort
    // starts from a known order.
    for (int i = 0; i < count; ++i)
        putHere(QStringLiteral("draft"), {{"title", QStringLiteral("Item %1").arg(i)}, {"content", "x"}, {"platform", "x"},
                                           {"updatedAt", QStringLiteral("2026-01-0%1T00:00:00.000Z").arg(i + 1)}});
    // Runs on across the sorts and is not reset, so that later titles and contents differ from
    // those already saved.
    int saves = 0;
    for (const DraftSort sort : {DraftSort::lastUpdated, DraftSort::oldestUpdate, DraftSort::title}) {
        for (int row = 0; row < count; ++row) {
            PostBrowserIndex index;
            PostBrowserState state;
            state.draftSort = sort;
            quint64 taken = 0;
            PostBrowserIndex::Rows rows = index.rows(*workspace, state, taken);
            ASSERT_TRUE(rows.whole);
            QList<QString> ids = rows.ids;

            // Saved now, later than any other; under the title sort, renamed to come first.
            WorkspaceRecord saved = stored(ids[row]);
            // The number falls with each save, so each new title sorts before the ones given
            // earlier. The two time sorts have used 14 saves, so the first title is "Aa 85"; as
            // the counter is raised again for the content, the next is "Aa 83".
            if (sort == DraftSort::title)
                saved.setText(QStringLiteral("title"), QStringLiteral("Aa %1").arg(100 - ++saves));
            saved.setText(QStringLiteral("content"), QStringLiteral("changed %1").arg(++saves));
            // Each save is stamped to the millisecond: one in the same millisecond as the last
            // would tie with it rather than come after it.
            const qint64 previous = QDateTime::currentMSecsSinceEpoch();
            while (QDateTime::currentMSecsSinceEpoch() == previous) {
            }
            workspace->save(saved);
            index.follow(*workspace);

            rows = index.rows(*workspace, state, taken);
            // As above, a whole listing would prove nothing about moved rows.
            ASSERT_FALSE(rows.whole);
            takeChanges(ids, rows);
            EXPECT_EQ(ids, freshIDs(state)) << "sort " << int(sort) << ", row " << row;
            // Checks the place itself besides the agreement with a fresh listing: the saved record
            // is last, at row 6, under the oldest-first order and first under the other two.
            EXPECT_EQ(ids.indexOf(saved.id()), sort == DraftSort::oldestUpdate ? count - 1 : 0) << "sort " << int(sort) << ", row " << row;
        }
    }
}

// Two indexes told of every change: one keeps its listing and takes each change row by row, the
// other lists each filter in turn. Both agree with the plain rules after every step, and so do
// the counts by type.
TEST_F(PostBrowsingTest, AFollowingIndexAgreesWithTheRulesThroughEveryKindOfChange)
{
    // The three dated records get different times, so their order is certain and a record
    // returning later can be told from one that never left.
    const WorkspaceRecord article = putHere(QStringLiteral("article"),
        {{"title", "Piece"}, {"body", "b"}, {"platform", "x"}, {"state", "draft"}, {"updatedAt", "2026-01-03T00:00:00.000Z"}});
    const WorkspaceRecord posted = putHere(QStringLiteral("draft"),
        {{"title", "Out"}, {"content", "a"}, {"platform", "x"}, {"schedule", scheduled("posted")}, {"updatedAt", "2026-01-02T00:00:00.000Z"}});
    const WorkspaceRecord mover = putHere(QStringLiteral("draft"),
        {{"title", "Mover"}, {"content", "m"}, {"platform", "x"}, {"updatedAt", "2026-01-01T00:00:00.000Z"}});
    // Appears under the ideas filter alone, which makes it the record that tests that filter when
    // it is picked.
    const WorkspaceRecord open = putHere(QStringLiteral("idea"), {{"topic", "Open"}, {"text", "t"}, {"status", "draft"}});
    putHere(QStringLiteral("newsletter"), {{"title", "Letter"}, {"state", "draft"}});

    PostBrowserIndex following;
    PostBrowserIndex cycling;
    // Asks the cycling index for three filters in turn and the following index for one. The first
    // therefore keeps switching listings, while the second can hold on to its own and has to patch
    // it.
    const auto agree = [&](const char* step) {
        for (const PostBrowserFilter filter : {PostBrowserFilter::all, PostBrowserFilter::ideas, PostBrowserFilter::draft}) {
            PostBrowserState state;
            state.filter = filter;
            // Worked out anew from the workspace at each step, so the expectation cannot inherit
            // an error from the one before.
            QList<WorkspaceRecord> expected = browserRecords(*workspace, state);
            sortRecords(expected, state.draftSort);
            EXPECT_EQ(cycling.list(*workspace, state), expected) << step << " " << rawValue(filter).toStdString();
            if (filter == PostBrowserFilter::all)
                EXPECT_EQ(following.list(*workspace, state), expected) << step;
        }
        const QList<WorkspaceRecord> drafts = workspace->workspaceDrafts();
        for (const WorkspaceDraftType type : allDraftTypes) {
            // The expected count comes from draftType() over the drafts themselves, independently
            // of any counters the index keeps.
            const auto ofType = std::count_if(drafts.begin(), drafts.end(), [&](const WorkspaceRecord& r) { return draftType(r) == type; });
            EXPECT_EQ(following.count(*workspace, rawValue(type)), ofType) << step << " " << rawValue(type).toStdString();
        }
        // An empty type name asks for the count over all types together.
        EXPECT_EQ(following.count(*workspace, QString()), drafts.size()) << step;
    };
    // Stores the edited record, lets both indexes follow, and only then compares. With follow()
    // left out, the step would test how list() and count() catch up by themselves instead.
    const auto change = [&](const char* step, const QString& id, const std::function<void(WorkspaceRecord&)>& edit) {
        WorkspaceRecord record = stored(id);
        edit(record);
        putRecord(record);
        following.follow(*workspace);
        cycling.follow(*workspace);
        agree(step);
    };
    // Fills both indexes before the first change, so that the later steps have listings and counts
    // to update.
    agree("at first");
    // Both fields change in one edit, because a LinkedIn article without "writingOnly" is not
    // counted as the LinkedIn type. One type's count has to fall as the other's rises.
    change("an article becomes a LinkedIn one", article.id(), [](WorkspaceRecord& r) {
        r.setText(QStringLiteral("platform"), QStringLiteral("linkedin"));
        r.fields.insert(QStringLiteral("writingOnly"), true);
    });
    // A posted draft is in no listing, so this one enters the "all" filter; being queued, it stays
    // out of the draft filter.
    change("a posted draft is queued again", posted.id(), [](WorkspaceRecord& r) { r.fields.insert(QStringLiteral("schedule"), scheduled("queued")); });
    // The record still exists but belongs elsewhere, so its row has to go although nothing was
    // deleted.
    change("a draft moves to another project", mover.id(), [](WorkspaceRecord& r) { r.setText(QStringLiteral("projectId"), QStringLiteral("elsewhere")); });
    // The idea leaves the ideas filter, while the two draft filters should not change.
    change("an idea is picked", open.id(), [](WorkspaceRecord& r) { r.setText(QStringLiteral("status"), QStringLiteral("picked")); });
    change("the article turns back", article.id(), [](WorkspaceRecord& r) {
        r.setText(QStringLiteral("platform"), QStringLiteral("x"));
        r.fields.remove(QStringLiteral("writingOnly"));
    });
    // The new time is later than the January dates set above, so the draft has to come back in a
    // different place from the one it left.
    change("the draft comes back, newest", mover.id(), [&](WorkspaceRecord& r) {
        r.setText(QStringLiteral("projectId"), projectID);
        r.setText(QStringLiteral("updatedAt"), QStringLiteral("2026-02-01T00:00:00.000Z"));
    });
    // The order matters: the draft is trashed first and then deleted out of the trash. The second
    // step removes a record that the listings have already dropped, so they must stay the same.
    for (const bool trashing : {true, false}) {
        if (trashing)
            workspace->trashLibraryItem(stored(posted.id()));
        else
            workspace->deleteLibraryItem(stored(posted.id()));
        following.follow(*workspace);
        cycling.follow(*workspace);
        agree(trashing ? "a draft goes to the trash" : "a draft is deleted");
    }
}

// A first search over many records whose texts were not prepared ahead works them out on every
// core at once, and finds exactly what the plain rules find.
TEST_F(PostBrowsingTest, AFirstSearchOverManyUnpreparedRecordsFindsWhatTheRulesFind)
{
    QList<WorkspaceRecord> many;
    // One in seven records, 86 of the 600, mentions tools. The others differ from them in text but
    // are listed alike.
    for (int i = 0; i < 600; ++i) {
        WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("draft"), projectID, workspace->now());
        record.setText(QStringLiteral("title"), QStringLiteral("Draft %1").arg(i));
        record.setText(QStringLiteral("content"), i % 7 == 0 ? QStringLiteral("About Tools") : QStringLiteral("About walks"));
        record.setText(QStringLiteral("platform"), QStringLiteral("x"));
        many.append(record);
    }
    // Stores the records in one call, before the index exists, so it has had no chance to prepare
    // their texts.
    workspace->put(many);
    PostBrowserIndex index;
    PostBrowserState state;
    ASSERT_EQ(index.list(*workspace, state).size(), 600);
    // A listing without a search leaves the search texts alone, so all 600 records are still
    // waiting. Were they ready by now, the searches below would not test the first-time work.
    ASSERT_EQ(index.unsearched().size(), 600);
    // The three searches cover a wide, a narrow and an empty result. By title, "draft 59" finds
    // Draft 59 and Draft 590 to 599, eleven records.
    for (const char* search : {"tools", "draft 59", "nothing like it"}) {
        state.search = QString::fromLatin1(search);
        QList<WorkspaceRecord> expected = browserRecords(*workspace, state);
        sortRecords(expected, state.draftSort);
        EXPECT_EQ(index.list(*workspace, state), expected) << search;
    }
    // The state still holds the last search, which finds nothing. Even so, the texts of all
    // records were worked out on the way, so none is left waiting.
    EXPECT_EQ(index.list(*workspace, state).size(), 0);
    EXPECT_TRUE(index.unsearched().isEmpty());
}

// The store's search finds exactly what the texts' own search finds, over the texts that trip
// searches up, for drafts and ideas, and still after a record changes.
TEST_F(PostBrowsingTest, TheStoreSearchFindsWhatTheRulesFind)
{
    // Among them are an accent written as a separate mark beside its one-letter form, letters
    // whose case folds unusually, words and signs that a query language could take as operators,
    // and a control character inside a text.
    const struct {
        const char* kind;
        const char* title;
        const char* body;
        const char* platform;
        const char* subtitle;
    } records[] = {
        {"draft", "Launch 🚀 day", "Ship it 😀 today #buildinpublic", "x", ""},
        {"draft", "東京の朝", "日本語のテキストと中文", "linkedin", ""},
        {"draft", "Cafe\u0301 notes", "Café au lait, naïve résumé", "reddit", ""},
        {"draft", "\"Quoted\" title", "It’s a ‘curly’ and \"straight\" AND NEAR(x) * ^ -", "x", ""},
        {"draft", "Links", "See https://example.com/a?b=c&d=e#frag and @someone", "tiktok", ""},
        {"draft", "STRASSE", "Straße and ΣΊΣΥΦΟΣ and İstanbul", "instagram", ""},
        {"newsletter", "Weekly letter", "Newsletter body", "", "A subtitle only here"},
        {"script", "Video script", "Script words", "", ""},
        {"idea", "Idea topic", "An idea with 🚀 and café", "", ""},
        {"draft", "Odd \u0001 mark", "Ends in a mark\u0001", "x", ""},
    };
    // The body goes under three field names, because drafts, long forms and ideas do not keep
    // their text in the same one.
    for (const auto& r : records) {
        QJsonObject fields{{"content", QString::fromUtf8(r.body)}, {"body", QString::fromUtf8(r.body)},
                           {"text", QString::fromUtf8(r.body)}, {"status", "draft"}};
        // Ideas take their heading from "topic", as elsewhere in these tests.
        fields.insert(QString::fromLatin1(r.kind) == QLatin1String("idea") ? "topic" : "title", QString::fromUtf8(r.title));
        // An empty platform or subtitle is left out of the record, so missing fields are covered,
        // not just empty ones.
        if (*r.platform)
            fields.insert("platform", QString::fromLatin1(r.platform));
        if (*r.subtitle)
            fields.insert("subtitle", QString::fromUtf8(r.subtitle));
        putHere(QString::fromLatin1(r.kind), fields);
    }
    // Some entries must find nothing: "day ship" and "notes café" run from a title into its body,
    // and no text holds "y" or "e" followed by the control character, which would match only if
    // texts were joined with it. "k" followed by it does end one body.
    const char* searches[] = {"🚀", "😀 t", "#build", "東", "京の", "の朝", "中文", "é", "e\u0301", "café", "naïve",
        "\"quoted\"", "\"", "’s", "and near(x)", "* ^ -", "https://example.com/a?b=c", "&d=e#", "@some", "ß",
        "strasse", "STRAßE", "σίσυφος", "i̇stanbul", "subtitle only", "social post", "newsletter", "youtube script",
        "linkedin", "tiktok", "x", "a", "an", "day ship", "notes café", "pst-", "zzz", " launch ", "q", "y", "ty",
        "e ", "ñ", "\u0001", "\u0001 m", "k\u0001", "y\u0001", "e\u0001", "re"};
    // The store keeps the reference, title, body and subtitle; what it finds for each is what the
    // library's own search of those texts finds.
    const auto compare = [&](const char* stage) {
        // "subtitle only" occurs in the newsletter's subtitle alone, so its result has to change
        // with this flag.
        for (const bool withSubtitle : {true, false}) {
            for (const char* search : searches) {
                // Folded once and handed to both sides, so a difference can only come from the
                // searching.
                const QString folded = foldedQuery(QString::fromUtf8(search));
                const std::optional<std::vector<qint64>> rows = workspace->searchRows(folded, withSubtitle);
                // The result is optional and read below. In a lambda this check leaves the lambda
                // and not the test, so the second stage would still run.
                ASSERT_TRUE(rows);
                // Goes through all records, not only the hits, so both a missing and a surplus row
                // are found. The project's own record is among them.
                for (const WorkspaceRecord& record : workspace->records()) {
                    // The first three texts are searched in either case, the second three only
                    // when the flag is set. Of those, the store keeps just the subtitle, so the
                    // other two stay empty.
                    const SearchTexts texts({record.referenceID().value_or(QString()), record.title(), record.body()},
                                            {record[QStringLiteral("subtitle")], QString(), QString()});
                    // The store answers in row numbers, so each record's id has to be turned into
                    // its row before it can be looked up.
                    const std::optional<qint64> row = workspace->rowOf(record.id());
                    ASSERT_TRUE(row);
                    // A query that folds to nothing must find nothing, so the empty case is
                    // settled before contains() is asked.
                    EXPECT_EQ(std::find(rows->begin(), rows->end(), *row) != rows->end(),
                              !folded.isEmpty() && texts.contains(folded.toUtf8(), withSubtitle))
                        << stage << ": " << search << " in " << record.title().toStdString();
                }
            }
        }
    };
    compare("as stored");
    // The rename adds a rocket to a title, and the same searches, the rocket among them, are run
    // again over the saved change.
    WorkspaceRecord renamed = workspace->workspaceDrafts().value(0);
    renamed.setText(QStringLiteral("title"), QStringLiteral("Renamed 🚀 draft"));
    workspace->save(renamed);
    compare("after a change");
}

TEST_F(PostBrowsingTest, SearchTextsPreparedAheadNeverOutliveAChange)
{
    const WorkspaceRecord first = putHere(QStringLiteral("draft"), {{"title", "Alpha"}, {"content", "x"}, {"platform", "x"}});
    putHere(QStringLiteral("draft"), {{"title", "Beta"}, {"content", "x"}, {"platform", "x"}});
    PostBrowserIndex index;
    PostBrowserState state;
    ASSERT_EQ(index.list(*workspace, state).size(), 2);
    // The list holds its records by value, so it keeps the old title "Alpha" when the draft is
    // renamed below.
    const QList<std::pair<QString, WorkspaceRecord>> unsearched = index.unsearched();
    ASSERT_EQ(unsearched.size(), 2);
    // Called on the class and not on the index: the work needs nothing but the list, which is why
    // it can run elsewhere while the index goes on.
    const QList<PreparedSearch> prepared = PostBrowserIndex::prepare(unsearched);

    // The first draft is renamed while its texts are worked out elsewhere.
    WorkspaceRecord renamed = stored(first.id());
    renamed.setText(QStringLiteral("title"), QStringLiteral("Gamma"));
    workspace->save(renamed);
    // The change is followed before the texts are handed over, so the index already knows that one
    // of the two prepared entries belongs to an older record.
    index.follow(*workspace);
    index.takeSearchTexts(prepared);
    EXPECT_EQ(index.unsearched().size(), 1) << "only the unchanged draft takes its prepared texts";

    // Would be found if the outdated texts had been accepted.
    state.search = QStringLiteral("alpha");
    EXPECT_TRUE(index.list(*workspace, state).isEmpty());
    // The renamed draft has no prepared texts, so this search has to work them out from the new
    // title.
    state.search = QStringLiteral("gamma");
    EXPECT_EQ(index.list(*workspace, state).size(), 1);
    // The unchanged draft is found too, so refusing one entry did not cost the other.
    state.search = QStringLiteral("beta");
    EXPECT_EQ(index.list(*workspace, state).size(), 1);
}

// A generated workspace of the records that trip a listing from the store's summaries up: titles
// that collate alike, equal and unreadable update times, drafts in the trash, ideas in every stage,
// LinkedIn articles (writing-only and hidden), an article out by its link, an old draft whose
// LinkedIn article id frees its slot, platforms the summaries keep and words they do not,
// bookmarks and another project. The index lists from the summaries exactly what the rules list
// from the records, in every order, for every filter, type, platform and search, and counts the
// same.
TEST_F(PostBrowsingTest, TheListingFromSummariesAgreesWithTheRulesOnHardCases)
{
    // The entries pair up on purpose: some differ only in letter case, an accent, a leading zero
    // or a trailing space, and one is empty.
    const char* titles[] = {"Apple", "apple", "Äpple", "File 2", "File 10", "file 02", "", "Zebra", "zebra ", "Résumé"};
    const char* moments[] = {"2026-01-02T00:00:00.000Z", "2026-01-02T00:00:00.000Z", "2026-01-01T09:30:00.000Z", "", "not a time"};
    const char* platforms[] = {"x", "linkedin", "youtube", "", "weird word", "tiktok"};
    const char* statuses[] = {"", "queued", "posted", "failed", "skipped", "ready", "due"};
    const char* longStates[] = {"draft", "ready", "published"};
    // Each kind in every state that decides whether and where it is listed; the titles, update
    // times, bookmarks, the trash and the project go round on their own counts over all of them.
    QList<WorkspaceRecord> records;
    // The number of the record being made; the remainders below derive its title, text, time,
    // bookmark, trash and project from it.
    int n = 0;
    // Sets the shared fields first and then lets shape() add to or replace them. The number rises
    // only after that, so a shape that reads n sees its own record's. Record 22, for example, is
    // filed elsewhere, bookmarked, and titled "Äpple".
    const auto make = [&](const QString& kind, const std::function<void(WorkspaceRecord&)>& shape) {
        WorkspaceRecord record = WorkspaceRecord::newRecord(kind, n % 11 == 0 ? QStringLiteral("elsewhere") : projectID, workspace->now());
        record.setText(kind == QLatin1String("idea") ? QStringLiteral("topic") : QStringLiteral("title"),
            QString::fromUtf8(titles[n % std::size(titles)]));
        const QString text = n % 4 == 0 ? QStringLiteral("Body about apples") : QStringLiteral("Body %1").arg(n);
        for (const char* field : {"content", "body", "text"})
            record.setText(QString::fromLatin1(field), text);
        // Dividing by 3 first gives three records in a row the same time, and the first two
        // entries are equal, so records 0 to 5 tie while their titles differ. An empty entry
        // removes the field; "not a time" stays in it.
        if (const char* moment = moments[(n / 3) % std::size(moments)]; *moment)
            record.setText(QStringLiteral("updatedAt"), QString::fromLatin1(moment));
        else
            record.fields.remove(QStringLiteral("updatedAt"));
        if (n % 3 == 1)
            record.fields.insert(QStringLiteral("bookmarked"), true);
        if (n % 13 == 2)
            record.setText(QStringLiteral("trashedAt"), QStringLiteral("2026-01-05T00:00:00.000Z"));
        shape(record);
        records.append(record);
        ++n;
    };
    // A round makes 108 records: 84 drafts, 3 ideas and 21 long forms. In the second round the
    // same shapes meet other titles and times, since 108 is no multiple of the 10 titles and moves
    // the times on by one entry.
    for (int round = 0; round < 2; ++round) {
        for (const char* status : statuses) {
            for (const char* platform : platforms) {
                // An old draft that keeps a LinkedIn article id: the lists free the slot it holds.
                for (const bool oldLinkedInID : {false, true}) {
                    make(QStringLiteral("draft"), [&](WorkspaceRecord& r) {
                        r.setText(QStringLiteral("platform"), QString::fromLatin1(platform));
                        // An empty status means no schedule at all, which is another case than a
                        // schedule with an unknown status.
                        if (*status)
                            r.fields.insert(QStringLiteral("schedule"), scheduled(status));
                        if (oldLinkedInID)
                            r.setText(QStringLiteral("linkedinArticleID"), QStringLiteral("urn:li:%1").arg(n));
                    });
                }
            }
        }
        // Only ideas still at "draft" are open, so the other two stages must stay out of the ideas
        // filter.
        for (const char* stage : {"draft", "picked", "skipped"})
            make(QStringLiteral("idea"), [&](WorkspaceRecord& r) { r.setText(QStringLiteral("status"), QString::fromLatin1(stage)); });
        for (const char* state : longStates) {
            // Wraps make() for the kinds that have a state. The last argument adds what sets one
            // variant apart, after state and platform are in place.
            const auto longForm = [&](const char* kind, const char* platform, const std::function<void(WorkspaceRecord&)>& more) {
                make(QString::fromLatin1(kind), [&](WorkspaceRecord& r) {
                    r.setText(QStringLiteral("state"), QString::fromLatin1(state));
                    r.setText(QStringLiteral("platform"), QString::fromLatin1(platform));
                    more(r);
                });
            };
            const auto plain = [](WorkspaceRecord&) {};
            // Writing-only LinkedIn articles, hidden LinkedIn ones, and X articles out by their link.
            longForm("article", "linkedin", [](WorkspaceRecord& r) { r.fields.insert(QStringLiteral("writingOnly"), true); });
            longForm("article", "linkedin", plain);
            longForm("article", "x", [&](WorkspaceRecord& r) {
                r.setText(QStringLiteral("articleURL"), QStringLiteral("https://example.com/%1").arg(n));
            });
            longForm("article", "", plain);
            // The platform field is set although it must not count: this newsletter may not turn
            // up under "x".
            longForm("newsletter", "x", plain);
            longForm("script", "youtube", plain);
            longForm("script", "", plain);
        }
    }
    workspace->put(records);
    // A precondition, not a result: if no summaries were available, the comparisons below could
    // pass without testing them. The visitor has nothing to do, as just the return value is of
    // interest.
    ASSERT_TRUE(workspace->visitSummaries(QStringLiteral("draft"), projectID, [](const RecordSummary&) { return false; }))
        << "the listing is to come from the summaries";

    PostBrowserIndex fromTexts;
    PostBrowserIndex fromStore;
    // Set before the first listing. The two indexes differ in nothing else, so a failure in one
    // alone points to where the search is done.
    fromStore.setSearchInStore(true);
    // Checks both indexes against one expectation and returns its size, which the callers add up.
    const auto agree = [&](const PostBrowserState& state, const std::string& name) {
        QList<WorkspaceRecord> expected = browserRecords(*workspace, state);
        sortRecords(expected, state.draftSort);
        EXPECT_EQ(fromTexts.list(*workspace, state), expected) << name;
        EXPECT_EQ(fromStore.list(*workspace, state), expected) << name;
        return expected.size();
    };
    qsizetype listed = 0;
    // Starts with no type at all, so the unrestricted listing is covered beside each single type.
    std::vector<std::optional<WorkspaceDraftType>> types{std::nullopt};
    types.insert(types.end(), allDraftTypes.begin(), allDraftTypes.end());
    for (const DraftSort sort : allDraftSorts) {
        for (const PostBrowserFilter filter : {PostBrowserFilter::all, PostBrowserFilter::draft, PostBrowserFilter::ideas, PostBrowserFilter::scheduling}) {
            for (const std::optional<WorkspaceDraftType>& type : types) {
                for (const bool bookmarkedOnly : {false, true}) {
                    // The indexes live on through the loops, so they also have to give up what
                    // they hold for one state when the next differs in order, filter, type or
                    // bookmarks.
                    PostBrowserState state;
                    state.draftSort = sort;
                    state.filter = filter;
                    state.type = type;
                    state.bookmarkedOnly = bookmarkedOnly;
                    listed += agree(state, rawValue(sort).toStdString() + " " + rawValue(filter).toStdString() + " "
                        + (type ? rawValue(*type).toStdString() : "any") + (bookmarkedOnly ? " bookmarked" : ""));
                }
            }
        }
        // Covers a name that stands for a type of draft rather than a platform field, "substack",
        // an unfamiliar one, and the empty string.
        for (const char* platform : {"x", "linkedin", "youtube", "substack", "weird word", ""}) {
            PostBrowserState state;
            state.draftSort = sort;
            state.platform = QString::fromLatin1(platform);
            listed += agree(state, rawValue(sort).toStdString() + " on " + platform);
        }
    }
    // These searches run in the default order. They mix words from titles and bodies with the
    // labels of types and platforms, and the ideas filter must not match on labels.
    for (const char* search : {"apple", "äpple", "file 1", "youtube", "substack", "weird", "social post", "linkedin article", "body 1", "x"}) {
        for (const PostBrowserFilter filter : {PostBrowserFilter::all, PostBrowserFilter::ideas}) {
            PostBrowserState state;
            state.filter = filter;
            state.search = QString::fromUtf8(search);
            listed += agree(state, std::string("search ") + search + " " + rawValue(filter).toStdString());
        }
    }
    // Guards against a test that passes because everything is empty: two empty lists are equal as
    // well.
    EXPECT_GT(listed, 1000) << "the cases list records";
    const QList<WorkspaceRecord> drafts = workspace->workspaceDrafts();
    for (const WorkspaceDraftType type : allDraftTypes) {
        const auto ofType = std::count_if(drafts.begin(), drafts.end(), [&](const WorkspaceRecord& r) { return draftType(r) == type; });
        // Counted after the many listings above, so they must not have disturbed the totals.
        EXPECT_EQ(fromStore.count(*workspace, rawValue(type)), ofType) << rawValue(type).toStdString();
    }
    EXPECT_EQ(fromStore.count(*workspace, QString()), drafts.size());
}

// A view's rows read their records by id, each as the workspace lists it, however many rows were
// asked for before, and a changed record shows its new fields once the change is followed.
TEST_F(PostBrowsingTest, RowsReadTheirRecordsByIdAndFollowChanges)
{
    QList<WorkspaceRecord> many;
    // Three times shownRecords, so walking through the rows goes well past that number before the
    // walk starts over.
    for (int i = 0; i < int(PostBrowserIndex::shownRecords) * 3; ++i) {
        WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("draft"), projectID, workspace->now());
        record.setText(QStringLiteral("title"), QStringLiteral("Draft %1").arg(i));
        record.setText(QStringLiteral("content"), QStringLiteral("Text %1").arg(i));
        record.setText(QStringLiteral("platform"), QStringLiteral("x"));
        many.append(record);
    }
    workspace->put(many);
    PostBrowserIndex index;
    PostBrowserState state;
    quint64 taken = 0;
    const PostBrowserIndex::Rows rows = index.rows(*workspace, state, taken);
    ASSERT_EQ(rows.ids.size(), many.size());
    // The second pass asks for the first rows again after all the later ones have been read, and
    // must still get the right records.
    for (int pass = 0; pass < 2; ++pass) {
        for (const QString& id : rows.ids) {
            // record() answers with a pointer that is null when the id has no row, so it is
            // checked before it is read.
            const WorkspaceRecord* record = index.record(id);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(*record, stored(id));
        }
    }
    const WorkspaceRecord* shown = index.record(rows.ids.first());
    ASSERT_NE(shown, nullptr);
    // A copy, because the pointer leads to the index's own record, which the change must reach
    // through the workspace.
    WorkspaceRecord renamed = *shown;
    renamed.setText(QStringLiteral("title"), QStringLiteral("Renamed"));
    workspace->save(renamed);
    index.follow(*workspace);
    // Asked for again after follow() instead of reusing the earlier pointer, which need not
    // outlast the change.
    ASSERT_NE(index.record(rows.ids.first()), nullptr);
    EXPECT_EQ(index.record(rows.ids.first())->title(), QStringLiteral("Renamed"));
    workspace->trashLibraryItem(stored(rows.ids.first()));
    index.follow(*workspace);
    // The id still stands in the list taken at the start; the index has to answer for the present
    // state and not for that list.
    EXPECT_EQ(index.record(rows.ids.first()), nullptr) << "a record in the trash is no row's";
}

TEST_F(PostBrowsingTest, ProjectWithItemsIsNotDeletedForGood)
{
    const WorkspaceRecord project = add(QStringLiteral("project"), {{"name", "Second"}});
    // A draft and an idea, so that the count in the message has to take in more than one kind of
    // item.
    const WorkspaceRecord child = put(QStringLiteral("draft"), {{"content", "x"}}, project.id());
    put(QStringLiteral("idea"), {{"topic", "t"}, {"text", "x"}, {"status", "draft"}}, project.id());
    // The project goes to the trash first, so the refusal below comes from its items and is met on
    // the way to final deletion.
    WorkspaceRecord trashed = stored(project.id());
    trashed.setText(QStringLiteral("trashedAt"), QStringLiteral("2026-01-01T00:00:00.000Z"));
    putRecord(trashed);

    EXPECT_EQ(test::errorOf([&] { workspace->deleteLibraryItem(stored(project.id())); }),
        QStringLiteral("This project still holds 2 items. Move them to another project or delete them first."));
    // The refused deletion must leave the project in place, not just report an error.
    EXPECT_TRUE(find(project.id()));

    // Once its items are gone it may go.
    workspace->withChanges([&] {
        // Removes the idea and spares the draft, leaving one item so that the singular wording can
        // be checked next.
        for (const WorkspaceRecord& record : workspace->records())
            if (record.projectID() == project.id() && record.id() != child.id())
                workspace->database()->remove(record.id(), record.kind);
        // The rows were taken out of the database directly, so the workspace has to read it again
        // before it can count correctly. It does so after the loop, which is still walking its
        // records.
        workspace->reload();
    });
    // With one item left the message changes in three places: "1 item", "Move it" and "delete it".
    EXPECT_EQ(test::errorOf([&] { workspace->deleteLibraryItem(stored(project.id())); }),
        QStringLiteral("This project still holds 1 item. Move it to another project or delete it first."));
    workspace->withChanges([&] {
        workspace->database()->remove(child.id(), child.kind);
        workspace->reload();
    });
    // Not wrapped in errorOf(), since with no items left this call is expected to succeed.
    workspace->deleteLibraryItem(stored(project.id()));
    EXPECT_FALSE(find(project.id()));
}

} // namespace
} // namespace quillmere::library
