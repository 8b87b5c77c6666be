// Restoring a backup: a workspace exported with the archive writer and restored into a fresh one,
// records and media equal byte for byte; restoring the same backup again writes nothing; the
// restore plan as a table of local and backup records; hostile and damaged archives refused by
// staging without a working folder left behind; applies that fail (a conflicting file, a held
// publishing lock, a plan that changed) leaving the store as it was and no placed file; and a
// restore stopped while its backup is read or while it is applied, which changes nothing.
#include "backup/RestoreApply.h"
#include "backup/WorkspaceArchive.h"
#include "backup/WorkspaceBackup.h"
#include "base/CancellationToken.h"
#include "base/Json.h"
#include "platform/archive/ZipArchive.h"
#include "support/LockHolder.h"
#include "support/StoredVideo.h"
#include "backup/BackupTestFiles.h"
#include "support/TestSupport.h"
#include "support/WorkspaceFixture.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceDatabase.h"
#include "workspace/WorkspaceError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere::restoring {
namespace {

using namespace backuptest;

using Plan = WorkspaceBackup::RestorePlan;

// A fresh lower-case UUID without braces on each call. Tests that need the same ID in two places,
// such as a draft and its receipt, keep the result in a variable.
QString newID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

// Runs the body and hands back the message of the Error it throws, so one EXPECT_EQ checks both
// that it failed and why. An empty string means that no Error was thrown. Exceptions of other
// types pass through and fail the test.
template <typename Body> QString failureOf(Body&& body)
{
    try {
        body();
    } catch (const Error& error) {
        return error.message();
    }
    return QString();
}

// Looks only at the direct entries of the folder, so a caller that cares about images asks for
// that folder by itself. Both patterns begin with a dot, hence QDir::Hidden. A folder that does
// not exist also gives an empty list.
QStringList workingFolders(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".transfer-*"), QStringLiteral(".restore-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Every file under a folder with its bytes, by path relative to it.
QMap<QString, QByteArray> filesUnder(const QString& folder)
{
    // Subfolders are not entered, so each path is a bare file name. QMap keeps the names sorted,
    // which lets two listings be compared whole, and a folder that does not exist gives an empty
    // map.
    QMap<QString, QByteArray> files;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names)
        files.insert(name, readAll(QDir(folder).filePath(name)));
    return files;
}

WorkspaceRecord record(const QString& kind, const QString& id, QJsonObject fields = {})
{
    // Inserted after the caller's fields, so the id argument wins over an "id" already among them.
    // The record exists in memory only; put() and add() are what the tests use to store one.
    fields.insert(QStringLiteral("id"), id);
    return WorkspaceRecord(kind, fields);
}

// The fixture's own workspace, in `folder`, is the source that gets exported, and the tests
// restore into a second workspace or back into this one. Archives and hand-written documents go to
// `backups`, a folder of its own, so that looking for leftovers in a workspace folder does not
// meet them.
class RestoreTest : public test::WorkspaceFixture {
protected:
    // Only the path: the file is there once a test has exported to it. Exporting and restoring
    // agree on the backup by both calling this.
    QString archive() const { return backups.file(QStringLiteral("Quillmere-backup.zip")); }

    // Writes the file straight into images/ under a random name and creates no record; a draft has
    // to name the returned file to use it. Since the name does not come from the bytes, the
    // renaming a restore does by digest can be seen.
    QString addImage(const QByteArray& bytes)
    {
        const QString name = newID() + QStringLiteral(".png");
        writeFile(folder.file(QStringLiteral("images/") + name), bytes);
        return name;
    }
    WorkspaceRecord addVideo(const QByteArray& bytes)
    {
        // The helper is asked for a video of the same length because its other fields are kept as
        // it made them. Its file is then removed and the wanted bytes are written under their own
        // digest, with hash and path changed to match; leaving either behind would make the record
        // describe another file.
        test::StoredVideo video = test::storeVideo(folder.path(), bytes.size());
        QFile::remove(video.path);
        const QString stored = folder.file(QStringLiteral("videos/") + sha(bytes) + QStringLiteral(".mp4"));
        writeFile(stored, bytes);
        video.fields.insert(QStringLiteral("hash"), sha(bytes));
        video.fields.insert(QStringLiteral("path"), stored);
        return put(QString(RecordKind::localVideo), video.fields);
    }

    // Stages the archive into `target`'s folder, plans and applies it.
    void restoreInto(Workspace& target, const QString& path)
    {
        // The backup is staged in the target's own directory, and the plan is made from the
        // records the target holds at this moment. apply refuses a plan the workspace has moved on
        // from, so nothing may be saved to the target between planning and applying.
        auto [backup, files] = WorkspaceBackup::stage(path, *target.directory());
        const Plan plan = backup.restorePlan(target.database()->records());
        try {
            test::await(restore::apply(target, backup, files, plan));
        } catch (...) {
            // Discarding belongs to the caller on both ways out, since a failed apply leaves the
            // staged backup in place. The exception is rethrown afterwards, so failureOf still
            // sees the original sentence while the working folder is gone.
            backup.discard();
            throw;
        }
        backup.discard();
    }

