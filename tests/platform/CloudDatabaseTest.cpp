/*
 * Pins down the rules of the cloud record store by running one set of tests against both the
 * folder-backed and the in-memory database, so code tested on the memory one can expect the same
 * answers from the folder one. Each request is awaited to its end before the next starts. Failures
 * reach a test in two ways: a call for a single item throws CloudError, while a batch returns one
 * result per id, and thrownCode and codeOf turn both into a code to compare. The later tests reach
 * past the shared rules to the files on disk, the journal and the hooks of the memory database.
 */
#include "platform/cloud/FolderCloudDatabase.h"
#include "support/fakes/MemoryCloudDatabase.h"

#include "support/TestSupport.h"
#include "support/fakes/FakeWallClock.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

using namespace quillmere;
using quillmere::test::await;

namespace {

const QString kType = QStringLiteral("QuillmereSchedule");

CloudRecordID id(const QString& name, const QString& zone = CloudZoneID::defaultZoneName)
{
    return CloudRecordID{name, CloudZoneID{zone}};
}

// The record carries no change tag, so under ifServerRecordUnchanged it counts as new and is
// refused if the name is already stored.
CloudRecord record(const CloudRecordID& recordID, const QByteArray& bytes)
{
    CloudRecord made(kType, recordID);
    made.fields.insert(QStringLiteral("schedule"), bytes);
    return made;
}

// Expects a failed result: std::get throws std::bad_variant_access when the record was in fact
// saved, which fails the test.
CloudErrorCode codeOf(const CloudRecordResult& result)
{
    return std::get<CloudError>(result).code();
}

// Runs the call and hands back the code of the CloudError it throws. Exceptions of other types
// pass through to GoogleTest. When nothing is thrown the failure is recorded here, and
// internalError, which no test in this file expects, makes the caller's comparison fail too.
template <typename Call> CloudErrorCode thrownCode(Call call)
{
    try {
        call();
    } catch (const CloudError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no CloudError";
    return CloudErrorCode::internalError;
}

// Both implementations must keep the same rules.
class CloudDatabaseRules : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The parameter is true for the folder database, which gets a path inside the temporary
        // folder that nothing has created yet.
        if (GetParam())
            database = std::make_unique<FolderCloudDatabase>(folder.file("store"));
        else
            database = std::make_unique<MemoryCloudDatabase>();
    }

    // Declared before the database because members are destroyed in reverse order: the database
    // goes first, while its folder still exists.
    quillmere::test::TempFolder folder;
    std::unique_ptr<CloudDatabase> database;
};

} // namespace

// Follows one record through its tags: creation hands out the first, a save with the current tag
// replaces it, and a save with the replaced one is refused.
TEST_P(CloudDatabaseRules, ChangeTagsGuardSavesUnderTheUnchangedPolicy)
{
    CloudDatabase& db = *database;
    const CloudRecordID one = id("one");
    EXPECT_EQ(thrownCode([&] { await(db.fetch(one)); }), CloudErrorCode::unknownItem);

    CloudModifyResults created =
        await(db.modify({record(one, "v1")}, {}, CloudSavePolicy::ifServerRecordUnchanged, true));
    const CloudRecord first = std::get<CloudRecord>(created.saveResults.value(one));
    ASSERT_TRUE(first.changeTag);

    // A second new record of the same name is a conflict: the server already has one.
    CloudModifyResults again = await(db.modify({record(one, "other")}, {}, CloudSavePolicy::ifServerRecordUnchanged, true));
    EXPECT_EQ(codeOf(again.saveResults.value(one)), CloudErrorCode::serverRecordChanged);

    // The fetched copy brings the current tag with it, which is what lets the save of "v2" below
    // succeed.
    CloudRecord fetched = await(db.fetch(one));
    EXPECT_EQ(fetched.changeTag, first.changeTag);
    EXPECT_EQ(fetched.bytes("schedule"), QByteArray("v1"));
    EXPECT_EQ(fetched.recordType, kType);

    fetched.fields.insert("schedule", QByteArray("v2"));
    const CloudRecord second = await(db.save(fetched));
    EXPECT_NE(second.changeTag, first.changeTag);

    // The copy read before the save is stale now.
    EXPECT_EQ(thrownCode([&] { await(db.save(first)); }), CloudErrorCode::serverRecordChanged);
    // A refused save must also leave the stored bytes alone, so the value is read back and not
    // only the error checked.
    EXPECT_EQ(await(db.fetch(one)).bytes("schedule"), QByteArray("v2"));

    // changedKeys overwrites without looking at the tag and keeps fields it was not sent.
    CloudRecord partial(kType, one);
    partial.fields.insert("extra", QStringLiteral("text"));
    await(db.modify({partial}, {}, CloudSavePolicy::changedKeys, true));
    const CloudRecord merged = await(db.fetch(one));
    EXPECT_EQ(merged.bytes("schedule"), QByteArray("v2"));
    EXPECT_EQ(merged.fields.value("extra").toString(), "text");
    // bytes() gives nothing for a field that holds text, so a field of the wrong kind reads like
    // one that is not there.
    EXPECT_EQ(merged.bytes("extra"), std::nullopt);
}

