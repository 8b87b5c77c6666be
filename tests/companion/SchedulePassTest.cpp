/*
 * Follows the companion schedule from workspace records to the document in the companion store and
 * back. The first test checks how records become a list of posts; the others queue drafts, switch
 * sharing on through turnOn, and then change the store, the clock or the status before running
 * another operation. Results show up in the saved drafts, in the document, and in the status
 * object, which holds the last error and any transfer offer. Workspaces a and b use the same
 * store, which is how one can find the other's schedule there.
 */
#include "companion/CompanionJobs.h"
#include "companion/CompanionMirror.h"
#include "companion/SchedulePass.h"
#include "model/CompanionLibraryError.h"
#include "platform/jobs/JobRegistry.h"
#include "support/fakes/FakeJobClock.h"
#include "support/fakes/MemoryCloudDatabase.h"

#include "CompanionSyncFixture.h"

#include <QDirIterator>
#include <QFileInfo>

#include <sys/stat.h>

using namespace quillmere;
using namespace std::chrono_literals;
using quillmere::test::await;
using Code = CompanionScheduleError::Code;

namespace {

using companion::CompanionSetting::accountKey;
using companion::CompanionSetting::autoPost;
using companion::CompanionSetting::librarySharing;
using companion::CompanionSetting::setupPending;
using companion::CompanionSetting::sharing;
using companion::CompanionSetting::workspaceID;

class SchedulePassTest : public test::CompanionSyncFixture {
protected:
    // The outcome lands in the status and the settings, not in a return value. A caller that needs
    // sharing to be really on has to check those, because a second workspace ends up with an offer
    // here instead.
    void turnOn(Workspace& workspace, companion::CompanionStatus& status)
    {
        await(companion::setCompanionSharing(workspace, status, true));
    }
    // A missing setting reads as an empty string here and as false in flag. Tests that must tell
    // missing from empty or false look at the settings object directly.
    QString setting(Workspace& workspace, QLatin1StringView key) { return workspace.settings().value(key).toString(); }
    bool flag(Workspace& workspace, QLatin1StringView key) { return workspace.settings().value(key).toBool(); }