    // Holds the exported archives and the documents written by hand, apart from every workspace
    // folder.
    test::TempFolder backups;
};

// The source holds one of each thing that could get lost: an image, a video, a draft with history,
// a draft that names the video, an idea, a receipt and a setting. The restored records are
// compared with the source's one by one, then the same archive is restored a second time to show
// that nothing changes.
TEST_F(RestoreTest, RoundTripIntoAFreshWorkspaceKeepsRecordsAndMediaByteForByte)
{
    const QByteArray cover = QByteArray("\x89PNG cover ") + QByteArray(50'000, 'c');
    const QString coverName = addImage(cover);
    QByteArray videoBytes(200'000, '\0');
    // Without the second term the bytes would repeat every 256 positions and a misplaced block
    // could go unnoticed. The slow i / 97 breaks that: position 0 gives 0, while position 256
    // gives 3328 + 2 = 3330, which is 2 as a byte.
    for (qsizetype i = 0; i < videoBytes.size(); ++i)
        videoBytes[i] = char(i * 13 + i / 97);
    const WorkspaceRecord video = addVideo(videoBytes);
    const WorkspaceRecord withImage = add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Tide tables")},
                                                                    {QStringLiteral("image"), QJsonObject{{QStringLiteral("file"), coverName}}}});
    WorkspaceRecord edited = withImage;
    edited.setText(QStringLiteral("content"), QStringLiteral("Tide tables, revised"));
    workspace->save(edited); // leaves a revision in the history
    // Names the video by its record ID, while the image draft names a file. Record IDs survive a
    // restore unchanged, so this draft needs no adjustment in the comparison below, unlike the one
    // whose image file is renamed.
    add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Harbour film")},
                                  {QStringLiteral("video"), QJsonObject{{QStringLiteral("id"), video.id()}}}});
    idea();
    // The receipt is a published one because WorkspaceBackup::restored() leaves that status alone.
    // A failed receipt would come back as "uncertain" and differ from the source in the comparison
    // below.
    put(QString(RecordKind::publication), {{QStringLiteral("draftId"), withImage.id()}, {QStringLiteral("status"), QStringLiteral("published")}},
        projectID);
    workspace->set(QStringLiteral("openaiModel"), QStringLiteral("gpt-x"));
    test::await(WorkspaceArchive::exportWorkspace(*workspace, archive()));

    // Declared before the workspace that uses it, so it is destroyed after it: the workspace
    // closes first and the folder goes last. The other tests with a second workspace keep the same
    // order.
    test::TempFolder fresh;
    Workspace target(fresh.path());
    ASSERT_FALSE(target.startupError());
    // Switched on here so that the check further down means something: the restore has to turn it
    // off, not merely leave it at a value it already had.
    target.set(QStringLiteral("autoPost"), true);
    restoreInto(target, archive());

    // Every record as the source holds it, but for what a restore never carries (video paths
    // point into the new workspace).
    const WorkspaceDatabase::Snapshot source = workspace->database()->snapshot();
    // A snapshot gives records and settings together. This one is taken before the second restore
    // and serves as its reference, so it must not be read again later.
    const WorkspaceDatabase::Snapshot restored = target.database()->snapshot();
    QHash<QString, WorkspaceRecord> byID;
    // Records are matched by ID because the order in which the two stores list them is not part of
    // what is compared.
    for (const WorkspaceRecord& item : restored.records)
        byID.insert(item.id(), item);
    for (const WorkspaceRecord& original : source.records) {
        ASSERT_TRUE(byID.contains(original.id())) << original.kind.toStdString();
        // The source record goes through sanitized() first, since the archive carries records in
        // that form. What it strips is expected to be missing from the restored record as well.
        WorkspaceRecord expected = WorkspaceArchive::sanitized(original);
        WorkspaceRecord actual = byID.value(original.id());
        // The image is filed under the name its digest gives.
        if (original.id() == withImage.id())
            expected.fields.insert(QStringLiteral("image"), QJsonObject{{QStringLiteral("file"), QString(Workspace::uuidText(sha(cover)) + QStringLiteral(".png"))}});
        if (original.kind == RecordKind::localVideo) {
            // The path is checked by itself, because it contains the new workspace's folder and
            // the digest of the bytes. Then path and mtime are taken off the restored side only,
            // which leaves the remaining fields to be compared with the sanitized original.
            EXPECT_EQ(actual[QStringLiteral("path")], fresh.file(QStringLiteral("videos/") + sha(videoBytes) + QStringLiteral(".mp4")));
            actual.fields.remove(QStringLiteral("path"));
            actual.fields.remove(QStringLiteral("mtime"));
        }
        EXPECT_EQ(json::write(comparableFields(actual)).toStdString(), json::write(comparableFields(expected)).toStdString());
        // The revision history gets a check of its own; the saved edit of the image draft is what
        // gives it content. For a record without a history both lookups find nothing and compare
        // equal.
        EXPECT_EQ(actual.fields.value(QStringLiteral("_revisionHistory")), expected.fields.value(QStringLiteral("_revisionHistory")));
    }
    // Media: the same bytes, images under the name their digest gives.
    EXPECT_EQ(readAll(fresh.file(QStringLiteral("images/") + Workspace::uuidText(sha(cover)) + QStringLiteral(".png"))), cover);
    EXPECT_EQ(readAll(fresh.file(QStringLiteral("videos/") + sha(videoBytes) + QStringLiteral(".mp4"))), videoBytes);
    EXPECT_EQ(restored.settings.value(QStringLiteral("openaiModel")), QStringLiteral("gpt-x"));
    EXPECT_EQ(restored.settings.value(QStringLiteral("autoPost")), false);
    EXPECT_TRUE(restored.settings.value(QStringLiteral("backupRestoredAt")).isString());
    EXPECT_TRUE(workingFolders(fresh.path()).isEmpty());

    // The same backup again: nothing written, not even the restore time.
    const qint32 version = target.database()->dataVersion();
    // Taken between the two restores, like the data version just above. Comparing records and
    // settings shows that the contents are the same, and the unchanged version shows that the
    // database was not written with equal values either.
    const QMap<QString, QByteArray> images = filesUnder(fresh.file(QStringLiteral("images")));
    restoreInto(target, archive());
    EXPECT_EQ(target.database()->snapshot().records, restored.records);
    // Settings include backupRestoredAt, so a second restore that stamped a new time would be
    // caught here.
    EXPECT_EQ(target.database()->settings(), restored.settings);
    EXPECT_EQ(filesUnder(fresh.file(QStringLiteral("images"))), images);
    EXPECT_EQ(target.database()->dataVersion(), version);
}