// Sends the same pair of records twice, atomic and then not, so the flag alone accounts for the
// different fate of b.
TEST_P(CloudDatabaseRules, AtomicRequestsAreAllOrNothing)
{
    CloudDatabase& db = *database;
    const CloudRecordID a = id("a");
    const CloudRecordID b = id("b");
    const CloudRecord stored = std::get<CloudRecord>(
        await(db.modify({record(a, "a1")}, {}, CloudSavePolicy::ifServerRecordUnchanged, true)).saveResults.value(a));

    // b is new and fine; a is a stale copy: nothing of the request is written.
    CloudRecord staleA = record(a, "a2");
    // Any tag the server did not hand out for the stored version will do to make the copy stale.
    staleA.changeTag = QStringLiteral("stale");
    CloudModifyResults atomic =
        await(db.modify({staleA, record(b, "b1")}, {}, CloudSavePolicy::ifServerRecordUnchanged, true));
    // Only the record at fault carries the real reason; the one held back because of it says
    // batchRequestFailed, so a caller can tell which one to repair.
    EXPECT_EQ(codeOf(atomic.saveResults.value(a)), CloudErrorCode::serverRecordChanged);
    EXPECT_EQ(codeOf(atomic.saveResults.value(b)), CloudErrorCode::batchRequestFailed);
    EXPECT_EQ(thrownCode([&] { await(db.fetch(b)); }), CloudErrorCode::unknownItem);

    // Not atomic: b goes through.
    CloudModifyResults loose =
        await(db.modify({staleA, record(b, "b1")}, {}, CloudSavePolicy::ifServerRecordUnchanged, false));
    EXPECT_EQ(codeOf(loose.saveResults.value(a)), CloudErrorCode::serverRecordChanged);
    EXPECT_TRUE(std::holds_alternative<CloudRecord>(loose.saveResults.value(b)));
    // The unchanged tag shows that neither request touched a.
    EXPECT_EQ(await(db.fetch(a)).changeTag, stored.changeTag);

    // Deleting: one result per id, unknown ones say so.
    CloudModifyResults deleted = await(db.modify({}, {a, id("never")}, CloudSavePolicy::ifServerRecordUnchanged, false));
    // No error means the record was deleted. A missing entry would read the same way here, so the
    // fetch of a further down is what proves the deletion.
    EXPECT_EQ(deleted.deleteResults.value(a), std::nullopt);
    EXPECT_EQ(deleted.deleteResults.value(id("never"))->code(), CloudErrorCode::unknownItem);
    EXPECT_EQ(thrownCode([&] { await(db.fetch(a)); }), CloudErrorCode::unknownItem);
}

// Keeps zoneNotFound and unknownItem apart: the first means the zone itself is missing, the second
// that the zone is there without the record.
TEST_P(CloudDatabaseRules, ZonesHoldTheirRecordsAndGoWhole)
{
    CloudDatabase& db = *database;
    const CloudZoneID zone{QStringLiteral("quillmere-text-x")};
    const CloudRecordID part = id("part-0", zone.zoneName);
    EXPECT_EQ(thrownCode([&] { await(db.fetch(part)); }), CloudErrorCode::zoneNotFound);
    // changedKeys skips the tag check but does not create a zone on the way; a save into a missing
    // zone fails for that record.
    EXPECT_EQ(codeOf(await(db.modify({record(part, "p")}, {}, CloudSavePolicy::changedKeys, true)).saveResults.value(part)),
              CloudErrorCode::zoneNotFound);

    await(db.saveZone(zone));
    await(db.saveZone(zone)); // saving it again changes nothing
    await(db.modify({record(part, "p0"), record(id("part-1", zone.zoneName), "p1")}, {}, CloudSavePolicy::changedKeys, true));
    // Fetching a list does not throw for a missing record: part-2 gets its own error beside the
    // records that were found.
    auto many = await(db.fetch(QList<CloudRecordID>{part, id("part-1", zone.zoneName), id("part-2", zone.zoneName)}));
    EXPECT_EQ(std::get<CloudRecord>(many.value(part)).bytes("schedule"), QByteArray("p0"));
    EXPECT_EQ(codeOf(many.value(id("part-2", zone.zoneName))), CloudErrorCode::unknownItem);

    await(db.deleteZone(zone));
    EXPECT_EQ(thrownCode([&] { await(db.fetch(part)); }), CloudErrorCode::zoneNotFound);
    EXPECT_EQ(thrownCode([&] { await(db.deleteZone(zone)); }), CloudErrorCode::zoneNotFound);
    // Saving the zone again yields an empty one. The answer is now unknownItem, so the old part-0
    // did not come back with the name.
    await(db.saveZone(zone));
    EXPECT_EQ(thrownCode([&] { await(db.fetch(part)); }), CloudErrorCode::unknownItem);
}