    // The draft's entry in the document, by id.
    std::optional<CompanionPost> entry(const QString& id)
    {
        // No value comes back both when there is no document and when the document lacks the post,
        // so callers that dereference the result depend on the post being listed.
        const std::optional<CompanionSchedule> doc = document();
        if (doc) {
            for (const CompanionPost& post : doc->posts)
                if (post.id == id)
                    return post;
        }
        return std::nullopt;
    }
};

TEST_F(SchedulePassTest, TheMirrorListsUpcomingPostsOnlyInScheduleOrder)
{
    Workspace& w = *a;
    // The given fields are inserted after newRecord has filled in its own, so a row can replace
    // the id or the project, as the orphan row does with a projectId that matches no project.
    const auto put = [&](const QString& kind, QJsonObject fields) {
        WorkspaceRecord record = WorkspaceRecord::newRecord(kind, w.projectID(), clock->now());
        for (auto it = fields.begin(); it != fields.end(); ++it)
            record.fields.insert(it.key(), it.value());
        return w.put(record);
    };
    // The slot is a QJsonValue and not a string so that a row can also hold something of the wrong
    // type, such as the number 5.
    const auto schedule = [](const QString& status, QJsonValue slot) {
        return QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("slotAt"), slot}};
    };
    const QString t0 = QStringLiteral("2026-03-02T10:00:00.000Z");
    const QString t1 = QStringLiteral("2026-03-02T11:00:00.000Z");
    // This time has no milliseconds, unlike the two above. Both forms must be read as times, and
    // the expected revisions below keep each text exactly as it was written.
    const QString t2 = QStringLiteral("2026-03-02T12:00:00Z");
    // 202 characters: the 200th is an emoji of four code units with its skin tone.
    const QString longTitle = QString(199, QLatin1Char('a')) + QStringLiteral("\U0001F44D\U0001F3FD") + QStringLiteral("bb");

    // Only this draft carries a revision of its own, r1. The other listed posts have none, so
    // their expected revision is the text of the time they are scheduled for.
    QJsonObject withRevision = schedule(QStringLiteral("queued"), t1);
    withRevision.insert(QStringLiteral("companionRevision"), QStringLiteral("r1"));
    put(QStringLiteral("draft"), {{"id", "b0"}, {"title", "Launch"}, {"platform", "x"}, {"schedule", withRevision}});
    put(QStringLiteral("draft"), {{"id", "a1"}, {"title", "Video"}, {"platform", "youtube"}, {"schedule", schedule("due", t1)}});
    // A slot that cannot be read as a time keeps a queued draft out of the list, whether it is
    // text such as "tomorrow" or a number.
    put(QStringLiteral("draft"), {{"id", "unreadable"}, {"title", "No"}, {"schedule", schedule("queued", "tomorrow")}});
    put(QStringLiteral("draft"), {{"id", "numeric"}, {"title", "No"}, {"schedule", schedule("queued", 5)}});
    // This draft and the next both have a readable slot and are still left out, one because its
    // status is ready and the other because it is trashed.
    put(QStringLiteral("draft"), {{"id", "ready"}, {"title", "No"}, {"schedule", schedule("ready", t0)}});
    put(QStringLiteral("draft"),
        {{"id", "trashed"}, {"title", "No"}, {"trashedAt", t0}, {"schedule", schedule("queued", t0)}});
    put(QStringLiteral("draft"),
        {{"id", "orphan"}, {"title", "Orphan"}, {"platform", ""}, {"projectId", "gone"}, {"schedule", schedule("queued", t2)}});
    put(QStringLiteral("newsletter"), {{"id", "n1"}, {"title", longTitle}, {"state", "scheduled"}, {"scheduledAt", t2}});
    // With an empty scheduledAt, a releasing newsletter takes its time from requestedAt, which
    // puts n2 at t0 and so first in the list. The next one has no usable time in either field and
    // is dropped, and n4 is dropped although its time is valid, because its state is draft.
    put(QStringLiteral("newsletter"),
        {{"id", "n2"}, {"title", "Sending"}, {"state", "releasing"}, {"scheduledAt", ""}, {"requestedAt", t0}});
    put(QStringLiteral("newsletter"), {{"id", "n3"}, {"title", "No"}, {"state", "uncertain"}, {"scheduledAt", "soon"}});
    put(QStringLiteral("newsletter"), {{"id", "n4"}, {"title", "No"}, {"state", "draft"}, {"scheduledAt", t0}});
    w.reload();

    const QList<CompanionPost> posts = companion::companionPosts(w, w.records());
    QStringList ids;
    for (const CompanionPost& post : posts)
        ids << post.id;
    // Posts are sorted by time and then by id. At t1, a1 comes before b0 although b0 was stored
    // first, and at t2, n1 comes before orphan in the same way.
    EXPECT_EQ(ids, (QStringList{"n2", "a1", "b0", "n1", "orphan"}));
    // The loop below indexes a table of five rows by position, so a different count has to stop
    // the test here.
    ASSERT_EQ(posts.size(), 5);
    const QString project = w.projects().first()[RecordField::name];

    struct Expected {
        const char* id;
        const char* revision;
        const char* channel;
        CompanionPost::State state;
        bool canCancel;
    };
    // Rows follow the sorted order. A due draft maps to review and a queued one to queued; a
    // releasing newsletter maps to review and a scheduled one to queued. Drafts can be cancelled
    // from the phone and newsletters cannot. The platform x is shown as X, while youtube passes
    // through unchanged and an empty platform stays empty.
    const Expected table[] = {
        {"n2", "2026-03-02T10:00:00.000Z", "Substack", CompanionPost::State::review, false},
        {"a1", "2026-03-02T11:00:00.000Z", "youtube", CompanionPost::State::review, true},
        {"b0", "r1", "X", CompanionPost::State::queued, true},
        {"n1", "2026-03-02T12:00:00Z", "Substack", CompanionPost::State::queued, false},
        {"orphan", "2026-03-02T12:00:00Z", "", CompanionPost::State::queued, true},
    };
    for (qsizetype i = 0; i < posts.size(); ++i) {
        SCOPED_TRACE(table[i].id);
        EXPECT_EQ(posts[i].revision, QLatin1String(table[i].revision));
        EXPECT_EQ(posts[i].channel, QLatin1String(table[i].channel));
        EXPECT_EQ(posts[i].state, table[i].state);
        EXPECT_EQ(posts[i].canCancel, table[i].canCancel);
        EXPECT_TRUE(posts[i].lastUpdatedAt.has_value());
    }
    EXPECT_EQ(posts[2].project, project);
    EXPECT_EQ(posts[4].project, "Quillmere") << "a record whose project is gone";
    // The 199 letters and the four code units of the emoji make 203 units. A cut at 200 units
    // would fall inside the emoji, and counting whole characters drops just the two final letters.
    EXPECT_EQ(posts[3].title, longTitle.first(203)) << "200 characters, never splitting the emoji";
    EXPECT_EQ(posts[3].scheduledAt, QDateTime(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc()));
}