// An agent server (the built program) holds the workspace open while the window restores into it:
// the restore commits beside it, the server's next call sees what it wrote (agent access switched
// off, as every restore does), and once the writer turns access on again it lists the restored
// project. The server ends normally and the store stays whole.
TEST_F(RestoreTest, AnOpenAgentServerSeesTheRestoreAtOnceAndTheStoreStaysWhole)
{
    add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("From the backup")}});
    test::await(WorkspaceArchive::exportWorkspace(*workspace, archive()));

    test::TempFolder fresh;
    Workspace target(fresh.path());
    ASSERT_FALSE(target.startupError());
    // Agent access has to be on before the first call. Otherwise that call would be refused for
    // the wrong reason, and the refusal after the restore would prove nothing.
    target.set(QStringLiteral("mcpEnabled"), true);

    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the started program at the folder that `target` has open in this process, so the two
    // share one store. The rest of the environment is passed on as it is.
    environment.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), fresh.path());
    server.setProcessEnvironment(environment);
    server.start(test::programPath(), {QStringLiteral("--mcp")});
    ASSERT_TRUE(server.waitForStarted(10000));
    int nextID = 0;
    // Sends one request as a single line and reads until the answer ends in a newline, waiting up
    // to 15 seconds for each piece. Calls run strictly one after another, so the next line read is
    // taken as the answer and its ID is not compared.
    const auto call = [&](const QString& tool) {
        const QJsonObject request{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), ++nextID},
                                  {QStringLiteral("method"), QStringLiteral("tools/call")},
                                  {QStringLiteral("params"), QJsonObject{{QStringLiteral("name"), tool}}}};
        server.write(json::write(request) + "\n");
        QByteArray answer;
        while (!answer.endsWith('\n') && server.waitForReadyRead(15000))
            answer += server.readAllStandardOutput();
        // A timeout, a half line or text that is no JSON all end as an empty object, in which
        // isError reads as false. The project count is then 0, so the count checks are what expose
        // a silent server.
        return json::parseObject(answer.trimmed()).value_or(QJsonObject()).value(QStringLiteral("result")).toObject();
    };
    const auto projects = [](const QJsonObject& result) {
        return result.value(QStringLiteral("structuredContent")).toObject().value(QStringLiteral("items")).toArray().size();
    };
    const QJsonObject before = call(QStringLiteral("list_projects"));
    ASSERT_FALSE(before.value(QStringLiteral("isError")).toBool());
    // The one project the fresh workspace already has. The backup brings the source's project
    // under its own ID, so after the restore the count has to be 2.
    EXPECT_EQ(projects(before), 1);

    restoreInto(target, archive());

    // Nothing restarted the server or told it of the restore. It can refuse only by reading the
    // settings the restore has just written to the shared store.
    const QJsonObject refused = call(QStringLiteral("list_projects"));
    EXPECT_TRUE(refused.value(QStringLiteral("isError")).toBool()) << "the server missed the restored settings";
    target.set(QStringLiteral("mcpEnabled"), true);
    const QJsonObject after = call(QStringLiteral("list_projects"));
    ASSERT_FALSE(after.value(QStringLiteral("isError")).toBool());
    EXPECT_EQ(projects(after), 2);

    // The end of its input tells the server that no more requests will come. It then has 30
    // seconds to end by itself, and the exit status is read only after that wait, when it is
    // final.
    server.closeWriteChannel();
    ASSERT_TRUE(server.waitForFinished(30000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    // Opens the same folder a second time while `target` is still open, so the count comes from
    // what is on disk and not from the state `target` holds.
    Workspace reopened(fresh.path());
    ASSERT_FALSE(reopened.startupError());
    EXPECT_EQ(reopened.database()->records().size(), target.database()->records().size());
}

// Each local record below is set up so that one rule decides its fate, and each case then puts a
// single backup record against the whole list. The plan sorts records into kept and replaced; a
// record new to the workspace is in neither.
TEST_F(RestoreTest, PlanKeepsPublishingHistoryAndReplacesTheRest)
{
    const QString project = QStringLiteral("p1");
    // Every draft gets a time derived from its ID, such as "plain-t" for "plain", so the value the
    // plan notes for a replaced draft can be predicted without a clock.
    const auto draft = [&](const QString& id, const QString& status) {
        return record(QStringLiteral("draft"), id,
                      {{QStringLiteral("projectId"), project}, {QStringLiteral("updatedAt"), QString(id + QStringLiteral("-t"))},
                       {QStringLiteral("schedule"), QJsonObject{{QStringLiteral("status"), status}}}});
    };
    // draftId is the link through which a receipt protects a record. It may name an article too:
    // r-article points at xArticle.
    const auto receipt = [&](const QString& id, const QString& draftID, const QString& status) {
        return record(QStringLiteral("publication"), id,
                      {{QStringLiteral("projectId"), project}, {QStringLiteral("draftId"), draftID}, {QStringLiteral("status"), status}});
    };
    // The receipts at the end matter as much as the records. "partial" and "failedOnly" are not
    // posted themselves, so only their receipts tell them apart: a partial one protects its draft,
    // a failed one does not.
    const QList<WorkspaceRecord> local{
        record(QStringLiteral("project"), project, {{QStringLiteral("name"), QStringLiteral("P")}}),
        draft(QStringLiteral("posted"), QStringLiteral("posted")),
        draft(QStringLiteral("plain"), QStringLiteral("ready")),
        draft(QStringLiteral("failedOnly"), QStringLiteral("failed")),
        draft(QStringLiteral("partial"), QStringLiteral("ready")),
        record(QStringLiteral("article"), QStringLiteral("xArticle"), {{QStringLiteral("projectId"), project}}),
        record(QStringLiteral("newsletter"), QStringLiteral("linked"), {{QStringLiteral("remoteId"), QStringLiteral("r1")}}),
        record(QStringLiteral("newsletter"), QStringLiteral("unlinked"), {}),
        receipt(QStringLiteral("r-failed"), QStringLiteral("failedOnly"), QStringLiteral("failed")),
        receipt(QStringLiteral("r-partial"), QStringLiteral("partial"), QStringLiteral("partial")),
        receipt(QStringLiteral("r-article"), QStringLiteral("xArticle"), QStringLiteral("uncertain")),
        receipt(QStringLiteral("r-local-published"), QStringLiteral("posted"), QStringLiteral("published")),
    };

    struct Case {
        const char* name;
        WorkspaceRecord backup;
        std::optional<bool> kept; // none: new, outside the plan
    };
    // The backup's own status does not decide for drafts: "posted" is kept although the backup
    // calls it ready. Between two receipts the status does count: a published one replaces the
    // failed r-failed, a failed one does not replace the partial r-partial, and a local published
    // one stays even against another published one.
    const Case cases[] = {
        {"a new record is added", draft(QStringLiteral("brandNew"), QStringLiteral("ready")), std::nullopt},
        {"a posted draft is kept", draft(QStringLiteral("posted"), QStringLiteral("ready")), true},
        {"a plain draft is replaced", draft(QStringLiteral("plain"), QStringLiteral("queued")), false},
        {"a draft with only a failed receipt is replaced", draft(QStringLiteral("failedOnly"), QStringLiteral("ready")), false},
        {"a draft with a partial receipt is kept", draft(QStringLiteral("partial"), QStringLiteral("ready")), true},
        {"an X article a receipt names is kept", record(QStringLiteral("article"), QStringLiteral("xArticle"), {}), true},
        {"a Substack-linked newsletter is kept", record(QStringLiteral("newsletter"), QStringLiteral("linked"), {}), true},
        {"an unlinked newsletter is replaced", record(QStringLiteral("newsletter"), QStringLiteral("unlinked"), {}), false},
        {"a published receipt replaces a failed one", receipt(QStringLiteral("r-failed"), QStringLiteral("failedOnly"), QStringLiteral("published")), false},
        {"a failed receipt never replaces", receipt(QStringLiteral("r-partial"), QStringLiteral("partial"), QStringLiteral("failed")), true},
        {"a published local receipt stays", receipt(QStringLiteral("r-local-published"), QStringLiteral("posted"), QStringLiteral("published")), true},
    };
    for (const Case& item : cases) {
        WorkspaceBackup backup;
        // One record per backup, so a result cannot depend on the other cases.
        backup.records = {item.backup};
        const Plan plan = backup.restorePlan(local);
        const QString id = item.backup.id();
        // An empty optional equals neither true nor false, so a new record has to be missing from
        // both lists. With kept set to false the ID must be in `replaced` and not in keptIDs, and
        // with true the other way round.
        EXPECT_EQ(plan.keptIDs.contains(id), item.kept == true) << item.name;
        EXPECT_EQ(plan.replaced.contains(id), item.kept == false) << item.name;
        // Only drafts are looked at here, because the receipt helper and the other records in the
        // table carry no updatedAt.
        if (item.kept == false && item.backup.kind == RecordKind::draft)
            EXPECT_EQ(plan.replaced.value(id), QString(id + QStringLiteral("-t"))) << item.name;
    }

    WorkspaceBackup conflicting;
    // The local list has a draft with the ID "plain", and here the same ID arrives as an idea. The
    // two can neither be merged nor chosen between, so planning throws before there is any plan to
    // apply.
    conflicting.records = {record(QStringLiteral("idea"), QStringLiteral("plain"), {})};
    EXPECT_EQ(failureOf([&] { conflicting.restorePlan(local); }),
              QStringLiteral("A backup ID conflicts with a different type of local record."));
}

TEST_F(RestoreTest, RestoredRecordsNeverPostSendOrPublishByThemselves)
{
    // A queued draft comes back ready and without a slot, so no schedule can pick it up. The old
    // time is not lost: it moves to originalSlotAt, and the error text tells the writer why a new
    // time is needed.
    const WorkspaceRecord queued = WorkspaceBackup::restored(record(QStringLiteral("draft"), QStringLiteral("d"),
        {{QStringLiteral("schedule"), QJsonObject{{QStringLiteral("status"), QStringLiteral("queued")},
                                                  {QStringLiteral("slotAt"), QStringLiteral("2026-01-01T09:00:00.000Z")}}}}));
    EXPECT_EQ(queued.schedule(), (QJsonObject{{QStringLiteral("status"), QStringLiteral("ready")}, {QStringLiteral("slotAt"), QString()},
                                              {QStringLiteral("originalSlotAt"), QStringLiteral("2026-01-01T09:00:00.000Z")},
                                              {QStringLiteral("error"), QStringLiteral("Restored from backup. Review this post and choose a new time.")}}));
    // A newsletter with a remoteId exists on the service too, and the backup cannot know what
    // became of it there. Hence the state turns "uncertain" with the old one kept in
    // restorePreviousState, and sendEmail is switched off.
    const WorkspaceRecord linked = WorkspaceBackup::restored(record(QStringLiteral("newsletter"), QStringLiteral("n"),
        {{QStringLiteral("remoteId"), QStringLiteral("r")}, {QStringLiteral("sendEmail"), true}, {QStringLiteral("state"), QStringLiteral("scheduled")}}));
    EXPECT_EQ(linked.fields.value(QStringLiteral("sendEmail")), false);
    EXPECT_EQ(linked[QStringLiteral("restorePreviousState")], QStringLiteral("scheduled"));
    EXPECT_EQ(linked[QStringLiteral("state")], QStringLiteral("uncertain"));
    // A failed receipt in a backup may be out of date by the time it is restored, so it comes back
    // as "uncertain". A published one is a settled fact and passes through unchanged.
    const WorkspaceRecord failed = WorkspaceBackup::restored(record(QStringLiteral("publication"), QStringLiteral("r"),
                                                                    {{QStringLiteral("status"), QStringLiteral("failed")}}));
    EXPECT_EQ(failed[QStringLiteral("status")], QStringLiteral("uncertain"));
    const WorkspaceRecord published = record(QStringLiteral("publication"), QStringLiteral("r"), {{QStringLiteral("status"), QStringLiteral("published")}});
    EXPECT_EQ(WorkspaceBackup::restored(published), published);
}

// An older JSON backup (version 1) brings text only: carousels become plain posts, newsletters
// lose their link to the service, media references go, and it restores like any other backup.
// Documents outside its rules are refused with their sentences.
TEST_F(RestoreTest, AnOlderJsonBackupRestoresItsTextAndRefusesWhatBreaksItsRules)
{
    const QString project = newID();
    const QString draftID = newID();
    const QString newsletterID = newID();
    const QJsonObject projectItem{{"id", project}, {"name", "Harbour notes"}};
    // The second slide has a blank title and an empty body and must add nothing. The first
    // contributes "Low" and "water" on two lines, set off from the opening line by an empty one,
    // which gives "Opening line\n\nLow\nwater".
    const QJsonObject draftItem{{"id", draftID},
                                {"projectId", project},
                                {"title", "Tides"},
                                {"content", "Opening line"},
                                {"format", "carousel"},
                                {"image", QJsonObject{{"file", "gone.png"}}},
                                {"slides", QJsonArray{QJsonObject{{"title", "Low"}, {"body", "water"}},
                                                      QJsonObject{{"title", "  "}, {"body", ""}}}}};
    // Each of the last three values has to change: the remoteId goes, "sent" becomes "draft"
    // because the link to the service is gone, and the empty audience becomes "everyone".
    const QJsonObject newsletterItem{{"id", newsletterID}, {"projectId", project}, {"title", "Weekly"},
                                     {"remoteId", "991"}, {"state", "sent"}, {"audience", ""}};
    // The valid document from which each refused one is copied with a single key changed, so the
    // sentence that comes back belongs to that change.
    const QJsonObject good{{"version", 1},
                           {"app", "quillmere-desktop"},
                           {"projects", QJsonArray{projectItem}},
                           {"drafts", QJsonArray{draftItem}},
                           {"sources", QJsonArray{}},
                           {"newsletters", QJsonArray{newsletterItem}}};
    // Each call overwrites the same older.json. That works because such a backup brings no media
    // and stages no folder, so nothing staged earlier still needs the file.
    const auto stageJson = [&](const QJsonObject& document) {
        const QString path = backups.file(QStringLiteral("older.json"));
        writeFile(path, json::write(document));
        return WorkspaceBackup::stage(path, folder.path());
    };

    const auto failed = [&](QJsonObject document) { return failureOf([&] { stageJson(document); }); };
    QJsonObject wrongVersion = good;
    wrongVersion.insert("version", 2);
    QJsonObject wrongApp = good;
    wrongApp.insert("app", "another-app");
    QJsonObject noDrafts = good;
    noDrafts.remove("drafts");
    QJsonObject untitled = good;
    // A title of nothing but white space counts as missing.
    untitled.insert("drafts", QJsonArray{QJsonObject{{"id", newID()}, {"projectId", project}, {"title", " \n"}}});
    QJsonObject strayReceipt = good;
    // The receipt names a draft ID made up on the spot, which no draft in the document has. The
    // valid document has no publications list at all, so that one may be absent, while a missing
    // drafts list is refused.
    strayReceipt.insert("publications", QJsonArray{QJsonObject{{"id", newID()}, {"projectId", project}, {"draftId", newID()}}});
    const std::pair<const char*, QJsonObject> refusals[] = {
        {"Choose a Quillmere workspace JSON backup (version 1).", wrongVersion},
        {"Choose a Quillmere workspace JSON backup (version 1).", wrongApp},
        {"The older backup has an invalid drafts list.", noDrafts},
        {"An older backup record is missing a project or title.", untitled},
        {"An older backup receipt references a missing post.", strayReceipt},
    };
    for (const auto& [sentence, document] : refusals)
        EXPECT_EQ(failed(document), QString::fromUtf8(sentence)) << sentence;
    // A file that is no JSON is refused in the JSON reader's own words.
    const QByteArray cut = json::write(good).chopped(40);
    writeFile(backups.file(QStringLiteral("cut.json")), cut);
    // The expected sentence is taken from Qt's parser at run time, since its wording belongs to
    // Qt. The assertion on the error makes sure that there is a complaint to compare with.
    QJsonParseError parse{};
    QJsonDocument::fromJson(cut, &parse);
    ASSERT_NE(parse.error, QJsonParseError::NoError);
    EXPECT_EQ(failureOf([&] { WorkspaceBackup::stage(backups.file(QStringLiteral("cut.json")), folder.path()); }),
              parse.errorString());

    auto [backup, files] = stageJson(good);
    EXPECT_TRUE(backup.isLegacy);
    // An older backup brings no media, so nothing is unpacked and there is no staging folder. That
    // is why no discard follows the apply here.
    EXPECT_TRUE(files.isEmpty());
    EXPECT_TRUE(backup.media.isEmpty());
    EXPECT_FALSE(backup.stagingDirectory.has_value());
    test::await(restore::apply(*workspace, backup, files, backup.restorePlan(workspace->database()->records())));
    QHash<QString, WorkspaceRecord> byID;
    for (const WorkspaceRecord& item : workspace->database()->records())
        byID.insert(item.id(), item);
    // Asserted before the lookup, because QHash::value gives a default record for an unknown ID,
    // and the checks below would then fail without saying that the draft is missing.
    ASSERT_TRUE(byID.contains(draftID));
    const WorkspaceRecord draft = byID.value(draftID);
    EXPECT_EQ(draft[QStringLiteral("format")], QStringLiteral("post"));
    EXPECT_EQ(draft[QStringLiteral("content")], QStringLiteral("Opening line\n\nLow\nwater"));
    EXPECT_FALSE(draft.fields.contains(QStringLiteral("image")));
    EXPECT_FALSE(draft.fields.contains(QStringLiteral("slides")));
    ASSERT_TRUE(byID.contains(newsletterID));
    const WorkspaceRecord newsletter = byID.value(newsletterID);
    EXPECT_FALSE(newsletter.fields.contains(QStringLiteral("remoteId")));
    EXPECT_EQ(newsletter[QStringLiteral("state")], QStringLiteral("draft"));
    EXPECT_EQ(newsletter[QStringLiteral("audience")], QStringLiteral("everyone"));
    EXPECT_TRUE(byID.contains(project));
}

// An older JSON backup's personal profile is stored as a save stores it: its seven keys, texts
// trimmed, hashtags cleaned and once each, sources in their order, other keys gone. A profile that
// cannot be kept stops the reading with its own sentence and the workspace keeps its profile.
TEST_F(RestoreTest, AnOlderBackupsProfileIsNormalisedOrRefusedWithItsSentence)
{
    const QString fixture = QDir(qEnvironmentVariable("QUILLMERE_TEST_DATA")).filePath(QStringLiteral("backup/older-profile.json"));
    // Stored beforehand and different from the fixture's profile, so both outcomes show: a refused
    // backup leaves exactly this value and an accepted one replaces it.
    const QJsonObject stored{{"voice", "Mine"}, {"imageStyle", ""}, {"interests", ""}, {"avoid", ""}, {"samples", ""},
                             {"hashtags", QJsonArray{}}, {"researchSources", QJsonArray{"news"}}};
    workspace->set(QStringLiteral("personalProfile"), stored);

    QJsonObject document = json::parseObject(readAll(fixture)).value_or(QJsonObject());
    QJsonObject unfit = document.value("personalProfile").toObject();
    // The one change to the fixture's profile is a hashtag with a space in it, so the refusal can
    // only be about hashtags. The profile has to be put back into the document, since QJsonObject
    // hands out copies.
    unfit.insert("hashtags", QJsonArray{"two words"});
    document.insert("personalProfile", unfit);
    const QString refused = backups.file(QStringLiteral("unfit-profile.json"));
    writeFile(refused, json::write(document));
    // The refusal comes from staging, before there is a backup to plan or apply. The stored
    // profile is read from the database afterwards to show that it was not touched.
    EXPECT_EQ(failureOf([&] { WorkspaceBackup::stage(refused, folder.path()); }),
              "Use 1–32 letters, numbers or underscores per hashtag.");
    EXPECT_EQ(workspace->database()->settings().value("personalProfile"), stored);

    auto [backup, files] = WorkspaceBackup::stage(fixture, folder.path());
    // All seven keys are present even where the text is empty, in the form a save would store.
    const QJsonObject normal{{"voice", "Warm and plain."}, {"imageStyle", ""}, {"interests", "Harbours, boats"},
                             {"avoid", ""}, {"samples", ""}, {"hashtags", QJsonArray{"writing", "tides"}},
                             {"researchSources", QJsonArray{"x", "linkedin"}}};
    EXPECT_EQ(backup.preferences, (QJsonObject{{"personalProfile", normal}}));
    test::await(restore::apply(*workspace, backup, files, backup.restorePlan(workspace->database()->records())));
    // Checked twice: in the database, and through the open workspace's own settings, which must
    // show the new profile without being reopened.
    EXPECT_EQ(workspace->database()->settings().value("personalProfile"), normal);
    EXPECT_EQ(workspace->settings().value("personalProfile"), normal);
}

TEST_F(RestoreTest, HostileAndDamagedArchivesAreRefusedWithoutAWorkingFolder)
{
    const QByteArray image = "\x89PNG image bytes";
    const QString imageName = newID() + QStringLiteral(".png");
    // Builds the data.json of a sound backup whose manifest describes the one image correctly,
    // with its real size and digest. Keys passed in replace the base's whole values and are not
    // merged, so {"version": 3} changes the version and nothing else.
    const auto data = [&](QJsonObject root) {
        QJsonObject base{{QStringLiteral("app"), QStringLiteral("quillmere-desktop")}, {QStringLiteral("version"), 2},
                         {QStringLiteral("records"), QJsonArray()}, {QStringLiteral("preferences"), QJsonObject()},
                         {QStringLiteral("media"), QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("image")},
                                                                           {QStringLiteral("file"), imageName},
                                                                           {QStringLiteral("entry"), QString(QStringLiteral("media/images/") + imageName)},
                                                                           {QStringLiteral("size"), qint64(image.size())},
                                                                           {QStringLiteral("sha256"), sha(image)}}}}};
        for (auto it = root.begin(); it != root.end(); ++it)
            base.insert(it.key(), it.value());
        return json::write(base);
    };
    int serial = 0;
    // Writes an archive with exactly the entry names given. The contents are first put into part
    // files named 0, 1 and so on, because names like "../escape.png" must not be used as paths
    // here. The serial number gives each archive its own parts folder and file name, so the cases
    // do not overwrite each other.
    const auto zip = [&](const QList<std::pair<QString, QByteArray>>& entries) {
        const QString parts = backups.file(QStringLiteral("parts-") + QString::number(++serial));
        QDir().mkpath(parts);
        QList<zip_archive::FileEntry> list;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QString file = QDir(parts).filePath(QString::number(i));
            writeFile(file, entries[i].second);
            list.append({entries[i].first, file, entries[i].second.size()});
        }
        const QString path = backups.file(QStringLiteral("case-") + QString::number(serial) + QStringLiteral(".zip"));
        zip_archive::write(path, list);
        return path;
    };
    const QString imageEntry = QStringLiteral("media/images/") + imageName;
    const QString wrongZip = QStringLiteral("Choose a Quillmere workspace ZIP backup (version 2).");
    // Text that is no JSON is refused in the JSON reader's own words.
    const QByteArray notJson = data({}).chopped(40);
    const auto readerSays = [](const QByteArray& text) {
        QJsonParseError parse{};
        QJsonDocument::fromJson(text, &parse);
        EXPECT_NE(parse.error, QJsonParseError::NoError);
        return parse.errorString();
    };

    const QString good = zip({{QStringLiteral("data.json"), data({})}, {imageEntry, image}});
    QByteArray truncated = readAll(good);
    // A ZIP keeps its directory at the end, so half the file still starts like an archive but has
    // lost the list of its entries.
    truncated.truncate(truncated.size() / 2);
    writeFile(backups.file(QStringLiteral("truncated.zip")), truncated);
    // Begins with the signature of a ZIP entry, so a check of the first bytes alone would take it
    // for an archive.
    writeFile(backups.file(QStringLiteral("notzip.zip")), "PK\x03\x04 but nothing after");

    struct Case {
        const char* name;
        QString path;
        QString message; // empty: any refusal
    };
    // The archives are written while this table is built, so all of them exist before the first is
    // staged. In "damaged media" a single letter is changed and the length stays the same: the
    // size still agrees with the manifest and only the digest gives it away.
    const Case cases[] = {
        {"zip slip", zip({{QStringLiteral("data.json"), data({})}, {QStringLiteral("../escape.png"), image}}), {}},
        {"absolute name", zip({{QStringLiteral("data.json"), data({})}, {QStringLiteral("/tmp/escape.png"), image}}), {}},
        {"truncated", backups.file(QStringLiteral("truncated.zip")), {}},
        {"not a zip", backups.file(QStringLiteral("notzip.zip")), {}},
        {"no data.json", zip({{imageEntry, image}}), wrongZip},
        {"wrong version", zip({{QStringLiteral("data.json"), data({{QStringLiteral("version"), 3}})}, {imageEntry, image}}), wrongZip},
        {"unsafe preference", zip({{QStringLiteral("data.json"), data({{QStringLiteral("preferences"), QJsonObject{{QStringLiteral("mcpEnabled"), true}}}})}, {imageEntry, image}}), wrongZip},
        {"extra entry", zip({{QStringLiteral("data.json"), data({})}, {imageEntry, image},
                             {QString(QStringLiteral("media/images/") + newID() + QStringLiteral(".png")), image}}),
         QStringLiteral("The ZIP does not match its media manifest.")},
        {"damaged media", zip({{QStringLiteral("data.json"), data({})}, {imageEntry, QByteArray(image).replace("P", "Q")}}),
         QStringLiteral("A backup media file is missing or damaged.")},
        {"data.json not JSON", zip({{QStringLiteral("data.json"), notJson}, {imageEntry, image}}), readerSays(notJson)},
        {"bad record", zip({{QStringLiteral("data.json"), data({{QStringLiteral("records"), QJsonArray{QJsonObject{{QStringLiteral("kind"), 3}, {QStringLiteral("value"), QJsonObject()}}}}})}, {imageEntry, image}}),
         QStringLiteral("The backup contains an invalid workspace record.")},
    };
    for (const Case& item : cases) {
        const QString message = failureOf([&] { WorkspaceBackup::stage(item.path, folder.path()); });
        // Checked first and for every case, because an empty message would mean that the archive
        // was accepted. The exact sentence is compared only where the table gives one.
        EXPECT_FALSE(message.isEmpty()) << item.name;
        if (!item.message.isEmpty())
            EXPECT_EQ(message, item.message) << item.name;
        // Asked after each case and not once at the end, so a leftover folder is blamed on the
        // archive that caused it.
        EXPECT_TRUE(workingFolders(folder.path()).isEmpty()) << item.name;
    }
    EXPECT_FALSE(QFile::exists(backups.file(QStringLiteral("escape.png"))));

    // The sound archive stages, and a staged theme comes along only when it names a theme.
    auto [backup, files] = WorkspaceBackup::stage(
        zip({{QStringLiteral("data.json"), data({{QStringLiteral("theme"), QStringLiteral("warm-paper")}})}, {imageEntry, image}}),
        folder.path());
    EXPECT_EQ(backup.preferences.value(QStringLiteral("theme")), QStringLiteral("warm-paper"));
    // The archive has two entries, data.json and the image, and both are accounted for. Staging
    // succeeded this time, so the working folder stays until discard() is called.
    EXPECT_EQ(files.size(), 2);
    backup.discard();
    EXPECT_TRUE(workingFolders(folder.path()).isEmpty());
}