TEST_P(CloudDatabaseRules, AccountIsStable)
{
    EXPECT_EQ(await(database->accountStatus()), CloudAccountStatus::available);
    const CloudRecordID user = await(database->userRecordID());
    EXPECT_FALSE(user.recordName.isEmpty());
    EXPECT_EQ(await(database->userRecordID()), user);
}

// The generator gives each instance a readable suffix, Memory for false and Folder for true.
// GoogleTest needs these suffixes to be unique.
INSTANTIATE_TEST_SUITE_P(Implementations, CloudDatabaseRules, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Folder" : "Memory"; });

// Uses zone and record names full of slashes and parent steps, which would lead out of the folder
// if they were used as paths unchanged.
TEST(FolderCloudDatabase, KeepsEverythingPrivateAndSurvivesReopening)
{
    quillmere::test::TempFolder folder;
    const QString root = folder.file("nested/store");
    const CloudZoneID zone{QStringLiteral("quillmere-text-../../escape")};
    QString user;
    {
        FolderCloudDatabase db(root);
        user = await(db.userRecordID()).recordName;
        await(db.saveZone(zone));
        await(db.modify({record(id("../../name/with/slashes", zone.zoneName), QByteArray(600000, 'z')),
                         record(id("quillmere-schedule-v1"), "doc")},
                        {}, CloudSavePolicy::changedKeys, true));
    }
    // The first database is gone by now, so the user name and the 600000 bytes can only come from
    // disk.
    FolderCloudDatabase reopened(root);
    EXPECT_EQ(await(reopened.userRecordID()).recordName, user);
    EXPECT_EQ(await(reopened.fetch(id("../../name/with/slashes", zone.zoneName))).bytes("schedule")->size(), 600000);

    // Nothing escaped the folder, and every folder and file in it is the owner's alone.
    EXPECT_FALSE(QFileInfo::exists(folder.file("escape")));
    QStringList entries{root};
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    // Walks the tree breadth first by appending to the list it reads. It goes by index because an
    // append may move the list's storage and would invalidate iterators.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        struct stat info {};
        // lstat looks at an entry itself, so a link would be judged as a link and not followed out
        // of the folder.
        ASSERT_EQ(::lstat(QFile::encodeName(entries[i]).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, S_ISDIR(info.st_mode) ? 0700u : 0600u) << entries[i].toStdString();
        if (S_ISDIR(info.st_mode)) {
            for (const QFileInfo& child : QDir(entries[i]).entryInfoList(filters))
                entries.append(child.filePath());
        }
    }
    // Guards against a walk that found almost nothing, in which the mode checks would pass without
    // having checked much.
    EXPECT_GT(entries.size(), 5);
}

TEST(FolderCloudDatabase, FinishesAnInterruptedRequestFromItsJournal)
{
    quillmere::test::TempFolder folder;
    const QString root = folder.file("store");
    FolderCloudDatabase db(root);
    await(db.modify({record(id("a"), "old a"), record(id("b"), "old b")}, {}, CloudSavePolicy::allKeys, true));

    // What a process leaves behind when it stops after the journal but before the renames.
    QDir zones(root + "/zones");
    // Both records are in the default zone, so the first folder is theirs. value(0) gives an empty
    // string for an empty list, which the next line catches.
    const QString zoneFolder = zones.entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
    ASSERT_FALSE(zoneFolder.isEmpty());
    // The test does not know which file belongs to a and which to b, so below it counts the
    // survivors instead of naming one.
    const QStringList files = QDir(zones.filePath(zoneFolder)).entryList({"*.record"});
    ASSERT_EQ(files.size(), 2);
    // Stage by hand the way a request does: a staged copy, and a journal that renames it into
    // place and removes the other record.
    {
        const QString target = "zones/" + zoneFolder + "/" + files.value(0);
        QFile staged(root + "/" + target + ".staged");
        ASSERT_TRUE(QFile::copy(root + "/" + target, staged.fileName()));
        QFile journal(root + "/journal");
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        // Paths are relative to the root. With zone folder Z and files F0.record and F1.record,
        // the journal renames zones/Z/F0.record.staged to zones/Z/F0.record and removes
        // zones/Z/F1.record.
        journal.write(QStringLiteral(R"({"renames":[["%1.staged","%1"]],"removes":["zones/%2/%3"]})")
                          .arg(target, zoneFolder, files.value(1))
                          .toUtf8());
    }
    // The next request recovers first: the named record is removed, the journal is gone.
    int remaining = 0;
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("b")}) {
        try {
            await(db.fetch(id(name)));
            ++remaining;
        } catch (const CloudError&) {
        }
    }
    // Two would mean the journal was ignored, none that the rename was lost or both records were
    // removed.
    EXPECT_EQ(remaining, 1);
    EXPECT_FALSE(QFileInfo::exists(root + "/journal"));
}