TEST_F(SchedulePassTest, SwitchingOnWritesTheScheduleIntoAPrivateStore)
{
    const WorkspaceRecord draft = queued(*a, QStringLiteral("Spring launch"), 90, QStringLiteral("rev-1"));
    turnOn(*a, statusA);

    EXPECT_EQ(statusA.companionError(), std::nullopt);
    EXPECT_TRUE(flag(*a, sharing));
    EXPECT_FALSE(flag(*a, setupPending));
    EXPECT_EQ(setting(*a, accountKey).size(), 64);
    const QString id = setting(*a, workspaceID);
    // Comparing QUuid values would not notice the letter case, so the upper case spelling of the
    // stored text is checked on its own.
    EXPECT_EQ(id, id.toUpper());
    EXPECT_FALSE(QUuid::fromString(id).isNull());
    EXPECT_EQ(statusA.companionLastSync(), clock->now());
    const std::optional<CompanionSchedule> doc = document();
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->workspaceID, QUuid::fromString(id));
    EXPECT_TRUE(doc->sharing);
    ASSERT_EQ(doc->posts.size(), 1);
    EXPECT_EQ(doc->posts[0].id, draft.id());
    EXPECT_EQ(doc->posts[0].revision, "rev-1");
    EXPECT_FALSE(a->settings().contains(autoPost)) << "switching on leaves automatic posting alone";

    // Only its owner can read or change the store.
    QDirIterator it(home.filePath(QStringLiteral("data/Quillmere Companion Store")),
                    QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // lstat describes the entry itself, so a symbolic link would be judged by its own mode and
        // not by that of its target.
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        if (S_ISDIR(info.st_mode) && path.endsWith(QStringLiteral("Quillmere Companion Store")))
            continue;
        ++files;
        // The mask 0777 strips the file type bits and leaves the permissions: 0700 for folders,
        // which need the execute bit to be entered, and 0600 for files.
        EXPECT_EQ(info.st_mode & 0777, S_ISDIR(info.st_mode) ? 0700u : 0600u) << path.toStdString();
    }
    // The loop body never runs for a missing or empty folder, so without this count the permission
    // checks could pass without having looked at anything.
    EXPECT_GT(files, 2);
}

TEST_F(SchedulePassTest, AStoreOthersCanChangeIsRefusedWithASentence)
{
    queued(*a, QStringLiteral("Post"), 30);
    turnOn(*a, statusA);
    const QString folder =
        home.filePath(QStringLiteral("data/Quillmere Companion Store/") + CloudScheduleStore::containerID);
    // Mode 0770 adds write access for the group, which is enough for the store to be refused.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0770), 0);
    clock->advance(10min);
    await(companion::syncCompanion(*a, statusA));
    EXPECT_EQ(statusA.companionError(),
              "The companion store folder can be changed by other users, so Quillmere will not use it.");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0770u) << "refused, not quietly taken over";
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // With the mode back at 0700 the same call succeeds and clears the error, so a refusal does
    // not outlast its cause.
    await(companion::syncCompanion(*a, statusA));
    EXPECT_EQ(statusA.companionError(), std::nullopt);
}

