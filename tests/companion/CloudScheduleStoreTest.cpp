/*
 * Exercises the store that keeps a workspace's schedule, library, text and media as cloud records,
 * mostly against an in-memory database that logs its requests. The tests drive the store's
 * asynchronous calls through await, then look at the result, the error code and the logged
 * requests. Hooks on the database inject conflicts, account switches and failed answers at a
 * chosen request. Most library, text and media tests first share a schedule, because the library
 * is refused without one. The last test runs the same store on a folder and reopens it.
 */
#include "companion/CloudScheduleStore.h"

#include "platform/cloud/FolderCloudDatabase.h"
#include "support/fakes/FakeWallClock.h"
#include "support/fakes/MemoryCloudDatabase.h"

#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quillmere;
using quillmere::test::await;
using Code = CompanionScheduleError::Code;
using LibraryCode = CompanionLibraryError::Code;

namespace {

const QUuid kWorkspace = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
const QUuid kOtherWorkspace = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));

// Works out the expected account key apart from the store: SHA-256 over the UTF-8 name, as 64
// lower-case hex digits.
QString keyOf(const QString& userRecordName)
{
    return QString::fromLatin1(QCryptographicHash::hash(userRecordName.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Returns the code of an Error, or nothing when the call finishes. An exception of another type is
// not caught here, so a CloudError inside scheduleError fails the test instead of passing for a
// schedule error.
template <typename Error, typename Call> auto thrown(Call call) -> std::optional<decltype(std::declval<Error>().code())>
{
    try {
        call();
    } catch (const Error& error) {
        return error.code();
    }
    return std::nullopt;
}

template <typename Call> std::optional<Code> scheduleError(Call call) { return thrown<CompanionScheduleError>(call); }
template <typename Call> std::optional<LibraryCode> libraryError(Call call) { return thrown<CompanionLibraryError>(call); }

// Posts made here differ in nothing but the title, so the title identifies which write was stored
// and its length sets the size of the document.
CompanionPost post(const QString& title)
{
    CompanionPost made;
    made.id = QStringLiteral("draft-1");
    made.revision = QStringLiteral("r1");
    made.title = title;
    made.project = QStringLiteral("Project");
    made.channel = QStringLiteral("x");
    made.scheduledAt = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    return made;
}

class CloudScheduleStoreTest : public ::testing::Test {
protected:
    // Must be declared before the store: members are initialized in declaration order, and the
    // store is built from this pointer.
    std::shared_ptr<MemoryCloudDatabase> db = std::make_shared<MemoryCloudDatabase>();
    CloudScheduleStore store{db};
    const QString account = keyOf(QStringLiteral("_user-one"));

    // Creates the schedule record if there is none. If one exists with the same sharing value, the
    // body changes nothing and no save is sent.
    CompanionSchedule share(bool sharing = true, QUuid workspace = kWorkspace)
    {
        return await(store.update(workspace, true, account, [&](CompanionSchedule& s) { s.sharing = sharing; }));
    }

    // The schedule has to be shared first, or updateLibrary would fail with disabled.
    CompanionLibrary createLibrary()
    {
        share();
        return await(store.updateLibrary(kWorkspace, account, true, [](CompanionLibrary&) {}));
    }

    // Every modify request from now on finds the record rewritten by another writer.
    void conflictOnModify(const CloudRecordID& id, int times)
    {
        // The counter is shared because the hook stays in the database after this method has
        // returned. The record must already exist, since the hook dereferences it. Once the count
        // reaches zero the hook lets requests through.
        auto remaining = std::make_shared<int>(times);
        db->beforeRequest = [this, id, remaining](const CloudRequest& request) {
            if (request.operation == "modify" && *remaining > 0) {
                --*remaining;
                db->put(*db->record(id));
            }
        };
    }

    // Switches the signed-in account at the given call of userRecordID (1-based).
    void switchAccountAt(int call)
    {
        // Counting starts when the hook is installed, so earlier calls don't matter. The && keeps
        // other operations from being counted. The new name stays in place until a test sets the
        // old one back.
        auto calls = std::make_shared<int>(0);
        db->beforeRequest = [this, call, calls](const CloudRequest& request) {
            if (request.operation == "userRecordID" && ++*calls == call)
                db->userRecordName = QStringLiteral("_user-two");
        };
    }

    // Keeps the order in which the requests were sent, which the tests on part groups rely on.
    QList<CloudRequest> modifies() const
    {
        QList<CloudRequest> out;
        for (const CloudRequest& request : db->requests)
            if (request.operation == "modify")
                out.append(request);
        return out;
    }
};

} // namespace

TEST_F(CloudScheduleStoreTest, AccountKeyIsTheHashOfTheUserRecordName)
{
    // Each of the two accountKey calls in this test asks for the user record once, which gives the
    // count of two checked at the end.
    const QString key = await(store.accountKey());
    EXPECT_EQ(key, account);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(key).hasMatch());
    EXPECT_EQ(await(store.accountKey()), key);

    const struct {
        CloudAccountStatus status;
        Code error;
    } cases[] = {{CloudAccountStatus::temporarilyUnavailable, Code::cloudTemporarilyUnavailable},
                 {CloudAccountStatus::noAccount, Code::cloudUnavailable},
                 {CloudAccountStatus::restricted, Code::cloudUnavailable},
                 {CloudAccountStatus::couldNotDetermine, Code::cloudUnavailable}};
    // The status is looked at before anything else, so the counters don't move in this loop. Only
    // the temporary state has its own code; the other three share cloudUnavailable.
    for (const auto& c : cases) {
        db->status = c.status;
        EXPECT_EQ(scheduleError([&] { await(store.accountKey()); }), c.error);
        EXPECT_EQ(scheduleError([&] { await(store.load(account)); }), c.error);
    }
    // Without a usable account the user record is never asked for, nor anything read.
    EXPECT_EQ(db->count("userRecordID"), 2);
    EXPECT_EQ(db->count("fetch"), 0);
}

TEST_F(CloudScheduleStoreTest, LoadChecksTheAccountAroundTheRead)
{
    // A missing record is an empty result and not an error. The two userRecordID requests are the
    // checks before and after the fetch.
    EXPECT_EQ(await(store.load(account)), std::nullopt);
    EXPECT_EQ(db->count("userRecordID"), 2);
    EXPECT_EQ(scheduleError([&] { await(store.load(keyOf("_someone-else"))); }), Code::accountChanged);

    const CompanionSchedule shared = share();
    EXPECT_EQ(await(store.load(account)), shared);

    db->requests.clear();
    // The second check comes after the fetch, so the record has been read by then and must still
    // be withheld from the caller.
    switchAccountAt(2);
    EXPECT_EQ(scheduleError([&] { await(store.load(account)); }), Code::accountChanged);
    EXPECT_EQ(db->count("fetch"), 1);
}

TEST_F(CloudScheduleStoreTest, UpdateCreatesOnlyWhenAsked)
{
    int ran = 0;
    // Without the create flag a missing record ends the update before the body runs, which is why
    // the counter stays at zero.
    EXPECT_EQ(scheduleError([&] {
                  await(store.update(kWorkspace, false, account, [&](CompanionSchedule&) { ++ran; }));
              }),
              Code::missing);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(db->count("modify"), 0);

    // The body leaves the document alone, yet one save is sent: a newly created document is
    // written even when the body adds nothing to it.
    const CompanionSchedule created = await(store.update(kWorkspace, true, account, [&](CompanionSchedule&) { ++ran; }));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(db->count("modify"), 1);
    EXPECT_EQ(created.workspaceID, kWorkspace);
    EXPECT_TRUE(created.sharing);
    EXPECT_TRUE(created.posts.isEmpty());
    EXPECT_FALSE(created.published);
    EXPECT_FALSE(created.hasOlderPublications);
    const CloudRecord stored = *db->record(CloudScheduleStore::recordID);
    EXPECT_EQ(stored.recordType, "QuillmereSchedule");
    EXPECT_EQ(stored.recordID.recordName, "quillmere-schedule-v1");
    EXPECT_EQ(CompanionSchedule::fromJson(*stored.bytes("schedule")), created);

    // Nothing changed: nothing is written and the stored document comes back.
    const auto modifies = db->count("modify");
    EXPECT_EQ(await(store.update(kWorkspace, false, account, [](CompanionSchedule&) {})), created);
    EXPECT_EQ(db->count("modify"), modifies);

    // Another workspace's record is refused before the body runs, even when creation is asked.
    EXPECT_EQ(scheduleError([&] {
                  await(store.update(kOtherWorkspace, true, account, [&](CompanionSchedule&) { ++ran; }));
              }),
              Code::anotherMac);
    EXPECT_EQ(ran, 1);

    // An error of the body is passed on and nothing is written.
    EXPECT_THROW(await(store.update(kWorkspace, false, account,
                                    [](CompanionSchedule& s) {
                                        // The change is made before the throw, so this also shows
                                        // that the body works on a copy: a half-finished edit
                                        // never reaches the record.
                                        s.sharing = false;
                                        throw std::runtime_error("body");
                                    })),
                 std::runtime_error);
    EXPECT_EQ(db->count("modify"), modifies);
}

TEST_F(CloudScheduleStoreTest, UpdateRetriesConflictsThreeTimes)
{
    share();
    // One first attempt plus three retries allow four saves. Three conflicts are followed by a
    // successful fourth save; with four or six conflicts the fourth save fails too and the update
    // ends with changed.
    const struct {
        int conflicts;
        std::optional<Code> error;
        int saves;
    } cases[] = {{1, std::nullopt, 2}, {3, std::nullopt, 4}, {4, Code::changed, 4}, {6, Code::changed, 4}};
    for (const auto& c : cases) {
        db->requests.clear();
        conflictOnModify(CloudScheduleStore::recordID, c.conflicts);
        // Counts runs of the body. It runs again for each attempt, so a body passed to update must
        // bear being repeated.
        int ran = 0;
        // A title of its own per case keeps a post stored by an earlier case from passing as this
        // one's.
        const QString title = QStringLiteral("attempt %1").arg(c.conflicts);
        EXPECT_EQ(scheduleError([&] {
                      await(store.update(kWorkspace, false, account, [&](CompanionSchedule& s) {
                          ++ran;
                          s.posts = {post(title)};
                      }));
                  }),
                  c.error)
            << c.conflicts;
        EXPECT_EQ(db->count("modify"), c.saves) << c.conflicts;
        EXPECT_EQ(ran, c.saves) << c.conflicts;
        const CompanionSchedule stored = *await(store.load(account));
        // The new title is in the record exactly when no error was reported; after a failure the
        // post from the last successful case is still there.
        EXPECT_EQ(!stored.posts.isEmpty() && stored.posts.first().title == title, !c.error) << c.conflicts;
        // Every save was guarded by the change tag, as one atomic request.
        for (const CloudRequest& request : modifies()) {
            EXPECT_EQ(request.policy, CloudSavePolicy::ifServerRecordUnchanged);
            EXPECT_TRUE(request.atomically);
        }
    }
}

TEST_F(CloudScheduleStoreTest, UpdateReadsConflictsFromPartialFailuresAndPassesOtherErrors)
{
    share();
    int calls = 0;
    // The || stops at other operations, so the counter sees modify requests alone: the first one
    // fails and the second goes through.
    db->beforeRequest = [&](const CloudRequest& request) {
        if (request.operation != "modify" || ++calls > 1)
            return;
        // The conflict sits in the error for the single record while the outer code says
        // partialFailure. An update that looked at the outer code alone would give up here instead
        // of retrying.
        CloudError partial(CloudErrorCode::partialFailure);
        partial.partialErrors.insert(CloudScheduleStore::recordID, CloudError(CloudErrorCode::serverRecordChanged));
        throw partial;
    };
    // The inner lambda holds its own copy of the title, because it is run after rename has
    // returned.
    auto rename = [](const QString& title) { return [title](CompanionSchedule& s) { s.posts = {post(title)}; }; };
    EXPECT_EQ(await(store.update(kWorkspace, false, account, rename("after partial"))).posts.first().title,
              "after partial");
    EXPECT_EQ(calls, 2);

    db->beforeRequest = [](const CloudRequest& request) {
        if (request.operation == "modify")
            throw CloudError(CloudErrorCode::networkUnavailable);
    };
    // A network failure is no conflict: it is not retried as one and reaches the caller as a
    // CloudError, not translated into a schedule error.
    EXPECT_EQ(thrown<CloudError>([&] { await(store.update(kWorkspace, false, account, rename("offline"))); }),
              CloudErrorCode::networkUnavailable);

    // A request that answers nothing for the record: changed, and no retry.
    db->beforeRequest = nullptr;
    db->requests.clear();
    db->afterModify = [](CloudModifyResults& results) { results.saveResults.clear(); };
    EXPECT_EQ(scheduleError([&] { await(store.update(kWorkspace, false, account, rename("lost answer"))); }),
              Code::changed);
    EXPECT_EQ(db->count("modify"), 1);
}

TEST_F(CloudScheduleStoreTest, UpdateRefusesDocumentsOfTheByteLimit)
{
    share();
    // The size of the document with one post whose title has `length` characters.
    auto sizeWith = [&](int length) {
        CompanionSchedule s = *await(store.load(account));
        s.posts = {post(QString(length, u'a'))};
        return s.toJson().size();
    };
    const qsizetype overhead = sizeWith(0);
    // The limit itself is already too much: 512,000 bytes are refused and 511,999 are written. The
    // title length is the wanted size minus the size with an empty title.
    const struct {
        qsizetype bytes;
        bool written;
    } cases[] = {{512000, false}, {511999, true}};
    for (const auto& c : cases) {
        const int length = int(c.bytes - overhead);
        // The change tag moves with each write, so comparing it shows whether the record was
        // touched, whatever error came back.
        const auto before = db->record(CloudScheduleStore::recordID)->changeTag;
        std::optional<Code> error = scheduleError([&] {
            const CompanionSchedule written = await(store.update(kWorkspace, false, account, [&](CompanionSchedule& s) {
                s.posts = {post(QString(length, u'a'))};
            }));
            // Confirms that the length arithmetic really hit the boundary. It is reached only when
            // update did not throw.
            EXPECT_EQ(written.toJson().size(), c.bytes);
        });
        EXPECT_EQ(error, c.written ? std::nullopt : std::optional(Code::oversized)) << c.bytes;
        EXPECT_EQ(db->record(CloudScheduleStore::recordID)->changeTag != before, c.written) << c.bytes;
    }
}

TEST_F(CloudScheduleStoreTest, DamagedRecordsAndAccountSwitchesDuringUpdate)
{
    share();
    CloudRecord damaged = *db->record(CloudScheduleStore::recordID);
    // A field of the wrong type counts as a changed record; the caller gets an error and not an
    // empty schedule.
    damaged.fields.insert("schedule", QStringLiteral("not bytes"));
    db->put(damaged);
    EXPECT_EQ(scheduleError([&] { await(store.load(account)); }), Code::changed);
    damaged.fields.remove("schedule");
    db->put(damaged);
    // Creation is asked for here, but a record without its field is still an existing record and
    // must not be replaced by a new schedule.
    EXPECT_EQ(scheduleError([&] { await(store.update(kWorkspace, true, account, [](CompanionSchedule&) {})); }),
              Code::changed);

    // Gets rid of the damaged record so that share can create a readable one for the account check
    // below.
    db->remove(CloudScheduleStore::recordID);
    share();
    // Checks: before the read (1), after it (2), after the save (3): a switch after the save
    // is reported, and the write stays.
    switchAccountAt(3);
    EXPECT_EQ(scheduleError([&] {
                  await(store.update(kWorkspace, false, account, [](CompanionSchedule& s) { s.sharing = false; }));
              }),
              Code::accountChanged);
    // With the second user still signed in, load would fail with accountChanged before it could
    // show what was stored.
    db->userRecordName = QStringLiteral("_user-one");
    EXPECT_FALSE(await(store.load(account))->sharing);
}

TEST_F(CloudScheduleStoreTest, LibraryNeedsTheSharedScheduleOfItsWorkspace)
{
    auto library = [&] { return libraryError([&] { await(store.loadLibrary(kWorkspace, account)); }); };
    auto update = [&] {
        return libraryError([&] { await(store.updateLibrary(kWorkspace, account, true, [](CompanionLibrary&) {})); });
    };
    EXPECT_EQ(library(), LibraryCode::disabled); // no schedule
    share(false);
    EXPECT_EQ(library(), LibraryCode::disabled);
    EXPECT_EQ(update(), LibraryCode::disabled);
    // The record has to go first: update refuses a schedule that belongs to another workspace, so
    // share could not hand it over.
    db->remove(CloudScheduleStore::recordID);
    share(true, kOtherWorkspace);
    EXPECT_EQ(library(), LibraryCode::disabled);
    // The schedule is checked before the library is looked at, so the library's record must not
    // turn up in a single request.
    for (const CloudRequest& request : db->requests)
        EXPECT_FALSE(request.records.contains(CloudScheduleStore::libraryID(kWorkspace)));
    // The name uses the lower-case form of the id without braces, although the constant is written
    // in upper case.
    EXPECT_EQ(CloudScheduleStore::libraryID(kWorkspace).recordName,
              "quillmere-library-6f9619ff-8b86-d011-b42d-00c04fc964ff");
}

TEST_F(CloudScheduleStoreTest, LibraryReadModifyWrite)
{
    share();
    // With sharing on, a library that was never created reads as empty, while updating it without
    // the create flag is the error disabled.
    EXPECT_EQ(await(store.loadLibrary(kWorkspace, account)), std::nullopt);
    EXPECT_EQ(libraryError([&] { await(store.updateLibrary(kWorkspace, account, false, [](CompanionLibrary&) {})); }),
              LibraryCode::disabled);

    const CompanionLibrary created = await(store.updateLibrary(kWorkspace, account, true, [](CompanionLibrary&) {}));
    EXPECT_EQ(created.workspaceID, kWorkspace);
    EXPECT_TRUE(created.enabled);
    EXPECT_EQ(await(store.loadLibrary(kWorkspace, account)), created);

    db->requests.clear();
    // As with the schedule, an unchanged document is returned without a save.
    EXPECT_EQ(await(store.updateLibrary(kWorkspace, account, false, [](CompanionLibrary&) {})), created);
    EXPECT_EQ(db->count("modify"), 0);

    // Conflicts: three are retried, the fourth gives up.
    conflictOnModify(CloudScheduleStore::libraryID(kWorkspace), 4);
    int ran = 0;
    EXPECT_EQ(scheduleError([&] {
                  // The library follows the same limit of four attempts, and running out of them
                  // is reported with the schedule's error type, not the library's.
                  await(store.updateLibrary(kWorkspace, account, false, [&](CompanionLibrary& l) {
                      ++ran;
                      l.postingTimeZone = QStringLiteral("Europe/Paris");
                  }));
              }),
              Code::changed);
    EXPECT_EQ(ran, 4);

    // A switch between the read and the save: nothing is sent.
    db->requests.clear();
    const int checksBeforeSave = 3; // schedule load (2), before the read (3), before the save (4)
    // The fourth check is the last one before the save. Switching there proves that the store asks
    // again after the body has run and not just around the read.
    switchAccountAt(checksBeforeSave + 1);
    EXPECT_EQ(scheduleError([&] {
                  await(store.updateLibrary(kWorkspace, account, false,
                                            [](CompanionLibrary& l) { l.postingTimeZone = QStringLiteral("UTC"); }));
              }),
              Code::accountChanged);
    EXPECT_EQ(db->count("modify"), 0);
    db->userRecordName = QStringLiteral("_user-one");

    // Damaged and foreign documents.
    CloudRecord record = *db->record(CloudScheduleStore::libraryID(kWorkspace));
    // A valid library for one workspace stored under the record name of another: the id inside the
    // document has to match as well as the name.
    CompanionLibrary foreign(kOtherWorkspace, QDateTime::currentDateTimeUtc());
    record.fields.insert("schedule", foreign.toJson());
    db->put(record);
    EXPECT_EQ(scheduleError([&] { await(store.updateLibrary(kWorkspace, account, false, [](CompanionLibrary&) {})); }),
              Code::changed);
    // With the field gone the record still exists, so loading reports changed; an empty result is
    // kept for a library that was never made.
    record.fields.clear();
    db->put(record);
    EXPECT_EQ(scheduleError([&] { await(store.loadLibrary(kWorkspace, account)); }), Code::changed);
}

TEST_F(CloudScheduleStoreTest, LibraryRefusesDocumentsOfTheByteLimit)
{
    const CompanionLibrary created = createLibrary();
    // The time zone serves as filler, as no other field has to change. Each 'z' adds one byte to
    // the JSON.
    auto sizeWith = [&](int length) {
        CompanionLibrary l = created;
        l.postingTimeZone = QString(length, u'z');
        return l.toJson().size();
    };
    const qsizetype overhead = sizeWith(0);
    // The library's limit is higher than the schedule's and excludes its own value in the same
    // way: 799,999 bytes pass and 800,000 do not.
    for (const auto& [bytes, written] : {std::pair<qsizetype, bool>{800000, false}, {799999, true}}) {
        const int length = int(bytes - overhead);
        // Stops the test if the computed length misses the size, since the checks below would then
        // say nothing about the limit.
        ASSERT_EQ(sizeWith(length), bytes);
        const std::optional<Code> error = scheduleError([&] {
            await(store.updateLibrary(kWorkspace, account, false,
                                      [&](CompanionLibrary& l) { l.postingTimeZone = QString(length, u'z'); }));
        });
        EXPECT_EQ(error, written ? std::nullopt : std::optional(Code::oversized)) << bytes;
    }
}

TEST_F(CloudScheduleStoreTest, ClearLibraryDisablesOnceAndRemovesTheTextZone)
{
    share();
    db->requests.clear();
    await(store.clearLibrary(kWorkspace, account)); // no record, no zone
    EXPECT_EQ(db->count("modify"), 0);
    EXPECT_EQ(db->count("deleteZone"), 1);

    createLibrary();
    // Staging text is what creates the zone, so there is something to delete.
    await(store.stageLibraryText("blob", CompanionTextVersion(QByteArray("blob")), kWorkspace, account));
    ASSERT_TRUE(db->zoneExists(CloudScheduleStore::textZone(kWorkspace)));

    // Works after schedule sharing was switched off.
    await(store.update(kWorkspace, false, account, [](CompanionSchedule& s) { s.sharing = false; }));
    db->requests.clear();
    await(store.clearLibrary(kWorkspace, account));
    // The record is rewritten as disabled and not deleted, which takes one save; the text goes
    // with its zone.
    EXPECT_EQ(db->count("modify"), 1);
    EXPECT_FALSE(db->zoneExists(CloudScheduleStore::textZone(kWorkspace)));
    // Reads the record directly, because loadLibrary refuses while the schedule is not shared.
    const CompanionLibrary cleared =
        CompanionLibrary::fromJson(*db->record(CloudScheduleStore::libraryID(kWorkspace))->bytes("schedule"));
    EXPECT_FALSE(cleared.enabled);

    db->requests.clear();
    await(store.clearLibrary(kWorkspace, account));
    // The library is already disabled, so nothing is written. The zone deletion is sent all the
    // same, and a zone that is no longer there is not an error.
    EXPECT_EQ(db->count("modify"), 0);
    EXPECT_EQ(db->count("deleteZone"), 1);
}

TEST_F(CloudScheduleStoreTest, NewAndClearedDocumentsAreStampedByTheStoresClock)
{
    // The last millisecond of the year; the second time used below is the very next one, so the
    // two stamps differ in every date and time field.
    const QDateTime yearsEnd(QDate(2026, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc());
    auto clock = std::make_shared<test::FakeWallClock>(yearsEnd);
    CloudScheduleStore clocked(db, clock);
    const CompanionSchedule schedule = await(clocked.update(kWorkspace, true, account, [](CompanionSchedule&) {}));
    EXPECT_EQ(schedule.updatedAt, yearsEnd);
    EXPECT_EQ(await(clocked.updateLibrary(kWorkspace, account, true, [](CompanionLibrary&) {})).updatedAt, yearsEnd);

    const QDateTime newYear(QDate(2027, 1, 1), QTime(0, 0), QTimeZone::utc());
    clock->set(newYear);
    // Clearing stamps the document anew: it must carry the time of the clearing, not that of its
    // creation.
    await(clocked.clearLibrary(kWorkspace, account));
    const CompanionLibrary cleared =
        CompanionLibrary::fromJson(*db->record(CloudScheduleStore::libraryID(kWorkspace))->bytes("schedule"));
    EXPECT_EQ(cleared.updatedAt, newYear);
}

TEST_F(CloudScheduleStoreTest, StagesAndLoadsTextInPartsOfHalfAMegabyte)
{
    share();
    // One byte over two full parts, which gives 500,000, 500,000 and 1. The marked first and last
    // bytes make a wrong order or a lost tail visible in the comparison.
    QByteArray blob(1000001, 'b');
    blob[0] = 'A';
    blob[1000000] = 'Z';
    const CompanionTextVersion version(blob);
    db->requests.clear();
    await(store.stageLibraryText(blob, version, kWorkspace, account));

    const CloudZoneID zone = CloudScheduleStore::textZone(kWorkspace);
    EXPECT_EQ(zone.zoneName, "quillmere-text-6f9619ff-8b86-d011-b42d-00c04fc964ff");
    QList<qsizetype> sizes;
    // A part is named by the digest of the whole text plus its zero-based number, so different
    // texts never share parts.
    for (int n = 0; n < 3; ++n)
        sizes << db->record({version.digest + "-" + QString::number(n), zone})->bytes("schedule")->size();
    EXPECT_EQ(sizes, (QList<qsizetype>{500000, 500000, 1}));
    const QList<CloudRequest> uploads = modifies();
    // Parts are sent two to a request: 0 and 1 together, then 2 alone. The index is missing from
    // these requests because it goes out as a separate save.
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(uploads[0].records.size(), 2);
    EXPECT_EQ(uploads[1].records.size(), 1);
    // Parts are written without comparing change tags, so staging the same text again may
    // overwrite them.
    EXPECT_EQ(uploads[0].policy, CloudSavePolicy::changedKeys);
    EXPECT_TRUE(uploads[0].atomically);
    const CloudRecord index = *db->record({"index", zone});
    EXPECT_EQ(json::decodeCompanionJson<QList<CompanionTextVersion>>(*index.bytes("schedule")), QList{version});

    EXPECT_EQ(await(store.loadLibraryText(version, kWorkspace, account)), blob);

    // Staged again: parts rewritten, index left alone.
    db->requests.clear();
    await(store.stageLibraryText(blob, version, kWorkspace, account));
    // An unmoved tag proves that the version, being listed already, was not added a second time.
    EXPECT_EQ(db->record({"index", zone})->changeTag, index.changeTag);
    EXPECT_EQ(db->count("save"), 0);
    EXPECT_EQ(modifies().size(), 2);

    // A version that does not name the bytes is refused before anything is written.
    db->requests.clear();
    EXPECT_EQ(libraryError([&] {
                  // The digest is right but the part count is 1, while this text has three parts.
                  // Both have to agree with the bytes.
                  await(store.stageLibraryText(blob, CompanionTextVersion(version.digest, 1), kWorkspace, account));
              }),
              LibraryCode::invalid);
    EXPECT_TRUE(db->requests.isEmpty());

    // A part count far beyond the parts there are ends at the first missing part, after one
    // request: the count is read from a record and is never laid out in advance.
    db->requests.clear();
    // Parts 0 to 2 exist, so the second group of two already meets the gap at part 3 and loading
    // ends there.
    EXPECT_EQ(scheduleError([&] {
                  await(store.loadLibraryText(CompanionTextVersion(version.digest, std::numeric_limits<qint64>::max()),
                                              kWorkspace, account));
              }),
              Code::changed);
    EXPECT_EQ(db->count("fetch"), 3); // the schedule record, then parts 0-1 and 2-3

    // A missing part, or one without bytes, makes the text unreadable.
    db->remove({version.digest + "-2", zone});
    EXPECT_EQ(scheduleError([&] { await(store.loadLibraryText(version, kWorkspace, account)); }), Code::changed);
}

TEST_F(CloudScheduleStoreTest, ATextPartTheServiceReportsUnknownMeansTheTextChanged)
{
    share();
    const QByteArray blob(1200000, 't'); // parts 0-1, then 2
    const CompanionTextVersion version(blob);
    await(store.stageLibraryText(blob, version, kWorkspace, account));
    const CloudZoneID zone = CloudScheduleStore::textZone(kWorkspace);
    // The answer for one part of the second group, though the record is there, is a failure.
    const auto failPart2 = [&](CloudErrorCode code) {
        // The hook keeps its own copy of the code because it outlives the call that set it. It
        // acts only on answers containing part 2, so the schedule and the first group arrive
        // untouched.
        db->afterFetch = [&, code](QMap<CloudRecordID, CloudRecordResult>& results) {
            const CloudRecordID part{version.digest + "-2", zone};
            if (results.contains(part))
                results.insert(part, CloudError(code));
        };
    };
    failPart2(CloudErrorCode::unknownItem);
    EXPECT_EQ(scheduleError([&] { await(store.loadLibraryText(version, kWorkspace, account)); }), Code::changed);
    // Any other failure is the service's own and is passed on as it came.
    failPart2(CloudErrorCode::networkUnavailable);
    EXPECT_EQ(thrown<CloudError>([&] { await(store.loadLibraryText(version, kWorkspace, account)); }),
              CloudErrorCode::networkUnavailable);
    // Loading works as soon as the hook is gone, so the failures came from the answers and not
    // from the stored parts.
    db->afterFetch = nullptr;
    EXPECT_EQ(await(store.loadLibraryText(version, kWorkspace, account)), blob);
}

TEST_F(CloudScheduleStoreTest, EmptyTextIsListedButHasNoParts)
{
    share();
    // The braces matter: with parentheses the line would declare a function.
    const CompanionTextVersion empty{QByteArray()};
    await(store.stageLibraryText(QByteArray(), empty, kWorkspace, account));
    // The index is written by a save request and therefore does not appear in this count.
    EXPECT_EQ(db->count("modify"), 1); // the schedule's creation only
    EXPECT_EQ(json::decodeCompanionJson<QList<CompanionTextVersion>>(
                  *db->record({"index", CloudScheduleStore::textZone(kWorkspace)})->bytes("schedule")),
              QList{empty});
    // Staging an empty text succeeds, but it cannot be loaded back: a version without parts is
    // reported as changed.
    EXPECT_EQ(scheduleError([&] { await(store.loadLibraryText(empty, kWorkspace, account)); }), Code::changed);
}

TEST_F(CloudScheduleStoreTest, StagingStopsWhenCancelled)
{
    share();
    const QByteArray blob(2500000, 'c'); // five parts: groups 0-1, 2-3, 4
    int checks = 0;
    EXPECT_EQ(thrown<CloudError>([&] {
                  // Answers no the first time and yes from then on, so one group is uploaded and
                  // the second is stopped before it is sent.
                  await(store.stageLibraryText(blob, CompanionTextVersion(blob), kWorkspace, account,
                                               [&] { return ++checks > 1; }));
              }),
              CloudErrorCode::operationCancelled);
    const CloudZoneID zone = CloudScheduleStore::textZone(kWorkspace);
    const QString digest = CompanionTextVersion(blob).digest;
    // Parts sent before the cancellation stay in the zone; stopping does not undo them.
    EXPECT_TRUE(db->record({digest + "-1", zone}));
    EXPECT_FALSE(db->record({digest + "-2", zone}));
}

TEST_F(CloudScheduleStoreTest, PrunesStaleTextVersions)
{
    share();
    const CloudZoneID zone = CloudScheduleStore::textZone(kWorkspace);
    const QByteArray first("first blob");
    const QByteArray second("second blob");
    await(store.stageLibraryText(first, CompanionTextVersion(first), kWorkspace, account));

    // Only the kept version is listed: no request at all.
    db->requests.clear();
    await(store.pruneLibraryText(CompanionTextVersion(first), kWorkspace, account));
    EXPECT_EQ(db->count("modify") + db->count("save"), 0);

    await(store.stageLibraryText(second, CompanionTextVersion(second), kWorkspace, account));
    await(store.pruneLibraryText(CompanionTextVersion(second), kWorkspace, account));
    // Pruning removes both the parts of the old version and its entry in the index, while the kept
    // version keeps its own.
    EXPECT_FALSE(db->record({CompanionTextVersion(first).digest + "-0", zone}));
    EXPECT_TRUE(db->record({CompanionTextVersion(second).digest + "-0", zone}));
    EXPECT_EQ(json::decodeCompanionJson<QList<CompanionTextVersion>>(*db->record({"index", zone})->bytes("schedule")),
              QList{CompanionTextVersion(second)});

    // A listed version of 250 parts, some of them already gone: three deletion requests.
    CloudRecord index = *db->record({"index", zone});
    // A made-up version whose second argument is its number of parts. Pruning works from the index
    // alone, so no text with this digest is needed.
    const CompanionTextVersion big(QStringLiteral("big"), 250);
    index.fields.insert("schedule", json::encodeCompanionJson(QList{CompanionTextVersion(second), big}));
    db->put(index);
    // Stores parts 0, 7, 14 and so on up to 245. The other numbers are missing, yet pruning has to
    // name them too, since it knows just the count.
    for (int n = 0; n < 250; n += 7)
        db->put(CloudRecord("QuillmereSchedule", {"big-" + QString::number(n), zone}));
    db->requests.clear();
    await(store.pruneLibraryText(std::nullopt, kWorkspace, account));
    QList<qsizetype> deletions;
    // The deletions are not atomic, so a part that is already gone does not hold back the rest of
    // its request.
    for (const CloudRequest& request : modifies()) {
        deletions << request.deleted.size();
        EXPECT_FALSE(request.atomically);
    }
    // The single deletion is the one part of the second text. Requests are filled per version, so
    // it is not merged with the 250 that follow as 100, 100 and 50.
    EXPECT_EQ(deletions, (QList<qsizetype>{1, 100, 100, 50}));
    // With nothing to keep, the index remains as an empty list and is not deleted itself.
    EXPECT_EQ(db->record({"index", zone})->bytes("schedule"), QByteArray("[]"));
    for (const CloudRecordID& id : db->recordIDs())
        EXPECT_TRUE(id.zoneID != zone || id.recordName == "index") << id.recordName.toStdString();
}

TEST_F(CloudScheduleStoreTest, MediaTravelsInPartsNamedAfterItsChange)
{
    share();
    // Splits into 500,000, 500,000 and 200,000 bytes. The last byte differs from the rest, so a
    // final part of plain 'v' has the right size but the wrong content.
    QByteArray video(1200000, 'v');
    video[1199999] = 'w';
    CompanionLibrary::Change change;
    change.id = QUuid::fromString(QStringLiteral("ABCDEF01-2345-6789-ABCD-EF0123456789"));
    change.action = CompanionLibrary::Change::Action::note;
    change.itemID = QStringLiteral("idea-1");
    change.title = QStringLiteral("clip.MOV");
    change.mediaDraft = CompanionMediaDraft(QStringLiteral("tiktok"), change.title, video);
    ASSERT_TRUE(change.valid());

    // The phone refuses bytes that are not the described file before touching the store.
    EXPECT_EQ(libraryError([&] { await(store.stageLibraryMedia(video + "x", change, kWorkspace, account)); }),
              LibraryCode::invalid);
    await(store.stageLibraryMedia(video, change, kWorkspace, account));
    const CloudZoneID zone = CloudScheduleStore::textZone(kWorkspace);
    EXPECT_TRUE(db->record({"media-abcdef01-2345-6789-abcd-ef0123456789-2", zone}));
    EXPECT_FALSE(db->record({"index", zone})); // media does not touch the index

    EXPECT_EQ(await(store.loadLibraryMedia(change, kWorkspace, account)), video);

    // Media parts that do not add up to the file are refused.
    auto withPart = [&](int n, const QByteArray& bytes) {
        // Writes a part straight into the database, past the checks that staging would make.
        CloudRecord part("QuillmereSchedule", {"media-abcdef01-2345-6789-abcd-ef0123456789-" + QString::number(n), zone});
        part.fields.insert("schedule", bytes);
        db->put(part);
    };
    // The second row brings the total to 1,200,001 bytes, one over the file. The last row passes
    // any check of sizes and is caught only by comparing the content.
    const struct {
        const char* name;
        int part;
        QByteArray bytes;
    } damaged[] = {
        {"part over 500,000 bytes", 1, QByteArray(500001, 'v')},
        {"more bytes than the file", 2, QByteArray(200001, 'v')},
        {"empty part", 2, QByteArray()},
        {"same size, other bytes", 2, QByteArray(200000, 'v')},
    };
    for (const auto& c : damaged) {
        withPart(c.part, c.bytes);
        EXPECT_EQ(libraryError([&] { await(store.loadLibraryMedia(change, kWorkspace, account)); }), LibraryCode::invalid)
            << c.name;
        // Puts parts 1 and 2 back after each case, so that the next one has a single fault.
        withPart(1, video.mid(500000, 500000));
        withPart(2, video.mid(1000000));
    }
    // Each part is judged before the next part's answer is looked at: an oversized part 0 is
    // refused even when part 1 failed to arrive, and that failure itself is passed on.
    db->afterFetch = [&](QMap<CloudRecordID, CloudRecordResult>& results) {
        // Replaces the answer for part 1 while its stored record stays intact.
        results.insert({"media-abcdef01-2345-6789-abcd-ef0123456789-1", zone},
                       CloudError(CloudErrorCode::networkUnavailable));
    };
    withPart(0, QByteArray(500001, 'v'));
    EXPECT_EQ(libraryError([&] { await(store.loadLibraryMedia(change, kWorkspace, account)); }), LibraryCode::invalid);
    // With part 0 whole again, the only trouble left is the failed answer, which now comes through
    // as a CloudError.
    withPart(0, video.left(500000));
    EXPECT_EQ(thrown<CloudError>([&] { await(store.loadLibraryMedia(change, kWorkspace, account)); }),
              CloudErrorCode::networkUnavailable);
    db->afterFetch = nullptr;

    db->requests.clear();
    await(store.deleteLibraryMedia(change, kWorkspace, account));
    ASSERT_EQ(modifies().size(), 1);
    // The number of parts is taken from the change's media draft: three parts, all named in one
    // request.
    EXPECT_EQ(modifies()[0].deleted.size(), 3);
    EXPECT_FALSE(db->record({"media-abcdef01-2345-6789-abcd-ef0123456789-0", zone}));
    // Missing media counts as invalid in the library's error type, unlike a missing text part,
    // which is reported as a changed schedule.
    EXPECT_EQ(libraryError([&] { await(store.loadLibraryMedia(change, kWorkspace, account)); }), LibraryCode::invalid);

    // A change without a media draft: nothing to delete, no request, no error.
    CompanionLibrary::Change plain = change;
    // Without the draft there is no size to derive part names from. Deleting then returns before
    // any request, even the account check, while loading is an error.
    plain.mediaDraft.reset();
    db->requests.clear();
    await(store.deleteLibraryMedia(plain, kWorkspace, account));
    EXPECT_TRUE(db->requests.isEmpty());
    EXPECT_EQ(libraryError([&] { await(store.loadLibraryMedia(plain, kWorkspace, account)); }), LibraryCode::invalid);
}

TEST(CloudScheduleStoreOnAFolder, RunsUnchangedOnTheAppsStore)
{
    // Declared first, so it is destroyed last and outlives both stores that work in it.
    quillmere::test::TempFolder folder;
    CloudScheduleStore store(std::make_shared<FolderCloudDatabase>(folder.file("store")));
    // Asks the store for the key, since this database has its own user and the key used by the
    // fixture need not fit.
    const QString account = await(store.accountKey());
    await(store.update(kWorkspace, true, account, [](CompanionSchedule& s) { s.posts = {post("on disk")}; }));
    await(store.updateLibrary(kWorkspace, account, true, [](CompanionLibrary&) {}));
    // Large enough for two parts, 500,000 and 200,000 bytes, so joining parts is tested on disk as
    // well.
    const QByteArray blob(700000, 't');
    await(store.stageLibraryText(blob, CompanionTextVersion(blob), kWorkspace, account));

    // A second database object on the same path holds nothing from the first in memory, so what it
    // returns was read from the folder.
    CloudScheduleStore reopened(std::make_shared<FolderCloudDatabase>(folder.file("store")));
    EXPECT_EQ(await(reopened.accountKey()), account);
    EXPECT_EQ(await(reopened.load(account))->posts.first().title, "on disk");
    EXPECT_TRUE(await(reopened.loadLibrary(kWorkspace, account))->enabled);
    EXPECT_EQ(await(reopened.loadLibraryText(CompanionTextVersion(blob), kWorkspace, account)), blob);
    await(reopened.clearLibrary(kWorkspace, account));
    // A cleared library is still found and reads as disabled; it does not turn into an empty
    // result.
    EXPECT_FALSE(await(reopened.loadLibrary(kWorkspace, account))->enabled);
    // Clearing removed the whole zone, which is a failure of the service's own kind: it passes
    // through as a CloudError and is not reported as a missing part.
    EXPECT_EQ(thrown<CloudError>([&] {
                  await(reopened.loadLibraryText(CompanionTextVersion(blob), kWorkspace, account));
              }),
              CloudErrorCode::zoneNotFound);
}
