// The per-project idea-source schedule over a real workspace: the entry's writes and reset, saving
// work references without duplicates, the due rule, and the scheduled pass with a collector the
// test controls (so it can change the schedule while a collection is under way).
#include "ideas/WorkSources.h"

#include "ideas/IdeaStatus.h"
#include "model/ScheduleDate.h"
#include "support/WorkspaceFixture.h"
#include "workspace/RecordKinds.h"

#include <QJsonArray>

#include <chrono>
#include <future>
#include <thread>

namespace quillmere::test {
namespace {

using ideas::WorkContext;
using ideas::WorkReference;
using Origin = ideas::WorkReference::Origin;

// The tests talk to pass() through these members: they set `answer` and `duringCollection`
// beforehand and read `collected` and `refilled` afterwards. Both lists grow over several passes
// in one test, so the expected sizes are totals.
class WorkSchedule : public WorkspaceFixture {
protected:
    ideas::IdeaStatus status;
    QStringList refilled;
    QList<std::pair<std::optional<QString>, std::optional<QString>>> collected;
    WorkContext::Result answer;
    // Runs inside the collector, before it returns, so whatever it does falls between the start of
    // a pass and the handling of its result. Left empty, it is skipped.
    std::function<void()> duringCollection;

    // A project of the writer's own: the seeded sample project is never refilled.
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        // From here on the fixture's helpers work on this new project; `workspace->projectID()`
        // still names another one.
        projectID = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Mine")}}).id();
    }

    // The time is counted back from the workspace's clock, so `minutesAgo` sets the order in which
    // items happened.
    WorkReference item(const QString& title, const QString& text, int minutesAgo = 1) const
    {
        return {title, text, Origin::git, workspace->now().addSecs(-60 * minutesAgo)};
    }

    QJsonObject entry() const { return ideas::workSourceSchedule(*workspace, projectID); }
    // `reset` is true unless a test says otherwise, so a plain schedule() call also clears the
    // record of the last run and makes an enabled project due again.
    void schedule(const QJsonObject& fields, bool reset = true) { ideas::updateWorkSourceSchedule(*workspace, projectID, fields, reset); }

    void pass()
    {
        // The lambdas are coroutines, and their captures live in the lambda objects, not in the
        // coroutine. Both objects have to outlast the awaited pass, which they do as locals of
        // this function.
        ideas::WorkCollector collector = [this](std::optional<QString> code, std::optional<QString> notes, int limit) -> QCoro::Task<WorkContext::Result> {
            // A pass asks for no more than one save accepts: saveWorkReferences() refuses a list
            // of more than 20.
            EXPECT_EQ(limit, 20);
            collected.append({code, notes});
            if (duringCollection)
                duringCollection();
            co_return answer;
        };
        ideas::IdeaRefill refill = [this](Workspace&, QString project) -> QCoro::Task<void> {
            refilled << project;
            co_return;
        };
        // Switched on for every pass, so where a test expects no refill, the cause is the schedule
        // and not this setting.
        workspace->set(QStringLiteral("ideaQueueAutomatic"), true);
        await(ideas::refreshScheduledWork(*workspace, status, collector, refill));
    }