TEST_F(SchedulePassTest, TheJobsPassMirrorsChangesAppliesPhoneCancellationsAndRefreshesAnIdleDocument)
{
    const WorkspaceRecord first = queued(*a, QStringLiteral("First"), 60, QStringLiteral("r1"));
    turnOn(*a, statusA);
    // Two clocks are in play. The job clock decides when a pass runs, while the fixture's clock
    // gives the time that document ages are measured by, so a pass can be triggered without making
    // the document any older.
    auto jobClock = std::make_shared<test::FakeJobClock>();
    JobRegistry jobs(jobClock);
    companion::registerJobs(jobs, *a, statusA, {});
    jobs.start();
    test::FakeJobClock::settle();

    // A newly queued draft is in the document after the next pass.
    const WorkspaceRecord second = queued(*a, QStringLiteral("Second"), 120, QStringLiteral("r2"));
    jobClock->advance(companion::schedulePassInterval);
    test::FakeJobClock::settle();
    ASSERT_TRUE(entry(second.id()));
    const QDateTime written = document()->updatedAt;

    // Nothing changed: no rewrite at 299 s, a fresh one at 300 s.
    clock->advance(299s);
    jobClock->advance(companion::schedulePassInterval);
    test::FakeJobClock::settle();
    EXPECT_EQ(document()->updatedAt, written);
    // The fixture's clock has now moved 299 + 1 = 300 s since the last write, which is the first
    // age that brings a rewrite. The job clock also moves by a whole interval before each check,
    // and that does not count towards the age.
    clock->advance(1s);
    jobClock->advance(companion::schedulePassInterval);
    test::FakeJobClock::settle();
    EXPECT_EQ(document()->updatedAt, clock->now());

    // The phone cancels the first post: the next pass puts the draft back among the ready ones,
    // and the one after drops the entry.
    cancelOnPhone(*a, *entry(first.id()));
    jobClock->advance(companion::schedulePassInterval);
    test::FakeJobClock::settle();
    const WorkspaceRecord cancelled = stored(*a, first.id());
    EXPECT_EQ(cancelled.scheduleStatus(), "ready");
    EXPECT_EQ(cancelled.schedule().value(QStringLiteral("slotAt")), "");
    EXPECT_EQ(cancelled.schedule().value(QStringLiteral("error")), companion::cancelledFromPhoneSentence());
    // The cancelled entry outlives the pass that reopens the draft. By the following pass the
    // draft is ready with an empty slot, so it no longer belongs in the list and the entry goes.
    ASSERT_TRUE(entry(first.id()));
    EXPECT_EQ(entry(first.id())->state, CompanionPost::State::cancelled);
    jobClock->advance(companion::schedulePassInterval);
    test::FakeJobClock::settle();
    EXPECT_FALSE(entry(first.id()));
    EXPECT_EQ(statusA.companionError(), std::nullopt);
    jobs.cancelAll();
}

TEST_F(SchedulePassTest, ClaimsMarkAPostAsSendingOnceAndPassTheirOwnErrorOn)
{
    const WorkspaceRecord draft = queued(*a, QStringLiteral("Claimed"), 5, QStringLiteral("r1"));
    const WorkspaceRecord later = queued(*a, QStringLiteral("Later"), 50, QStringLiteral("r2"));
    // This draft is queued first and then has only its status changed, so the status is what keeps
    // it from being claimed once sync is on.
    const WorkspaceRecord ready = [&] {
        WorkspaceRecord record = queued(*a, QStringLiteral("Ready"), 5);
        QJsonObject schedule = record.schedule();
        schedule.insert(QStringLiteral("status"), QStringLiteral("ready"));
        record.fields.insert(RecordField::schedule, schedule);
        return a->put(record);
    }();

    // Sync off: nothing is claimed and nothing is touched.
    EXPECT_EQ(await(companion::claimCompanionPublication(*a, statusA, draft)), std::nullopt);
    turnOn(*a, statusA);
    EXPECT_EQ(await(companion::claimCompanionPublication(*a, statusA, stored(*a, ready.id()))), std::nullopt);

    // The claim hands back the post as it was before it was marked, so this copy says queued while
    // the document already says sending. Keep it, because releaseCompanionClaim needs it to undo
    // the mark.
    const std::optional<CompanionPost> claimed = await(companion::claimCompanionPublication(*a, statusA, draft));
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->state, CompanionPost::State::queued);
    EXPECT_EQ(entry(draft.id())->state, CompanionPost::State::sending);

    // A second claim is refused with the cause's own sentence, as a failure that leaves the post queued.
    try {
        await(companion::claimCompanionPublication(*a, statusA, draft));
        // A claim that returned normally would skip the catch block and its checks, so reaching
        // this line has to count as a failure.
        ADD_FAILURE() << "claimed twice";
    } catch (const CompanionScheduleError& error) {
        // The code is the general cloudUnavailable while the message belongs to sending. A caller
        // can therefore not recognise a post that is already being sent by the code alone.
        EXPECT_EQ(error.code(), Code::cloudUnavailable);
        EXPECT_EQ(error.message(), CompanionScheduleError::message(Code::sending));
    }
    // The same sentence is also kept in the status, so the failure is reported both to the caller
    // and to whoever watches the status.
    EXPECT_EQ(statusA.companionError(), CompanionScheduleError::message(Code::sending));

    await(companion::releaseCompanionClaim(*a, statusA, *claimed));
    EXPECT_EQ(entry(draft.id())->state, CompanionPost::State::queued);

    // A post the phone cancelled first is never claimed: the draft goes back to the ready list.
    cancelOnPhone(*a, *entry(later.id()));
    try {
        await(companion::claimCompanionPublication(*a, statusA, later));
        ADD_FAILURE() << "claimed a cancelled post";
    } catch (const CompanionScheduleError& error) {
        // Unlike the refused second claim, a phone cancellation keeps its own code, so a caller
        // can tell it apart from a failure.
        EXPECT_EQ(error.code(), Code::cancelled);
    }
    EXPECT_EQ(stored(*a, later.id()).scheduleStatus(), "ready");

    // A release after someone else changed the entry leaves it alone.
    await(companion::releaseCompanionClaim(*a, statusA, *claimed));
    EXPECT_EQ(entry(draft.id())->state, CompanionPost::State::queued);
}