// A tag starts with the clock's milliseconds since the epoch in base 36 and a dash. Two seconds on
// the fake clock therefore add 2000 to the number, here across the turn of the year.
TEST(FolderCloudDatabase, ChangeTagsStartWithTheTimeOnTheClockItIsHanded)
{
    quillmere::test::TempFolder folder;
    const QDateTime newYearsEve(QDate(2026, 12, 31), QTime(23, 59, 59), QTimeZone::utc());
    const auto clock = std::make_shared<quillmere::test::FakeWallClock>(newYearsEve);
    FolderCloudDatabase db(folder.file("store"), clock);
    const CloudRecord first = await(db.save(record(id("a"), "one")));
    clock->advance(std::chrono::seconds(2));
    const CloudRecord second = await(db.save(first));
    ASSERT_TRUE(first.changeTag && second.changeTag);
    EXPECT_TRUE(first.changeTag->startsWith(QString::number(newYearsEve.toMSecsSinceEpoch(), 36) + u'-')) << first.changeTag->toStdString();
    EXPECT_TRUE(second.changeTag->startsWith(QString::number(newYearsEve.toMSecsSinceEpoch() + 2000, 36) + u'-'))
        << second.changeTag->toStdString();
}

// The link leads to a real, usable folder, so the refusal is about the link itself and not a
// missing target.
TEST(FolderCloudDatabase, RefusesAFolderThatIsALink)
{
    quillmere::test::TempFolder folder;
    QDir().mkpath(folder.file("real"));
    ASSERT_TRUE(QFile::link(folder.file("real"), folder.file("link")));
    FolderCloudDatabase db(folder.file("link"));
    EXPECT_EQ(thrownCode([&] { await(db.userRecordID()); }), CloudErrorCode::permissionFailure);
}

TEST(MemoryCloudDatabase, LetsTestsPlayAnotherWriterAndTheAccount)
{
    MemoryCloudDatabase db;
    const CloudRecordID one = id("one");
    CloudRecord mine = db.put(record(one, "v1"));
    // The hook runs before the request is judged, so "theirs" is stored with a new tag first and
    // the tag held in mine is stale by the time modify compares it.
    db.beforeRequest = [&](const CloudRequest& request) {
        if (request.operation == "modify")
            db.put(record(one, "theirs"));
    };
    mine.fields.insert("schedule", QByteArray("mine"));
    EXPECT_EQ(codeOf(await(db.modify({mine}, {}, CloudSavePolicy::ifServerRecordUnchanged, true)).saveResults.value(one)),
              CloudErrorCode::serverRecordChanged);
    EXPECT_EQ(db.record(one)->bytes("schedule"), QByteArray("theirs"));
    // The put inside the hook is not counted as a modify; only the request made through the
    // database is.
    EXPECT_EQ(db.count("modify"), 1);

    // The record is still stored, so notAuthenticated comes from the account state alone.
    db.beforeRequest = nullptr;
    db.status = CloudAccountStatus::noAccount;
    EXPECT_EQ(await(db.accountStatus()), CloudAccountStatus::noAccount);
    EXPECT_EQ(thrownCode([&] { await(db.fetch(one)); }), CloudErrorCode::notAuthenticated);
}