// data.json is read one record item at a time, yet stages exactly as a reading of the whole text
// would: spacing, brackets and quotes inside strings, deep lists, keys in any order and a repeated
// key give the same records; what the whole reading refuses is refused with the same sentence.
TEST_F(RestoreTest, DataJsonReadItemByItemStagesAsTheWholeTextReads)
{
    // The keys without the enclosing braces, so a case can put them before or after the records
    // and check that their order does not matter. The media list is empty, which is why these
    // archives need no entry but data.json.
    const QByteArray head = R"("app":"quillmere-desktop","version":2,"preferences":{},"media":[])";
    // The name holds closing and opening brackets and an escaped quote. A reader that counted
    // brackets without noticing strings, or took the escaped quote for the end of one, would cut
    // this item in the wrong place.
    const QByteArray project = R"({"kind":"project","value":{"id":"p1","name":"Tides ] } \" [ {"}})";
    const QByteArray draft =
        R"({"kind":"draft","value":{"id":"d1","projectId":"p1","content":"Line\n\"quoted\" \\ back","tags":[[1,[2]],{"a":[]}]}})";
    int serial = 0;
    const auto stageText = [&](const QByteArray& text) {
        const QString data = backups.file(QStringLiteral("data-") + QString::number(++serial));
        writeFile(data, text);
        const QString path = backups.file(QStringLiteral("case-") + QString::number(serial) + QStringLiteral(".zip"));
        zip_archive::write(path, {{QStringLiteral("data.json"), data, text.size()}});
        return WorkspaceBackup::stage(path, folder.path());
    };
    // Supplies the expected records: Qt parses the text in one go, and each item passes through
    // sanitized() as staged records do. No list is written out by hand, so for a repeated key the
    // expectation is whatever Qt's reading makes of it.
    const auto wholeReading = [](const QByteArray& text) {
        QJsonParseError parse{};
        const QJsonArray items = QJsonDocument::fromJson(text, &parse).object().value(QStringLiteral("records")).toArray();
        EXPECT_EQ(parse.error, QJsonParseError::NoError);
        QList<std::pair<QString, QJsonObject>> records;
        for (const QJsonValue& item : items) {
            const WorkspaceRecord clean = WorkspaceArchive::sanitized(
                WorkspaceRecord(item[QStringLiteral("kind")].toString(), item[QStringLiteral("value")].toObject()));
            records.append({clean.kind, clean.fields.toObject()});
        }
        return records;
    };

    // In turn: white space at every joint, records ahead of the other keys with an unknown key
    // whose string holds a bracket, an empty list, the records key twice, and a byte order mark in
    // front.
    const QByteArray read[] = {
        " {\n  " + head + " ,\n  \"records\" : [ " + project + " ,\n\t" + draft + " ] \r\n} ",
        "{\"records\":[" + project + "],\"extra\":{\"x\":[1,2,{\"y\":\"}\"}]}," + head + "}",
        "{" + head + ",\"records\":[]}",
        "{" + head + ",\"records\":[" + draft + "],\"records\":[" + project + "]}",
        "\xEF\xBB\xBF{" + head + ",\"records\":[" + project + "]}",
    };
    for (const QByteArray& text : read) {
        auto [backup, files] = stageText(text);
        QList<std::pair<QString, QJsonObject>> staged;
        for (const WorkspaceRecord& record : std::as_const(backup.records))
            staged.append({record.kind, record.fields.toObject()});
        EXPECT_EQ(staged, wholeReading(text)) << text.toStdString();
        backup.discard();
    }

    const QString wrongZip = QStringLiteral("Choose a Quillmere workspace ZIP backup (version 2).");
    const auto readerSays = [](const QByteArray& text) {
        QJsonParseError parse{};
        QJsonDocument::fromJson(text, &parse);
        EXPECT_NE(parse.error, QJsonParseError::NoError) << text.toStdString();
        return parse.errorString();
    };
    const QByteArray broken = R"({"kind":"project","value":{"id":"p1","name":tru}})";
    const QByteArray badKind = R"({"kind":3,"value":{}})";
    // The entry with version 3 also has a bad record, yet the sentence about the version is
    // expected: what is wrong with the backup as a whole comes before what is wrong with one
    // record. The last entry, with the right version, has the same bad record and gets the
    // record's sentence. Errors in the JSON itself must read as if the whole text had been parsed,
    // even when a sound item came first.
    const std::pair<QByteArray, QString> refused[] = {
        {"{" + head + ",\"records\":[1]}", wrongZip},
        {"{" + head + ",\"records\":{}}", wrongZip},
        {"{" + head + "}", wrongZip},
        {"{" + head + ",\"records\":[" + project + "," + broken + "]}", readerSays("{" + head + ",\"records\":[" + project + "," + broken + "]}")},
        {"{" + head + ",\"records\":[" + project + "]} x", readerSays("{" + head + ",\"records\":[" + project + "]} x")},
        {"{" + head + ",\"records\":[" + project + "]", readerSays("{" + head + ",\"records\":[" + project + "]")},
        {"{" + QByteArray(head).replace("\"version\":2", "\"version\":3") + ",\"records\":[" + badKind + "]}", wrongZip},
        {"{" + head + ",\"records\":[" + project + "," + badKind + "]}",
         QStringLiteral("The backup contains an invalid workspace record.")},
    };
    for (const auto& [text, message] : refused) {
        EXPECT_EQ(failureOf([&] { stageText(text); }), message) << text.toStdString();
        // Some of these texts fail only after a sound record has been read, so the working folder
        // has to go at a late failure as well.
        EXPECT_TRUE(workingFolders(folder.path()).isEmpty()) << text.toStdString();
    }
}