// Claims on a workspace whose records stay on disk, as the window keeps it: a post is claimed, one
// the phone cancelled goes back to the ready drafts, read by its id, and nothing reads every record.
TEST_F(SchedulePassTest, AWorkspaceLeftOnDiskClaimsAndGivesWayToThePhoneWithoutReadingEveryRecord)
{
    const WorkspaceRecord draft = queued(*a, QStringLiteral("Claimed"), 5, QStringLiteral("r1"));
    const WorkspaceRecord later = queued(*a, QStringLiteral("Later"), 50, QStringLiteral("r2"));
    // The fillers are records that the claims below have no need of, so a search through the whole
    // workspace would have something to read.
    for (int i = 0; i < 20; ++i)
        queued(*a, QStringLiteral("Filler %1").arg(i), 100 + i);
    turnOn(*a, statusA);
    cancelOnPhone(*a, *entry(later.id()));
    // The workspace is opened again on the same folder with onDemand, so nothing loaded by the
    // earlier object carries over. The two drafts above are copies and stay valid after the old
    // object is destroyed.
    a = std::make_unique<Workspace>(home.filePath(QStringLiteral("a")), clock, Workspace::Opening::onDemand);
    // Looks up one record by its id. A missing one becomes an empty record, which fails the
    // comparisons below instead of dereferencing nothing.
    const auto listed = [this](const QString& id) { return a->listedRecord(id).value_or(WorkspaceRecord()); };

    const std::optional<CompanionPost> claimed = await(companion::claimCompanionPublication(*a, statusA, draft));
    ASSERT_TRUE(claimed);
    EXPECT_EQ(entry(draft.id())->state, CompanionPost::State::sending);
    // It stays empty if the claim does not throw, and the comparison with cancelled then fails, so
    // no separate failure line is needed in the try block.
    std::optional<Code> refused;
    try {
        await(companion::claimCompanionPublication(*a, statusA, later));
    } catch (const CompanionScheduleError& error) {
        refused = error.code();
    }
    EXPECT_EQ(refused, Code::cancelled) << "a post the phone cancelled is never claimed";
    const WorkspaceRecord cancelled = listed(later.id());
    EXPECT_EQ(cancelled.scheduleStatus(), "ready");
    EXPECT_EQ(cancelled.schedule().value(QStringLiteral("slotAt")), "");
    EXPECT_EQ(cancelled.schedule().value(QStringLiteral("error")), companion::cancelledFromPhoneSentence());
    EXPECT_EQ(listed(draft.id()).scheduleStatus(), "queued");
    // Checked last so that it covers both claims, the return of the cancelled draft and the
    // lookups made by the test.
    EXPECT_FALSE(a->recordsRead());
}