    // ofKind() covers the whole workspace, so sources of other projects are left out here. The
    // latest saved comes first.
    QList<WorkspaceRecord> sources() const
    {
        QList<WorkspaceRecord> mine;
        for (const WorkspaceRecord& record : ofKind(QStringLiteral("source")))
            if (record.projectID() == projectID)
                mine << record;
        return mine;
    }
};

// The fields fall into two groups: what the writer chose, and what the last run left behind. Only
// the second group may vanish on a reset.
TEST_F(WorkSchedule, UpdatesMergeAndResetDropsOnlyTheRunState)
{
    const QJsonObject full{{QStringLiteral("enabled"), true}, {QStringLiteral("nativeApproved"), true},
                           {QStringLiteral("hours"), 6}, {QStringLiteral("lastAttemptAt"), QStringLiteral("2026-01-01T00:00:00.000Z")},
                           {QStringLiteral("lastCount"), 3}, {QStringLiteral("unavailable"), QJsonArray{QStringLiteral("Git")}},
                           {QStringLiteral("codeFolder"), QStringLiteral("/code")}, {QStringLiteral("notesFolder"), QStringLiteral("/notes")}};
    schedule(full, false);
    EXPECT_EQ(entry(), full);
    // One field changes and the reset removes three: `lastAttemptAt`, `lastCount` and
    // `unavailable`. Folders and approval must survive, or changing the interval would make the
    // writer set up the sources again.
    schedule({{QStringLiteral("hours"), 1}}, true);
    QJsonObject expected = full;
    expected.remove(QStringLiteral("lastAttemptAt"));
    expected.remove(QStringLiteral("lastCount"));
    expected.remove(QStringLiteral("unavailable"));
    expected.insert(QStringLiteral("hours"), 1);
    EXPECT_EQ(entry(), expected);

    // A project in Trash is no project, and nothing is written.
    const WorkspaceRecord other = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Other")}});
    workspace->trashLibraryItem(other);
    // The whole setting is kept for comparison, not just one entry, so an entry added for the
    // trashed project would show up too.
    const QJsonValue before = workspace->settings().value(QStringLiteral("workSourceSchedules"));
    EXPECT_EQ(errorOf([&] { ideas::updateWorkSourceSchedule(*workspace, other.id(), {{QStringLiteral("hours"), 1}}, true); }),
              QStringLiteral("Choose an existing project."));
    EXPECT_EQ(workspace->settings().value(QStringLiteral("workSourceSchedules")), before);
}

TEST_F(WorkSchedule, SavingReferencesSkipsSavedPairsAndIsAllOrNothing)
{
    const WorkReference first = item(QStringLiteral("  Spaced title "), QStringLiteral("  Body \n"));
    // The return value is the number actually saved. Duplicates are recognised within one list as
    // well as against what is stored.
    EXPECT_EQ(ideas::saveWorkReferences(*workspace, {first,
                                                     item(QStringLiteral("  Spaced title "), QStringLiteral("Body"))},
                                        projectID),
              1) << "the second is the same pair once its text is trimmed";
    ASSERT_EQ(sources().size(), 1);
    // Title and text are treated differently: the title is stored with its spaces, the text
    // without them. Two titles that differ only in spacing therefore may not match.
    EXPECT_EQ(sources()[0][QStringLiteral("title")], QStringLiteral("  Spaced title "));
    EXPECT_EQ(sources()[0][QStringLiteral("text")], QStringLiteral("Body"));
    EXPECT_EQ(sources()[0][QStringLiteral("origin")], QStringLiteral("Git commit"));
    EXPECT_EQ(sources()[0][QStringLiteral("postedAt")], workspaceTimestamp(first.at));
    EXPECT_EQ(ideas::saveWorkReferences(*workspace, {item(QStringLiteral("  Spaced title "), QStringLiteral("Body"))}, projectID), 0);
    // A saved pair in Trash no longer counts.
    workspace->trashLibraryItem(sources()[0]);
    // The same pair as in the call before, which saved nothing. With the stored one in Trash it is
    // new again, so a discarded reference can come back.
    EXPECT_EQ(ideas::saveWorkReferences(*workspace, {item(QStringLiteral("  Spaced title "), QStringLiteral("Body"))}, projectID), 1);

    const qsizetype before = sources().size();
    const QString reference = QStringLiteral("Enter a title and a summary for each selected reference.");
    struct Case {
        const char* name;
        QList<WorkReference> items;
        QString sentence;
    };
    // One more than the limit of 20, and each item is valid by itself, so only the length of the
    // list can be the reason for refusal.
    QList<WorkReference> many;
    for (int i = 0; i < 21; ++i)
        many << item(QStringLiteral("T%1").arg(i), QStringLiteral("x"));
    // Several lists begin with a valid item. If items were saved one by one, that item would
    // remain after the error; the unchanged number of sources shows that it does not. An empty
    // title and one of spaces are refused with different sentences.
    const std::vector<Case> cases = {
        {"none", {}, QStringLiteral("Choose up to 20 references.")},
        {"21", many, QStringLiteral("Choose up to 20 references.")},
        {"blank text", {item(QStringLiteral("New"), QStringLiteral("ok")), item(QStringLiteral("T"), QStringLiteral(" \n "))}, reference},
        {"2,001 characters", {item(QStringLiteral("New"), QStringLiteral("ok")), item(QStringLiteral("T"), QString(2001, u'x'))}, reference},
        {"empty title", {item(QString(), QStringLiteral("x"))}, reference},
        {"blank title", {item(QStringLiteral("New"), QStringLiteral("ok")), item(QStringLiteral("   "), QStringLiteral("x"))},
         QStringLiteral("Enter a title before saving.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { ideas::saveWorkReferences(*workspace, c.items, projectID); }), c.sentence) << c.name;
    EXPECT_EQ(sources().size(), before) << "nothing of a refused list is saved";
    // The accepted side of the limit: 2,000 characters pass where 2,001 were refused above.
    EXPECT_EQ(ideas::saveWorkReferences(*workspace, {item(QStringLiteral("T"), QString(2000, u'x'))}, projectID), 1);
}

// On a workspace left on disk, as the window keeps it, a pass finds the project's saved references
// by their summaries: a repeated pair is skipped, while the same pair in another project, in
// Trash or on an idea does not count, and the lists stay unread. A reference that another
// connection commits between that read and the pass's transaction is still seen: the lists
// answer then.
TEST_F(WorkSchedule, OnAWorkspaceLeftOnDiskSavingReferencesReadsOnlyTheProjectsSources)
{
    // Reads the full lists, so it must not be called on the workspace opened on demand: that would
    // read the very lists which have to stay unread. Titles come back sorted, whatever the order
    // of saving.
    const auto titlesIn = [](const Workspace& lists, const QString& project) {
        QStringList titles;
        for (const WorkspaceRecord& record : lists.records())
            if (record.kind == RecordKind::source && record.projectID() == project)
                titles << record[RecordField::title];
        titles.sort();
        return titles;
    };
    const QString otherProject = workspace->projectID();
    ASSERT_NE(otherProject, projectID);
    ideas::saveWorkReferences(*workspace, {item(QStringLiteral("Saved"), QStringLiteral("Saved text"))}, projectID);
    ideas::saveWorkReferences(*workspace, {item(QStringLiteral("Elsewhere"), QStringLiteral("Other project"))}, otherProject);
    ideas::saveWorkReferences(*workspace, {item(QStringLiteral("Binned"), QStringLiteral("In Trash"))}, projectID);
    // The latest source of this project comes first, and that is "Binned"; "Elsewhere" was saved
    // in the other project and is not in this list.
    workspace->trashLibraryItem(sources().constFirst());
    put(QStringLiteral("idea"), {{QStringLiteral("title"), QStringLiteral("Idea")}, {QStringLiteral("text"), QStringLiteral("Not a source")}},
        projectID);
    for (int i = 0; i < 20; ++i)
        draft(QStringLiteral("Filler %1").arg(i));
    ASSERT_EQ(titlesIn(*workspace, projectID), QStringList{QStringLiteral("Saved")});

    // A second opening of the same folder, which does not read the records until something asks
    // for them. Everything it has to recognise was saved before, through the other workspace.
    Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
    const QList<WorkReference> repeated{item(QStringLiteral("Saved"), QStringLiteral("Saved text")),
                                        item(QStringLiteral("Elsewhere"), QStringLiteral("Other project")),
                                        item(QStringLiteral("Binned"), QStringLiteral("In Trash")),
                                        item(QStringLiteral("Idea"), QStringLiteral("Not a source")),
                                        item(QStringLiteral("New"), QStringLiteral("Fresh"))};
    // Five pairs, of which only "Saved" is a live source of this project. The other four look like
    // repeats but are saved.
    EXPECT_EQ(ideas::saveWorkReferences(lazy, repeated, projectID), 4);
    // Looked up through another workspace, which shows that the records reached the disk and keeps
    // `lazy` from reading its lists before the next check.
    EXPECT_EQ(titlesIn(*secondWorkspace(), projectID),
              (QStringList{QStringLiteral("Binned"), QStringLiteral("Elsewhere"), QStringLiteral("Idea"), QStringLiteral("New"),
                           QStringLiteral("Saved")}));
    EXPECT_FALSE(lazy.recordsRead());

    // Another connection saves the same pair and holds its transaction open while this pass reads
    // and then waits for the write lock: its commit lands between the read and the transaction,
    // and the pair is still saved once.
    const WorkReference raced = item(QStringLiteral("Raced"), QStringLiteral("Saved twice"));
    // Lets the main thread wait until the other one has written inside its open transaction.
    // Starting on a guess of time could let this pass run first and miss the overlap.
    std::promise<bool> holding;
    std::jthread elsewhere([&] {
        // A promise takes one value only. If opening or saving fails before the signal, the
        // handler sends false so that the main thread does not wait for ever; after the signal it
        // must not set the promise again.
        bool told = false;
        try {
            Workspace other(folder.path());
            other.withChanges([&] {
                ideas::saveWorkReferences(other, {raced}, projectID);
                holding.set_value(true);
                told = true;
                // Keeps the transaction open for a second after the signal, time enough for the
                // main thread to do its read while the new pair is still uncommitted.
                std::this_thread::sleep_for(std::chrono::seconds(1));
            });
        } catch (const std::exception&) {
            if (!told)
                holding.set_value(false);
        }
    });
    // On false the test ends here; the destructor of the jthread still joins the thread.
    ASSERT_TRUE(holding.get_future().get());
    // Zero although the pair was not yet committed when this call began: the check has to be made
    // again once the write lock is held.
    EXPECT_EQ(ideas::saveWorkReferences(lazy, {raced}, projectID), 0);
    // The commit is certain only after the thread has ended, so the count is taken after that.
    elsewhere.join();
    EXPECT_EQ(titlesIn(*secondWorkspace(), projectID).count(QStringLiteral("Raced")), 1);
}

TEST_F(WorkSchedule, TheDueRuleReadsOnlyExactIntervals)
{
    const QDateTime now = workspace->now();
    const QJsonObject on{{QStringLiteral("enabled"), true}, {QStringLiteral("nativeApproved"), true}};
    // Adds the two switches only where the case does not set them itself. This lets "approved as
    // text" keep its string instead of getting the proper `true`.
    auto with = [&](QJsonObject fields) {
        for (auto it = on.begin(); it != on.end(); ++it)
            if (!fields.contains(it.key()))
                fields.insert(it.key(), it.value());
        return fields;
    };
    auto ago = [&](qint64 seconds) { return workspaceTimestamp(now.addSecs(-seconds)); };
    struct Case {
        const char* name;
        QJsonObject entry;
        bool due;
    };
    // The interval counts as over at its exact end: hourly is not due after 3,540 seconds but is
    // after 3,600. An interval of 12 or the text "6" falls back to 24 hours, so 13 and 7 hours are
    // too early. A time that cannot be read counts as never attempted.
    const std::vector<Case> cases = {
        {"never attempted", on, true},
        {"unreadable stamp", with({{QStringLiteral("lastAttemptAt"), QStringLiteral("yesterday")}}), true},
        {"not approved", {{QStringLiteral("enabled"), true}}, false},
        {"approved as text", with({{QStringLiteral("nativeApproved"), QStringLiteral("true")}}), false},
        {"hourly, 59 minutes ago", with({{QStringLiteral("hours"), 1}, {QStringLiteral("lastAttemptAt"), ago(59 * 60)}}), false},
        {"hourly, an hour ago", with({{QStringLiteral("hours"), 1}, {QStringLiteral("lastAttemptAt"), ago(3600)}}), true},
        {"12 hours runs daily", with({{QStringLiteral("hours"), 12}, {QStringLiteral("lastAttemptAt"), ago(13 * 3600)}}), false},
        {"\"6\" runs daily", with({{QStringLiteral("hours"), QStringLiteral("6")}, {QStringLiteral("lastAttemptAt"), ago(7 * 3600)}}), false},
        {"six hours", with({{QStringLiteral("hours"), 6}, {QStringLiteral("lastAttemptAt"), ago(6 * 3600)}}), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ideas::workSourceDue(c.entry, now), c.due) << c.name;
    EXPECT_EQ(ideas::workSourceHours({{QStringLiteral("hours"), 12}}), 24);
}

// One full pass from start to end, then a second that must do nothing and a third after a reset.
// The middle pass shows that the stamp written by the first is what holds the project back.
TEST_F(WorkSchedule, APassSavesOldestFirstRecordsTheResultAndRefills)
{
    schedule({{QStringLiteral("enabled"), true}, {QStringLiteral("nativeApproved"), true},
              {QStringLiteral("codeFolder"), QStringLiteral("/code")}, {QStringLiteral("notesFolder"), QStringLiteral("notes")}});
    // Newest first, the order in which WorkContext delivers its items. The pass has to save from
    // the end of the list, so that the newest is saved last and heads the library.
    answer.items = {item(QStringLiteral("Newest"), QStringLiteral("n"), 1), item(QStringLiteral("Oldest"), QStringLiteral("o"), 9)};
    answer.unavailable = {QStringLiteral("Codex")};
    pass();
    ASSERT_EQ(collected.size(), 1);
    EXPECT_EQ(collected[0].first, QStringLiteral("/code"));
    EXPECT_EQ(collected[0].second, std::nullopt) << "a relative notes folder is no folder";
    ASSERT_EQ(sources().size(), 2);
    EXPECT_EQ(sources()[0][QStringLiteral("title")], QStringLiteral("Newest")) << "saved last, listed first";
    EXPECT_EQ(entry().value(QStringLiteral("lastCount")), 2);
    EXPECT_EQ(entry().value(QStringLiteral("unavailable")), QJsonArray{QStringLiteral("Codex")});
    const auto stamped = scheduleDate(entry().value(QStringLiteral("lastAttemptAt")).toString());
    ASSERT_TRUE(stamped);
    // The stamp is taken during the pass, so it is compared with some room: at most five seconds
    // old.
    EXPECT_LE(stamped->msecsTo(workspace->now()), 5000);
    EXPECT_EQ(refilled, QStringList{projectID});
    EXPECT_FALSE(status.refreshingWorkSources());

    // Not due again within the day; after a reset, due at once, and an empty result still refills.
    pass();
    EXPECT_EQ(collected.size(), 1);
    // No field changes; the reset alone removes the stamp, and the project is due again.
    schedule({}, true);
    answer = {};
    // The refill keeps its own hour between attempts; start that afresh.
    status.setLastIdeaQueueAttempt({});
    pass();
    EXPECT_EQ(collected.size(), 2);
    // A run that finds nothing still writes its count of zero and an empty list, which replaces
    // the older result and differs from having no record at all.
    EXPECT_EQ(entry().value(QStringLiteral("lastCount")), 0);
    EXPECT_EQ(entry().value(QStringLiteral("unavailable")), QJsonArray());
    EXPECT_EQ(refilled.size(), 2);
}

// The same project is first held back by missing approval and then by missing folders, so each
// condition is seen to stop a pass by itself.
TEST_F(WorkSchedule, APassSkipsEntriesThatAreOffOrHaveNoFolder)
{
    schedule({{QStringLiteral("enabled"), true}, {QStringLiteral("codeFolder"), QStringLiteral("/code")}});
    pass();
    EXPECT_TRUE(collected.isEmpty()) << "not approved";
    // Merged into the entry from before, so `enabled` is still true. What remains wrong is the
    // folders: one is empty and the other relative, and neither can be used.
    schedule({{QStringLiteral("nativeApproved"), true}, {QStringLiteral("codeFolder"), QString()}, {QStringLiteral("notesFolder"), QStringLiteral("rel")}});
    pass();
    EXPECT_TRUE(collected.isEmpty());
    EXPECT_FALSE(entry().contains(QStringLiteral("lastAttemptAt"))) << "no stamp without a folder";
    EXPECT_TRUE(refilled.isEmpty());
}

// Both events happen while the first pass waits for its collector: another pass starts, and the
// writer switches the sources off. The result that arrives afterwards belongs to a schedule that
// no longer holds.
TEST_F(WorkSchedule, AChangeDuringCollectionDropsTheResultAndASecondPassWaitsItsTurn)
{
    schedule({{QStringLiteral("enabled"), true}, {QStringLiteral("nativeApproved"), true}, {QStringLiteral("codeFolder"), QStringLiteral("/code")}});
    answer.items = {item(QStringLiteral("Dropped"), QStringLiteral("d"))};
    int nested = 0;
    duringCollection = [&] {
        // A second pass started meanwhile returns at once; then the writer turns the schedule off.
        ideas::WorkCollector never = [&](std::optional<QString>, std::optional<QString>, int) -> QCoro::Task<WorkContext::Result> {
            ++nested;
            co_return WorkContext::Result{};
        };
        // The refill is left empty because this pass should return before it needs one; `nested`
        // counts whether its collector was ever started.
        await(ideas::refreshScheduledWork(*workspace, status, never, {}));
        schedule({{QStringLiteral("enabled"), false}, {QStringLiteral("nativeApproved"), false}});
    };
    pass();
    EXPECT_EQ(nested, 0);
    EXPECT_TRUE(sources().isEmpty());
    // Turning the sources off also reset the entry. A late write of the result would bring the
    // count back, so its absence shows that the result was dropped whole.
    EXPECT_FALSE(entry().contains(QStringLiteral("lastCount")));
    EXPECT_TRUE(refilled.isEmpty());
}

TEST_F(WorkSchedule, ARefusedSaveBecomesTheNoticeAndKeepsTheStamp)
{
    schedule({{QStringLiteral("enabled"), true}, {QStringLiteral("nativeApproved"), true}, {QStringLiteral("codeFolder"), QStringLiteral("/code")}});
    // A title of spaces passes through the collector but is refused on saving, which makes the
    // pass fail after a successful collection.
    answer.items = {item(QStringLiteral("   "), QStringLiteral("text"))};
    pass();
    EXPECT_EQ(workspace->notice(), QStringLiteral("Idea sources couldn’t refresh: Enter a title before saving."));
    // The stamp must survive the error, or the project would stay due and the same failure would
    // return on each pass. The count is missing, since nothing was saved.
    EXPECT_TRUE(entry().contains(QStringLiteral("lastAttemptAt")));
    EXPECT_FALSE(entry().contains(QStringLiteral("lastCount")));
    EXPECT_TRUE(sources().isEmpty());
}

} // namespace
} // namespace quillmere::test