// Three refusals in a row against one target, from the same archive. Each step relies on the one
// before having left nothing behind, so their order matters.
TEST_F(RestoreTest, AFailedApplyLeavesTheStoreAndTheFoldersAsTheyWere)
{
    const QByteArray first = "\x89PNG first";
    const QByteArray second = "\x89PNG second";
    const QString firstName = addImage(first);
    const QString secondName = addImage(second);
    const WorkspaceRecord used = add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Uses the second")},
                                                               {QStringLiteral("image"), QJsonObject{{QStringLiteral("file"), secondName}}}});
    test::await(WorkspaceArchive::exportWorkspace(*workspace, archive()));
    (void)firstName;
    (void)used;

    test::TempFolder fresh;
    Workspace target(fresh.path());
    // A different file already holds the name the second image would take.
    const QString taken = fresh.file(QStringLiteral("images/") + Workspace::uuidText(sha(second)) + QStringLiteral(".png"));
    // Takes the digest name of the second image but holds other bytes, so the restore can neither
    // reuse the file nor put its own there.
    writeFile(taken, "other bytes");
    const QList<WorkspaceRecord> before = target.database()->records();
    EXPECT_EQ(failureOf([&] { restoreInto(target, archive()); }), QStringLiteral("A restored file conflicts with an existing attachment."));
    EXPECT_EQ(target.database()->records(), before);
    // Nothing but the file that was there before: an image placed ahead of the conflict has to be
    // taken away again. The images folder is searched for working files separately because
    // workingFolders does not look into subfolders.
    EXPECT_EQ(filesUnder(fresh.file(QStringLiteral("images"))).keys(), QStringList{QFileInfo(taken).fileName()});
    EXPECT_TRUE(workingFolders(fresh.file(QStringLiteral("images"))).isEmpty());
    // Without this the next restores would stop at the same conflict and not reach the refusals
    // they are meant to show.
    QFile::remove(taken);

    // While a publishing attempt holds the lock in another process, nothing is placed.
    {
        // The lock is held until the end of this block. It has to be released by then, because the
        // restore further down must succeed.
        test::LockHolder publishing(fresh.path());
        EXPECT_EQ(failureOf([&] { restoreInto(target, archive()); }), QStringLiteral("Wait for the current publishing attempt to finish."));
        EXPECT_TRUE(filesUnder(fresh.file(QStringLiteral("images"))).isEmpty());
    }

    // A local record edited after the review.
    auto [backup, files] = WorkspaceBackup::stage(archive(), fresh.path());
    // Restores from a second staging of the archive, while the one above stays open. Only after
    // this does the target hold the project that is edited below, and a plan made now finds local
    // counterparts for the backup's records.
    restoreInto(target, archive());
    const Plan reviewed = backup.restorePlan(target.database()->records());
    WorkspaceRecord project = *target.storedRecord(projectID);
    project.setText(QStringLiteral("name"), QStringLiteral("Renamed elsewhere"));
    // The save comes after the plan was made, so the plan describes a project that no longer
    // exists in that form. Applying it would overwrite a change the writer was not shown.
    target.save(project);
    EXPECT_EQ(failureOf([&] { test::await(restore::apply(target, backup, files, reviewed)); }),
              QStringLiteral("The workspace changed after review. Review the restore again."));
    backup.discard();
}