// A sync on a workspace whose records stay on disk, as the window keeps it: the phone's schedule
// gets the upcoming posts and what went out, as over every record, and nothing reads every record.
TEST_F(SchedulePassTest, AWorkspaceLeftOnDiskSyncsTheScheduleWithoutReadingEveryRecord)
{
    // The drafts are queued out of order, 90 before 30, with one at 60 added after reopening. The
    // document must list them as 30, 60, 90, so storage order cannot pass for schedule order.
    const WorkspaceRecord later = queued(*a, QStringLiteral("Later"), 90, QStringLiteral("r2"));
    const WorkspaceRecord soon = queued(*a, QStringLiteral("Soon"), 30, QStringLiteral("r1"));
    WorkspaceRecord binned = queued(*a, QStringLiteral("Binned"), 10);
    // Its status is still queued and its slot is the earliest of the upcoming ones, so it would
    // head the list if trashed drafts were not left out.
    binned.fields.insert(RecordField::trashedAt, workspaceTimestamp(clock->now()));
    a->put(binned);
    WorkspaceRecord posted = queued(*a, QStringLiteral("Posted"), -60);
    // The whole schedule object is replaced, not merged, so the old slot is gone. The draft should
    // then appear under published and not among the upcoming posts.
    posted.fields.insert(RecordField::schedule,
                         QJsonObject{{QStringLiteral("status"), QStringLiteral("posted")},
                                     {QStringLiteral("postedAt"), workspaceTimestamp(clock->now().addSecs(-3600))},
                                     {QStringLiteral("url"), QStringLiteral("https://x.com/i/web/status/5")}});
    a->put(posted);
    for (int i = 0; i < 20; ++i)
        a->put(WorkspaceRecord::newRecord(QString(RecordKind::idea), a->projectID(), clock->now()));
    turnOn(*a, statusA);
    a = std::make_unique<Workspace>(home.filePath(QStringLiteral("a")), clock, Workspace::Opening::onDemand);
    // Queued after sharing was switched on and the workspace reopened, so the document can only
    // get it from the sync below, together with the drafts already on disk.
    const WorkspaceRecord added = queued(*a, QStringLiteral("Added"), 60, QStringLiteral("r3"));

    await(companion::syncCompanion(*a, statusA));
    EXPECT_EQ(statusA.companionError(), std::nullopt);
    const std::optional<CompanionSchedule> doc = document();
    ASSERT_TRUE(doc);
    QStringList ids;
    for (const CompanionPost& post : doc->posts)
        ids << post.id;
    EXPECT_EQ(ids, (QStringList{soon.id(), added.id(), later.id()}));
    ASSERT_TRUE(doc->published);
    ASSERT_EQ(doc->published->size(), 1);
    EXPECT_EQ(doc->published->first().id, posted.id());
    EXPECT_EQ(statusA.companionLastSync(), clock->now());
    EXPECT_FALSE(a->recordsRead());
}

TEST_F(SchedulePassTest, AnotherWorkspaceGetsAnOfferAndTakesTheScheduleOverWithPostingPaused)
{
    queued(*a, QStringLiteral("From A"), 30, QStringLiteral("ra"));
    const WorkspaceRecord fromB = queued(*b, QStringLiteral("From B"), 40, QStringLiteral("rb"));
    turnOn(*a, statusA);
    const QUuid idA = companion::companionWorkspaceID(*a, false);
    // Turned on beforehand so that finding it off after the transfer shows a real change and not a
    // setting that was never made.
    b->set(QString(autoPost), true);

    // The document already belongs to the first workspace, so switching on stops at an offer and
    // leaves sharing off until the transfer is confirmed.
    turnOn(*b, statusB);
    ASSERT_TRUE(statusB.companionTransfer());
    EXPECT_EQ(statusB.companionTransfer()->previousWorkspace, idA);
    EXPECT_FALSE(flag(*b, sharing));
    EXPECT_FALSE(setting(*b, workspaceID).isEmpty()) << "the identity is made on first need";
    EXPECT_EQ(document()->workspaceID, idA) << "an offer writes nothing";

    // Accepting an offer that is no longer the one shown is refused.
    CompanionTransfer stale = *statusB.companionTransfer();
    stale.previousWorkspace = QUuid::createUuid();
    await(companion::transferCompanionSchedule(*b, statusB, stale));
    EXPECT_EQ(statusB.companionError(), CompanionScheduleError::message(Code::changed));

    // The refused attempt left the real offer in the status, which is why it can be passed here.
    // If a refusal cleared it, this line would dereference an empty value.
    await(companion::transferCompanionSchedule(*b, statusB, *statusB.companionTransfer()));
    EXPECT_EQ(statusB.companionError(), std::nullopt);
    EXPECT_EQ(statusB.companionTransfer(), std::nullopt);
    EXPECT_TRUE(flag(*b, sharing));
    EXPECT_FALSE(flag(*b, autoPost)) << "posting pauses so the writer can review the schedule";
    const std::optional<CompanionSchedule> doc = document();
    EXPECT_EQ(doc->workspaceID, companion::companionWorkspaceID(*b, false));
    // The schedule is replaced and not merged: the post from A is gone, and the one queued in B is
    // the only entry.
    ASSERT_EQ(doc->posts.size(), 1);
    EXPECT_EQ(doc->posts[0].id, fromB.id());

    // The first workspace learns on its next pass that another one manages the schedule.
    await(companion::syncCompanion(*a, statusA));
    EXPECT_EQ(statusA.companionError(), CompanionScheduleError::message(Code::anotherMac));
}

TEST_F(SchedulePassTest, AConfirmedTransferTakesASendLeftByAStoppedWorkspaceAsAbandoned)
{
    const WorkspaceRecord draft = queued(*a, QStringLiteral("Half sent"), 10, QStringLiteral("r1"));
    turnOn(*a, statusA);
    const QUuid idA = companion::companionWorkspaceID(*a, false);
    CloudScheduleStore here = store();
    // The callback changes nothing. The call gives the first workspace a library in the store, so
    // the test can follow what the transfer does to it.
    await(here.updateLibrary(idA, account(), true, [](CompanionLibrary&) {}));
    // The claim is never released, so the document keeps an entry in the sending state after the
    // workspace that made it is gone.
    ASSERT_TRUE(await(companion::claimCompanionPublication(*a, statusA, draft)));
    a.reset(); // the first workspace stops while sending

    turnOn(*b, statusB);
    ASSERT_TRUE(statusB.companionTransfer());
    // While the send may still be running, the transfer waits and the old library stays.
    await(companion::transferCompanionSchedule(*b, statusB, *statusB.companionTransfer()));
    EXPECT_EQ(statusB.companionError(), CompanionScheduleError::message(Code::sending));
    EXPECT_EQ(document()->workspaceID, idA);
    const std::optional<CompanionLibrary> kept = await(here.loadLibrary(idA, account()));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->enabled) << "the old library goes only after the new schedule is written";

    // An hour of silence later nobody is sending it: the transfer goes through.
    clock->advance(companion::abandonedSendAge);
    await(companion::transferCompanionSchedule(*b, statusB, *statusB.companionTransfer()));
    EXPECT_EQ(statusB.companionError(), std::nullopt);
    const std::optional<CompanionSchedule> doc = document();
    EXPECT_EQ(doc->workspaceID, companion::companionWorkspaceID(*b, false));
    for (const CompanionPost& post : doc->posts)
        EXPECT_NE(post.state, CompanionPost::State::sending);
    // Loading a cleared library throws instead of returning no value, so code that loads one has
    // to handle both outcomes.
    EXPECT_THROW(await(here.loadLibrary(idA, account())), CompanionLibraryError) << "the old library is cleared";
}

TEST_F(SchedulePassTest, SwitchingOffKeepsOnlyThePhonesCancellationsAndClearsTheSettings)
{
    const WorkspaceRecord kept = queued(*a, QStringLiteral("Kept"), 30, QStringLiteral("r1"));
    const WorkspaceRecord dropped = queued(*a, QStringLiteral("Dropped"), 60, QStringLiteral("r2"));
    turnOn(*a, statusA);
    // Set by hand so that the test can see switching sharing off clear this setting as well.
    a->set(QString(librarySharing), true);
    const QString id = setting(*a, workspaceID);
    // At this point the cancellation exists only in the store. Switching off has to carry it over
    // to the draft before it trims the document, or the draft would stay queued although its post
    // was cancelled.
    cancelOnPhone(*a, *entry(kept.id()));

    await(companion::setCompanionSharing(*a, statusA, false));
    EXPECT_EQ(statusA.companionError(), std::nullopt);
    const std::optional<CompanionSchedule> doc = document();
    EXPECT_FALSE(doc->sharing);
    ASSERT_EQ(doc->posts.size(), 1);
    EXPECT_EQ(doc->posts[0].id, kept.id());
    // The published list is present but empty, which is not the same as a document without one.
    EXPECT_TRUE(doc->published && doc->published->isEmpty());
    EXPECT_EQ(stored(*a, kept.id()).scheduleStatus(), "ready");
    EXPECT_EQ(stored(*a, dropped.id()).scheduleStatus(), "queued");
    EXPECT_FALSE(flag(*a, sharing));
    EXPECT_FALSE(flag(*a, librarySharing));
    EXPECT_TRUE(a->settings().value(accountKey).isNull());
    EXPECT_EQ(setting(*a, workspaceID), id) << "the identity stays";

    // Switching off again with no account key stored still turns sync off here, and says the
    // store was left as it was.
    a->set(QString(sharing), true);
    await(companion::setCompanionSharing(*a, statusA, false));
    EXPECT_FALSE(flag(*a, sharing));
    EXPECT_EQ(statusA.companionError(),
              QStringLiteral("Sync is off on this computer, but the companion store couldn\u2019t be cleared."));
}