// A restore the writer stops: while its backup is read (the copying stops between two pieces and
// the working folder goes), or once the review was confirmed (no media placed, no record written).
TEST_F(RestoreTest, AStoppedRestoreChangesNothingAndLeavesNoWorkingFile)
{
    // Three pieces' worth of picture, so that reading it takes several steps.
    const QByteArray picture(3 * 1024 * 1024 + 17, 'p');
    const QString pictureName = addImage(picture);
    add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Pictured")},
                                  {QStringLiteral("image"), QJsonObject{{QStringLiteral("file"), pictureName}}}});
    test::await(WorkspaceArchive::exportWorkspace(*workspace, archive()));

    test::TempFolder fresh;
    Workspace target(fresh.path());
    ASSERT_FALSE(target.startupError());
    // Records and settings are noted before anything is staged, so they can be compared after the
    // stopped apply.
    const QList<WorkspaceRecord> before = target.database()->records();
    const QJsonObject settingsBefore = target.database()->settings();
    const QString cancelled = QStringLiteral("The restore was cancelled.");

    // Stopped while reading: the first piece is read, then nothing more.
    CancellationToken reading;
    QList<double> heard;
    // The stop is asked for from within the first progress report, so it falls at the same point
    // on every run, with no thread or timer involved. A single entry in `heard` shows that it was
    // noticed before another piece was reported.
    EXPECT_EQ(failureOf([&] {
                  WorkspaceBackup::stage(archive(), fresh.path(), reading, [&](double done) {
                      heard.append(done);
                      reading.cancel();
                  });
              }),
              cancelled);
    EXPECT_EQ(heard.size(), 1);
    // A share strictly between 0 and 1 means that the stop came in the middle of the reading and
    // not before its start or after its end.
    EXPECT_GT(heard.value(0), 0.0);
    EXPECT_LT(heard.value(0), 1.0);
    EXPECT_TRUE(workingFolders(fresh.path()).isEmpty());

    // Read whole, the share heard grows to the end.
    heard.clear();
    // A new token is needed, since the one above stays cancelled. The list was emptied first,
    // because the share from the stopped reading would otherwise count among these.
    auto [backup, files] = WorkspaceBackup::stage(archive(), fresh.path(), CancellationToken(),
                                                  [&](double done) { heard.append(done); });
    ASSERT_GE(heard.size(), 3);
    EXPECT_TRUE(std::is_sorted(heard.cbegin(), heard.cend()));
    // Close to the end is enough; the last report is not required to be exactly 1.
    EXPECT_GT(heard.last(), 0.95);

    // Stopped after the review: nothing placed, nothing written, the staged backup still whole.
    CancellationToken applying;
    // Cancelled before apply is even called, so the outcome does not depend on how quickly it
    // runs.
    applying.cancel();
    const Plan plan = backup.restorePlan(target.database()->records());
    EXPECT_EQ(failureOf([&] { test::await(restore::apply(target, backup, files, plan, {}, applying)); }), cancelled);
    EXPECT_EQ(target.database()->records(), before);
    EXPECT_EQ(target.database()->settings(), settingsBefore);
    // The target had no images to begin with, so an empty folder is enough to show that none was
    // placed.
    EXPECT_TRUE(filesUnder(fresh.file(QStringLiteral("images"))).isEmpty());
    EXPECT_TRUE(workingFolders(fresh.file(QStringLiteral("images"))).isEmpty());

    // The same staged backup then restores.
    test::await(restore::apply(target, backup, files, plan));
    // The apply just above used the same staged files and the same plan as the stopped one. It can
    // succeed only if the stop left both the staging folder and the target's records as they were,
    // since a changed workspace would have been refused.
    EXPECT_EQ(readAll(fresh.file(QStringLiteral("images/") + Workspace::uuidText(sha(picture)) + QStringLiteral(".png"))), picture);
    backup.discard();
    EXPECT_TRUE(workingFolders(fresh.path()).isEmpty());
}

} // namespace
} // namespace quillmere::restoring