TEST_F(SchedulePassTest, WithNoUsableStoreSwitchingOffStillTurnsSyncOff)
{
    queued(*a, QStringLiteral("Post"), 30);
    turnOn(*a, statusA);
    auto unreachable = std::make_shared<MemoryCloudDatabase>();
    // Reporting no account is enough to make this store unusable. It is handed to the calls below
    // as an extra argument, so they do not use the store that turnOn wrote to.
    unreachable->status = CloudAccountStatus::noAccount;
    auto cloud = std::make_shared<CloudScheduleStore>(unreachable, clock);

    await(companion::syncCompanion(*a, statusA, cloud));
    EXPECT_EQ(statusA.companionError(), CompanionScheduleError::message(Code::cloudUnavailable));
    await(companion::setCompanionSharing(*a, statusA, false, cloud));
    // An unusable store gives no error when switching off, although the sync just before did
    // report one. Switching off without an account key, in the test above, does leave a message.
    EXPECT_EQ(statusA.companionError(), std::nullopt);
    EXPECT_FALSE(flag(*a, sharing));
    EXPECT_TRUE(a->settings().value(accountKey).isNull());
}

TEST_F(SchedulePassTest, AStoreRefusedAsNotPrivateStillLetsSyncBeTurnedOffAndIsLeftAlone)
{
    queued(*a, QStringLiteral("Post"), 30);
    turnOn(*a, statusA);
    const QString folder =
        home.filePath(QStringLiteral("data/Quillmere Companion Store/") + CloudScheduleStore::containerID);
    // Read before the mode is changed and compared after it is restored, so neither reading
    // depends on how a refused store behaves.
    const std::optional<CompanionSchedule> before = document();
    ASSERT_TRUE(before && before->sharing);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0770), 0);

    await(companion::setCompanionSharing(*a, statusA, false));
    EXPECT_EQ(statusA.companionError(), std::nullopt);
    EXPECT_FALSE(flag(*a, sharing));
    EXPECT_FALSE(flag(*a, librarySharing));
    EXPECT_TRUE(a->settings().value(accountKey).isNull());

    // Nothing was written into the refused store.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0770u);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const std::optional<CompanionSchedule> after = document();
    ASSERT_TRUE(after);
    // The document still says sharing although the workspace has switched it off. The two may
    // disagree after a refusal, because the local settings are cleared even when the store is not
    // touched.
    EXPECT_TRUE(after->sharing);
    EXPECT_EQ(after->posts, before->posts);
}

TEST_F(SchedulePassTest, AnOperationWaitsForNoOtherAndNeverOverlapsPublishing)
{
    queued(*a, QStringLiteral("Post"), 30);
    turnOn(*a, statusA);
    {
        // The lease lasts until the end of this block, so the sync inside runs into it while the
        // operations after the block do not.
        PublicationLease publishing = a->claimPublication();
        clock->advance(10min);
        await(companion::syncCompanion(*a, statusA));
        EXPECT_EQ(statusA.companionError(), "Wait for the current publishing attempt to finish.");
    }
    // The flag is set by hand to stand for an operation in progress. The call returns without
    // doing anything, and nothing remembers to repeat it once the flag is cleared.
    statusA.setCompanionBusy(true);
    await(companion::setCompanionSharing(*a, statusA, false));
    EXPECT_TRUE(flag(*a, sharing)) << "a second operation is dropped, not queued";
    statusA.setCompanionBusy(false);
    // The other flag has just been cleared, so a library pass alone is enough for the switch to be
    // dropped and sharing to stay on.
    statusA.setCompanionLibraryBusy(true);
    await(companion::setCompanionSharing(*a, statusA, false));
    EXPECT_TRUE(flag(*a, sharing)) << "switching waits for no library pass";
}

} // namespace
