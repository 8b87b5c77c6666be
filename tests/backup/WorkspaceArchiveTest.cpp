// The backup archive of a workspace: a real workspace with images and a video written out and read
// back through the archive reader, byte for byte; the refusals of the content rules in the order
// they are checked; secret-named keys that never reach the archive; and exports that fail, which
// leave the destination as it was and no working file behind.
#include "backup/BackupZip.h"
#include "backup/WorkspaceArchive.h"
#include "backup/WorkspaceArchiveFormat.h"
#include "backup/WorkspaceBackup.h"
#include "base/Json.h"
#include "support/StoredVideo.h"
#include "support/TestSupport.h"
#include "support/WorkspaceFixture.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceDatabase.h"
#include "workspace/WorkspaceError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace quillmere {
namespace {

using WorkspaceArchive::Media;
using WorkspaceArchive::MediaKind;

// A file that cannot be opened gives an empty array, the same as an empty file. Comparisons in the
// tests are made against bytes that are not empty, so a missing file still shows up as a mismatch.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The parent folder must already exist, because QFile does not create folders. An existing file is
// cut to nothing first, so no tail of longer old contents remains. The ASSERT returns from this
// helper only: the failure is recorded, but the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
}

// Names and ids built from this are lower case and have no braces, which is the form the tests use
// both for image file names and for record ids.
QString newID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

// The digest is 64 lower-case hex characters, as toHex writes them. That matters because the
// content check refuses a manifest digest in capitals.
QString sha(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The sentence without the record or entry a failure names: "… (draft “A”)." becomes "….".
QString sentenceOf(const QString& message)
{
    // Only a last bracketed part that directly precedes the closing full stop matches: "A
    // workspace video is missing from the backup (local-video v1)." becomes "A workspace video is
    // missing from the backup." A message without such a part comes back unchanged, and so does
    // one whose record name itself contains brackets, since the pattern allows none inside.
    static const QRegularExpression named(QStringLiteral(" \\([^()]*\\)\\.$"));
    QString sentence = message;
    return sentence.replace(named, QStringLiteral("."));
}

// An empty result means that the body ended without an Error, so tests for success compare with
// QString(). An exception of another type is not caught here and reaches the test framework, which
// reports it as a failure of the test.
template <typename Body> QString failureOf(Body&& body)
{
    try {
        body();
    } catch (const Error& error) {
        return error.message();
    }
    return QString();
}

// Working files an export leaves in a folder: none, when it ends.
QStringList workingFiles(const QString& folder)
{
    // Both patterns start with a dot, which makes the names hidden on Unix; without QDir::Hidden a
    // leftover would not be listed and the check would pass wrongly. Only the folder itself is
    // searched, not its subfolders.
    return QDir(folder).entryList({QStringLiteral(".transfer-*"), QStringLiteral(".quillmere-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System);
}

// The destination lies in the workspace's own folder, next to "images" and "videos", so a single
// call of workingFiles on that folder sees whatever an export leaves beside its target as well as
// in the workspace.
class WorkspaceArchiveTest : public test::WorkspaceFixture {
protected:
    QString imagesFolder() const { return folder.file(QStringLiteral("images")); }
    QString destination() const { return folder.file(QStringLiteral("Quillmere-backup.zip")); }

    // An image file in the workspace's "images" folder, named as the studio names them.
    QString addImage(const QByteArray& bytes)
    {
        // QFile will not create the folder, and the table of failing exports deletes it before
        // each row, so it is made on demand here. mkpath also succeeds when the folder is already
        // there.
        QDir().mkpath(imagesFolder());
        const QString name = newID() + QStringLiteral(".png");
        writeFile(QDir(imagesFolder()).filePath(name), bytes);
        return name;
    }
    // A stored video and its local-video record; the record's path points where `hint` says.
    WorkspaceRecord addVideo(const QByteArray& bytes, const std::optional<QString>& hint = std::nullopt)
    {
        // storeVideo supplies a file and a set of record fields for a video of this size. The
        // steps below swap in the wanted bytes and then bring the hash, the file name and the path
        // into line with them, so the record describes what is really on disk.
        test::StoredVideo video = test::storeVideo(folder.path(), bytes.size());
        writeFile(video.path, bytes);
        video.fields.insert(QStringLiteral("hash"), sha(bytes));
        const QString stored = QDir(folder.file(QStringLiteral("videos"))).filePath(sha(bytes) + QStringLiteral(".mp4"));
        // The stored copy is named by the digest of its bytes, and the export finds it by that
        // name rather than by the record's path. QFile::rename does not replace an existing file,
        // so the same bytes can be stored a second time only after the videos folder has been
        // cleared.
        QFile::rename(video.path, stored);
        video.fields.insert(QStringLiteral("path"), hint.value_or(stored));
        // The value itself is not compared anywhere; the field is there so that the round trip can
        // show that it is left out of the archive.
        video.fields.insert(QStringLiteral("mtime"), 1.7e12);
        return put(QString(RecordKind::localVideo), video.fields);
    }

    // A failed export comes out of await as a thrown Error, which exportFailure and failureOf turn
    // into its message.
    void exportTo(const QString& path) { test::await(WorkspaceArchive::exportWorkspace(*workspace, path)); }
    // Returns the whole message, with the record named in brackets where there is one; callers
    // that want only the sentence pass it through sentenceOf. Empty means the export succeeded.
    QString exportFailure(const QString& path)
    {
        try {
            exportTo(path);
        } catch (const Error& error) {
            return error.message();
        }
        return QString();
    }
};

// Builds a workspace with one example of each thing the export keeps, changes or leaves out,
// exports it over an older file, and then checks data.json, the order of the records and each
// media entry in turn.
TEST_F(WorkspaceArchiveTest, RoundTripsRecordsAndMediaByteForByte)
{
    const QByteArray cover = QByteArray("\x89PNG cover ") + QByteArray(70'000, 'c');
    const QByteArray thumbnail = QByteArray("\x89PNG thumb ") + QByteArray(3'000, 't');
    const QString coverName = addImage(cover);
    const QString thumbnailName = addImage(thumbnail);
    // This file and the next are decoys in the images folder. If either were taken for an image,
    // the count of three media below would be wrong.
    writeFile(QDir(imagesFolder()).filePath(QStringLiteral("Notes.txt")), "not an image");
    writeFile(QDir(imagesFolder()).filePath(newID() + QStringLiteral(".PNG")), "capital extension");
    QByteArray videoBytes(300'000, '\0');
    // Each byte depends on its position beyond a plain repeat, so a block stored twice or out of
    // place would show. At i = 0 the value is 0; at i = 256 it is 1792 + 1 = 1793, which is 1 as a
    // byte, whereas i * 7 alone would give 0 again.
    for (qsizetype i = 0; i < videoBytes.size(); ++i)
        videoBytes[i] = char(i * 7 + i / 251);
    // A record copied from another computer: its path is only a hint at the extension.
    const WorkspaceRecord video = addVideo(videoBytes, QStringLiteral("/Users/someone/Quillmere Native/videos/x.MP4"));

    // The platform field is here to be dropped: an idea reaches the archive without it, as the
    // loop over the records checks.
    const WorkspaceRecord first = add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("Harbours")},
                                                               {QStringLiteral("text"), QStringLiteral("Tides")},
                                                               {QStringLiteral("platform"), QStringLiteral("x")}});
    const WorkspaceRecord second = add(QStringLiteral("draft"),
        {{QStringLiteral("content"), QStringLiteral("Tide tables")},
         {QStringLiteral("image"), QJsonObject{{QStringLiteral("file"), coverName}}}});
    add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Harbour film")},
                                  {QStringLiteral("videoThumbnail"), QJsonObject{{QStringLiteral("file"), thumbnailName}}},
                                  {QStringLiteral("video"), QJsonObject{{QStringLiteral("id"), video.id()}}}});
    // A record of this kind stays out of the archive altogether, so the expected list below skips
    // it.
    put(QString(RecordKind::tiktokConsent), {{QStringLiteral("accepted"), true}});
    // The containerId must not survive the export, which writes an empty containers list in the
    // record instead.
    put(QString(RecordKind::publication), {{QStringLiteral("draftId"), second.id()},
                                           {QStringLiteral("containerId"), QStringLiteral("c-1")},
                                           {QStringLiteral("status"), QStringLiteral("published")}},
        projectID);
    // The three settings take three ways: the theme becomes a field of its own in data.json,
    // autoPost is left out, and openaiModel goes under preferences.
    workspace->set(QStringLiteral("theme"), QStringLiteral("warm-paper"));
    workspace->set(QStringLiteral("autoPost"), true);
    workspace->set(QStringLiteral("openaiModel"), QStringLiteral("gpt-x"));

    // A file already at the destination has to be replaced by a successful export; extraction
    // would fail if these bytes were still there.
    writeFile(destination(), "an older backup");
    exportTo(destination());

    QTemporaryDir out;
    // The result maps entry names to the files they were extracted to. Those files do not carry
    // the entry names, as data.json lands in one called "0", so everything below is read through
    // this map.
    const QHash<QString, QString> entries = zip_archive::extract(destination(), out.path(), backup::backupZipRules());
    EXPECT_EQ(entries.value(QStringLiteral("data.json")), out.filePath(QStringLiteral("0")));
    const QJsonObject data = *json::parseObject(readAll(entries.value(QStringLiteral("data.json"))));
    EXPECT_EQ(data[QStringLiteral("app")], QStringLiteral("quillmere-desktop"));
    EXPECT_EQ(data[QStringLiteral("version")], 2);
    EXPECT_EQ(data[QStringLiteral("theme")], QStringLiteral("warm-paper"));
    // The whole object is compared, so a preference that should not travel, such as autoPost,
    // would fail here just as a missing one would.
    EXPECT_EQ(data[QStringLiteral("preferences")].toObject(),
              (QJsonObject{{QStringLiteral("openaiModel"), QStringLiteral("gpt-x")}}));

    // Records oldest first, as stored, and as the store holds them but for what the archive drops.
    const WorkspaceDatabase::Snapshot snapshot = workspace->database()->snapshot();
    QJsonArray expected;
    // The snapshot lists the newest record first while the archive lists the oldest first, hence
    // the walk from the end.
    for (qsizetype i = snapshot.records.size() - 1; i >= 0; --i) {
        if (snapshot.records[i].kind == RecordKind::tiktokConsent)
            continue;
        // The expected records go through the same cleaning as the export, so this comparison
        // alone would accept whatever that cleaning does. The checks by kind in the loop below
        // state separately which fields must be gone.
        const WorkspaceRecord clean = WorkspaceArchive::sanitized(snapshot.records[i]);
        expected.append(QJsonObject{{QStringLiteral("kind"), clean.kind}, {QStringLiteral("value"), clean.fields.toObject()}});
    }
    const QJsonArray records = data[QStringLiteral("records")].toArray();
    EXPECT_EQ(records, expected);
    QStringList order;
    for (const QJsonValue& item : records) {
        const QJsonObject value = item[QStringLiteral("value")].toObject();
        order.append(value[QStringLiteral("id")].toString());
        if (item[QStringLiteral("kind")] == QStringLiteral("local-video")) {
            EXPECT_FALSE(value.contains(QStringLiteral("path")));
            EXPECT_FALSE(value.contains(QStringLiteral("mtime")));
            EXPECT_EQ(value[QStringLiteral("hash")], sha(videoBytes));
        }
        if (item[QStringLiteral("kind")] == QStringLiteral("publication")) {
            EXPECT_EQ(value[QStringLiteral("containers")], QJsonArray());
            EXPECT_FALSE(value.contains(QStringLiteral("containerId")));
        }
        if (item[QStringLiteral("kind")] == QStringLiteral("idea"))
            EXPECT_FALSE(value.contains(QStringLiteral("platform")));
    }
    // The video record was put before the idea, and the idea before the draft. An id that is not
    // found would give -1 and could pass as early, but the comparison of all records above already
    // excludes that.
    EXPECT_LT(order.indexOf(video.id()), order.indexOf(first.id()));
    EXPECT_LT(order.indexOf(first.id()), order.indexOf(second.id()));

    // Two images (neither Notes.txt nor the capital extension), then the video; each entry holds
    // exactly the workspace's bytes.
    const QJsonArray media = data[QStringLiteral("media")].toArray();
    ASSERT_EQ(media.size(), 3);
    // A video entry is named by its record's id, not by the digest that names the stored file. Its
    // extension is in lower case although the path in the record ends in ".MP4".
    QHash<QString, QByteArray> original{{QStringLiteral("media/images/") + coverName, cover},
                                        {QStringLiteral("media/images/") + thumbnailName, thumbnail},
                                        {QStringLiteral("media/videos/") + video.id() + QStringLiteral(".mp4"), videoBytes}};
    for (qsizetype i = 0; i < media.size(); ++i) {
        const std::optional<Media> item = Media::fromJson(media[i]);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->kind, i < 2 ? MediaKind::image : MediaKind::video);
        // Without this stop, an unknown entry would be compared with the empty value that QHash
        // returns for a missing key, and the failure would not say which entry was unexpected.
        ASSERT_TRUE(original.contains(item->entry)) << item->entry.toStdString();
        EXPECT_EQ(readAll(entries.value(item->entry)), original.value(item->entry));
        EXPECT_EQ(item->sha256, sha(original.value(item->entry)));
        EXPECT_EQ(item->size, original.value(item->entry).size());
    }
    // Three media and data.json make four; a further entry, for instance one the manifest does not
    // mention, would be caught here.
    EXPECT_EQ(entries.size(), 4);
    EXPECT_TRUE(workingFiles(folder.path()).isEmpty());
}

// Each rule of the content check, in the order the checks run; the first failure wins, so each
// row breaks one rule of an otherwise sound backup.
TEST(WorkspaceArchiveValidation, RefusesEachBrokenRuleInCheckOrder)
{
    const QString project = newID();
    const QString draftID = newID();
    const QString videoID = newID();
    const QString image = newID() + QStringLiteral(".png");
    // The check receives only descriptions of the media, not files, so a digest needs the right
    // form but need not belong to real bytes.
    const QString digest(64, QLatin1Char('a'));
    // A fresh list for each row. The rows rely on the positions: 0 is the project, 1 the draft
    // that refers to the image and the video, 2 the local-video record.
    const auto soundRecords = [&] {
        return QList<WorkspaceRecord>{
            {QStringLiteral("project"), QJsonObject{{QStringLiteral("id"), project}}},
            {QStringLiteral("draft"), QJsonObject{{QStringLiteral("id"), draftID}, {QStringLiteral("projectId"), project},
                                                  {QStringLiteral("image"), QJsonObject{{QStringLiteral("file"), image}}},
                                                  {QStringLiteral("video"), QJsonObject{{QStringLiteral("id"), videoID}}}}},
            {QStringLiteral("local-video"), QJsonObject{{QStringLiteral("id"), videoID}}}};
    };
    // Position 0 is the image and position 1 the video, with sizes of 10 and 20 bytes. The rows
    // below change them by index, so new items belong at the end and would need a look at the rows
    // that use last().
    const auto soundMedia = [&] {
        return QList<Media>{
            {MediaKind::image, image, std::nullopt, QStringLiteral("media/images/") + image, 10, digest},
            {MediaKind::video, std::nullopt, videoID, QStringLiteral("media/videos/") + videoID + QStringLiteral(".mp4"), 20, digest}};
    };
    // If the untouched lists failed, each row below could be refused for the wrong reason, so the
    // test stops here.
    ASSERT_EQ(failureOf([&] { WorkspaceArchive::validate(soundRecords(), soundMedia()); }), QString());

    const QString tooMany = QStringLiteral("This backup has too many records or files.");
    const QString badRecord = QStringLiteral("The backup contains an invalid or duplicate record.");
    const QString badManifest = QStringLiteral("The backup has an invalid media manifest.");
    // breakIt edits the two lists in place. Where one change would run into an earlier rule first,
    // the row makes further edits so that the expected rule is the one reached.
    struct Case {
        const char* name;
        std::function<void(QList<WorkspaceRecord>&, QList<Media>&)> breakIt;
        QString expected;
    };
    const auto setID = [](WorkspaceRecord& record, const QString& id) { record.fields.insert(QStringLiteral("id"), id); };
    const QList<Case> cases{
        {"10,001 media files, before any record is looked at",
         [&](auto& records, auto& media) {
             // The row breaks three rules at once: this kind is unsupported and the copies of the
             // image repeat one path. Getting the message about numbers shows that the count is
             // checked before either.
             records[0].kind = QStringLiteral("tiktok-consent");
             media = QList<Media>(10'001, media[0]);
         },
         tooMany},
        {"an unsupported kind", [](auto& records, auto&) { records[0].kind = QStringLiteral("tiktok-consent"); }, badRecord},
        {"an id of 501 UTF-16 units", [&](auto& records, auto&) { setID(records[2], QString(501, QLatin1Char('v'))); }, badRecord},
        {"an id with a tab", [&](auto& records, auto&) { setID(records[2], QStringLiteral("a\tb")); }, badRecord},
        {"an id with a zero-width joiner", [&](auto& records, auto&) { setID(records[2], QStringLiteral("a\u200Db")); }, badRecord},
        {"a repeated id", [&](auto& records, auto&) { records.append(records[1]); }, badRecord},
        {"a project id naming no project",
         [](auto& records, auto&) { records[1].fields.insert(QStringLiteral("projectId"), QStringLiteral("elsewhere")); }, badRecord},
        {"an empty image file, before any record's media",
         [](auto& records, auto& media) {
             records[1].fields.remove(QStringLiteral("video"));
             media[0].size = 0;
         },
         badManifest},
        {"an image whose entry is not its file", [](auto&, auto& media) { media[0].file = newID() + QStringLiteral(".png"); }, badManifest},
        {"a video entry of another id", [](auto&, auto& media) { media[1].id = newID(); }, badManifest},
        {"an unknown media kind", [](auto&, auto& media) { media[0].kind.reset(); }, badManifest},
        {"a digest in capitals", [](auto&, auto& media) { media[0].sha256 = media[0].sha256.toUpper(); }, badManifest},
        {"a repeated entry", [](auto&, auto& media) { media.append(media[0]); }, QStringLiteral("The backup repeats a media path.")},
        {"a repeated video",
         [](auto&, auto& media) {
             media.append(media[1]);
             // With the same entry the row would end at the rule on repeated paths. A different
             // extension makes the path new, so what remains repeated is the id of the video.
             media.last().entry.replace(QStringLiteral(".mp4"), QStringLiteral(".mov"));
         },
         QStringLiteral("The backup repeats a video.")},
        {"over 64 GiB of media",
         [](auto&, auto& media) {
             // Sixteen files at the limit for one file come to exactly 64 GiB, so that limit is 4
             // GiB. The sound image and video add 10 + 20 bytes, which puts the total 30 bytes
             // over.
             for (int i = 0; i < 16; ++i) {
                 const QString name = newID() + QStringLiteral(".jpg");
                 media.append({MediaKind::image, name, std::nullopt, QStringLiteral("media/images/") + name,
                               WorkspaceArchive::mediaFileLimit, media[0].sha256});
             }
         },
         QStringLiteral("This backup exceeds 64 GB of media.")},
        {"a draft image object without a file",
         [](auto& records, auto&) { records[1].fields.insert(QStringLiteral("image"), QJsonObject()); },
         QStringLiteral("A workspace image is missing from the backup.")},
        {"a draft video without its file",
         [](auto&, auto& media) { media.removeLast(); }, QStringLiteral("A draft video is missing from the backup.")},
        {"a draft video without its record",
         [&](auto& records, auto& media) {
             // The local-video record goes, and the video's file and the draft's link are then
             // pointed at the draft's own id. The id therefore has a file and belongs to a record,
             // but that record is no local video, which is not enough.
             records.removeLast();
             media.last().id = draftID;
             media.last().entry = QStringLiteral("media/videos/") + draftID + QStringLiteral(".mp4");
             records[1].fields.insert(QStringLiteral("video"), QJsonObject{{QStringLiteral("id"), draftID}});
         },
         QStringLiteral("A draft video is missing from the backup.")},
        {"a local video without its file",
         [](auto& records, auto& media) {
             // The draft's link has to go first. If it stayed, the missing file would be reported
             // as the draft's video, as in the row on a draft video without its file.
             records[1].fields.remove(QStringLiteral("video"));
             media.removeLast();
         },
         QStringLiteral("A workspace video is missing from the backup.")},
    };
    for (const Case& c : cases) {
        QList<WorkspaceRecord> records = soundRecords();
        QList<Media> media = soundMedia();
        c.breakIt(records, media);
        // The name of the failing record or entry is cut off, because many ids are random and the
        // table compares only the sentence.
        EXPECT_EQ(sentenceOf(failureOf([&] { WorkspaceArchive::validate(records, media); })), c.expected) << c.name;
    }

    // The limits themselves pass: an id of 500 units, a text image reference, 64 GiB exactly.
    QList<WorkspaceRecord> records = soundRecords();
    records[2].fields.insert(QStringLiteral("id"), QString(500, QLatin1Char('v')));
    // A text where an object is expected does not count as a reference, here or in the image
    // field: the media below hold nothing that either could point to, and the lists still pass.
    records[1].fields.insert(QStringLiteral("video"), QStringLiteral("not an object"));
    records[1].fields.insert(QStringLiteral("image"), QStringLiteral("not an object"));
    records.removeLast();
    QList<Media> media;
    // The same sixteen files as in the row on 64 GiB, but without the 30 bytes of the sound media,
    // so the total equals the limit and is accepted.
    for (int i = 0; i < 16; ++i) {
        const QString name = newID() + QStringLiteral(".webp");
        media.append({MediaKind::image, name, std::nullopt, QStringLiteral("media/images/") + name,
                      WorkspaceArchive::mediaFileLimit, digest});
    }
    EXPECT_EQ(failureOf([&] { WorkspaceArchive::validate(records, media); }), QString());
}

// The bracketed name is the kind with the record's text in curly quotes when there is one, as with
// the draft, whose id does not appear. A record without such text is named by its kind and id.
TEST(WorkspaceArchiveValidation, NamesTheRecordThatFails)
{
    const WorkspaceRecord draft(QStringLiteral("draft"), QJsonObject{{QStringLiteral("id"), QStringLiteral("d1")},
                                                                     {QStringLiteral("content"), QStringLiteral("Tide tables")},
                                                                     {QStringLiteral("image"), QJsonObject()}});
    EXPECT_EQ(failureOf([&] { WorkspaceArchive::validate({draft}, {}); }),
              QStringLiteral("A workspace image is missing from the backup (draft \u201CTide tables\u201D)."));
    const WorkspaceRecord video(QStringLiteral("local-video"), QJsonObject{{QStringLiteral("id"), QStringLiteral("v1")}});
    EXPECT_EQ(failureOf([&] { WorkspaceArchive::validate({video}, {}); }),
              QStringLiteral("A workspace video is missing from the backup (local-video v1)."));
}

TEST(WorkspaceArchiveSanitizing, DropsSecretNamedKeysAtEveryDepthAndKeepsTheRest)
{
    struct Case {
        const char* key;
        bool dropped;
    };
    // Capitals, hyphens and underscores make no difference to the match: "api_key" and "API-Key"
    // both go. The last four rows guard against matching too much, as the plurals "tokens" and
    // "secrets" stay although "SECRET" is dropped.
    const QList<Case> cases{
        {"accessToken", true},  {"Client-Secret", true}, {"api_key", true},    {"API-Key", true},
        {"__proto__", true},    {"managedTicket", true}, {"SECRET", true},     {"bearer_token", true},
        {"apiToken", true},     {"auth-token", true},    {"uploadToken", true}, {"presignedURL", true},
        {"sessionId", false},   {"tokens", false},       {"secrets", false},   {"title", false}};
    QJsonObject inner;
    QJsonObject top{{QStringLiteral("id"), QStringLiteral("d1")}};
    for (const Case& c : cases) {
        inner.insert(QLatin1String(c.key), QStringLiteral("value"));
        top.insert(QLatin1String(c.key), QStringLiteral("value"));
    }
    // The same keys are placed again inside an object within an object within an array, so the
    // cleaning has to pass through both kinds of container to reach them.
    top.insert(QStringLiteral("nested"), QJsonArray{QJsonObject{{QStringLiteral("deeper"), inner}}});
    const WorkspaceRecord clean = WorkspaceArchive::sanitized(WorkspaceRecord(QStringLiteral("draft"), top));
    const QJsonObject deeper = clean.fields.value(QLatin1String("nested")).toArray()[0].toObject()[QStringLiteral("deeper")].toObject();
    for (const Case& c : cases) {
        EXPECT_EQ(clean.fields.contains(QLatin1String(c.key)), !c.dropped) << c.key;
        EXPECT_EQ(deeper.contains(QLatin1String(c.key)), !c.dropped) << c.key;
    }
    // Cleaning a clean record must change nothing, so it does no harm to run it more than once.
    EXPECT_EQ(WorkspaceArchive::sanitized(clean), clean);

    // Values at level 40 pass; one level more is refused.
    const auto nested = [](int depth) {
        QJsonValue value = QStringLiteral("leaf");
        for (int i = 0; i < depth; ++i)
            value = QJsonArray{value};
        return WorkspaceRecord(QStringLiteral("draft"), QJsonObject{{QStringLiteral("id"), QStringLiteral("d")},
                                                                   {QStringLiteral("deep"), value}});
    };
    EXPECT_EQ(failureOf([&] { WorkspaceArchive::sanitized(nested(39)); }), QString());
    EXPECT_EQ(failureOf([&] { WorkspaceArchive::sanitized(nested(40)); }),
              QStringLiteral("This backup contains excessively nested data."));
}

// A record is sanitized from its text without taking it apart when nothing in it needs cleaning:
// whatever the way, the result is the cleaned object, and a record with nothing to take out keeps
// its very bytes. Keys that only look harmless in their bytes are cleaned all the same.
TEST(WorkspaceArchiveSanitizing, ARecordReadFromItsTextGivesWhatCleaningTheObjectGives)
{
    const auto object = [](const char* json) { return json::parseValue(QByteArray(json))->toObject(); };
    struct Case {
        const char* name;
        QJsonObject fields;
        bool changed;
    };
    // The rows are chosen to mislead a search of the raw text. The first has a secret-looking key
    // inside a string value and "tokenizer" as a real key, and must stay as it is. In the second,
    // U+212A, the Kelvin sign, lower-cases to an ordinary k, which gives "sessionkey". The fourth
    // has an escaped quote in the middle of a key, which must not be read as the key's end.
    const QList<Case> cases{
        {"nothing secret", object(R"({"id":"d1","tokenizer":"x","body":"say \"token\":\"t\" aloud","n":[1.5,{"a":null}]})"),
         false},
        {"a key that lower-cases to a secret name beyond ASCII", object("{\"id\":\"d1\",\"session\u212Aey\":\"s\"}"), true},
        {"a secret key deep in arrays", object(R"({"id":"d1","list":[[{"ok":1,"Refresh_Token":"r"}]]})"), true},
        {"a key with a quote in it", object(R"({"id":"d1","to\"ken":"kept"})"), false},
        {"a secret key in an object in a string's place", object(R"({"id":"d1","meta":{"password":"p","title":"t"}})"), true},
    };
    for (const Case& c : cases) {
        const WorkspaceRecord record(QStringLiteral("draft"), c.fields);
        const WorkspaceRecord clean = WorkspaceArchive::sanitized(record);
        EXPECT_EQ(clean.fields.toObject(), WorkspaceArchive::clean(c.fields).toObject()) << c.name;
        // Equal objects could still be written differently, so the bytes are compared as well: the
        // text route must give exactly what writing the cleaned object gives.
        EXPECT_EQ(clean.fields.toJson(), json::write(WorkspaceArchive::clean(c.fields))) << c.name;
        // For the rows marked unchanged this requires the original bytes, not just an equal
        // object; for the others it makes sure that something was really taken out.
        EXPECT_EQ(clean.fields.toJson() != record.fields.toJson(), c.changed) << c.name;
    }
}

// Keyring values that a record or setting might have picked up under a credential's name, at any
// depth, in a safe preference or an unsafe one, never appear anywhere in the archive's bytes.
TEST_F(WorkspaceArchiveTest, NoKeyringValueReachesTheArchive)
{
    const QStringList names{QStringLiteral("apiKey"),        QStringLiteral("access_token"), QStringLiteral("refreshToken"),
                            QStringLiteral("clientSecret"),  QStringLiteral("password"),     QStringLiteral("Authorization"),
                            QStringLiteral("cookies"),       QStringLiteral("privateKey"),   QStringLiteral("managedTicket"),
                            QStringLiteral("secret"),        QStringLiteral("bearerToken"),  QStringLiteral("apiToken"),
                            QStringLiteral("authToken"),     QStringLiteral("uploadToken"),  QStringLiteral("uploadURL"),
                            QStringLiteral("secretAccessKey")};
    QStringList values;
    QJsonObject secrets;
    for (const QString& name : names) {
        // The size is read before the append, so the values are numbered from kr-0 to kr-15 in the
        // order of the names, and a failure shows which name leaked. The random part keeps a
        // chance match in the archive out of the question.
        values.append(QStringLiteral("kr-") + QString::number(values.size()) + QStringLiteral("-") + newID());
        secrets.insert(name, values.last());
    }
    QJsonObject fields = secrets;
    fields.insert(QStringLiteral("content"), QStringLiteral("Public words"));
    // Together with the top level of the draft, this field and the next put the secrets in an
    // object, in an array and in an array within an array.
    fields.insert(QStringLiteral("schedule"), QJsonObject{{QStringLiteral("auth"), secrets}});
    fields.insert(QStringLiteral("steps"), QJsonArray{secrets, QJsonArray{secrets}});
    add(QStringLiteral("draft"), fields);
    put(QString(RecordKind::r2Object), secrets, projectID);
    // The profile itself is exported, as the search for "Plain" below confirms, so its secret keys
    // have to be removed from inside a setting that does travel.
    QJsonObject profile = secrets;
    profile.insert(QStringLiteral("voice"), QStringLiteral("Plain"));
    workspace->set(QStringLiteral("personalProfile"), profile);
    workspace->set(QStringLiteral("r2SecretAccessKey"), values.first());

    exportTo(destination());
    const QByteArray archive = readAll(destination());
    // Finding these words in the raw bytes shows that the text is stored uncompressed and that the
    // draft and the profile were written. Without that, the search for the secrets below would
    // pass without proving anything.
    ASSERT_TRUE(archive.contains("Public words"));
    ASSERT_TRUE(archive.contains("Plain"));
    for (const QString& value : values)
        EXPECT_FALSE(archive.contains(value.toUtf8())) << value.toStdString();
}

// A failing export names the sentence, leaves the file at the destination (or its absence) as it
// was, and leaves no working folder or archive behind.
TEST_F(WorkspaceArchiveTest, AFailedExportLeavesTheDestinationUntouched)
{
    const QByteArray bytes(5'000, 'v');
    // arrange runs inside the loop, after the workspace has been cleared, so each row sets up its
    // own fault and does not depend on the row before.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString expected;
    };
    const QString outside = folder.file(QStringLiteral("outside.png"));
    writeFile(outside, "outside bytes");
    const QList<Case> cases{
        {"an image name that is a link",
         [&] {
             QDir().mkpath(imagesFolder());
             QFile::link(outside, QDir(imagesFolder()).filePath(newID() + QStringLiteral(".png")));
         },
         QStringLiteral("Backups require regular image and video files.")},
        {"an image name that is a folder",
         [&] { QDir().mkpath(QDir(imagesFolder()).filePath(newID() + QStringLiteral(".jpg"))); },
         QStringLiteral("Backups require regular image and video files.")},
        {"an empty image", [&] { addImage(QByteArray()); }, QStringLiteral("The backup has an invalid media manifest.")},
        {"a video edited after it was attached",
         [&] {
             addVideo(bytes);
             // The new bytes have the same length, while the file name and the record still carry
             // the digest of the old ones. The size cannot give the change away; only hashing the
             // contents can.
             writeFile(QDir(folder.file(QStringLiteral("videos"))).filePath(sha(bytes) + QStringLiteral(".mp4")),
                       QByteArray(5'000, 'w'));
         },
         QStringLiteral("A video changed after it was attached. Attach it again before backing up.")},
        {"a video record without a path",
         [&] {
             WorkspaceRecord video = addVideo(bytes);
             video.fields.remove(QStringLiteral("path"));
             // addVideo has already stored the record, so the edited copy must be put back for the
             // export to see it.
             putRecord(video);
         },
         QStringLiteral("A saved video is unavailable.")},
        // The record points at a file outside; the workspace's own copy is a link to it.
        {"a stored video that is a link out of the workspace",
         [&] {
             const QString elsewhere = folder.file(QStringLiteral("elsewhere.mp4"));
             writeFile(elsewhere, bytes);
             addVideo(bytes, elsewhere);
             const QString stored = QDir(folder.file(QStringLiteral("videos"))).filePath(sha(bytes) + QStringLiteral(".mp4"));
             // The stored copy has to be removed before a link can take its name. The link leads
             // to the very same bytes, so their digest would match, and it is the link itself that
             // is refused.
             QFile::remove(stored);
             QFile::link(elsewhere, stored);
         },
         QStringLiteral("Backups require regular image and video files.")},
        {"a stored video that is missing, with the file still at the record's path",
         [&] {
             const QString elsewhere = folder.file(QStringLiteral("elsewhere.mp4"));
             writeFile(elsewhere, bytes);
             addVideo(bytes, elsewhere);
             // The record's path still leads to a file with the right bytes. The refusal shows
             // that the export does not fall back on that path.
             QFile::remove(QDir(folder.file(QStringLiteral("videos"))).filePath(sha(bytes) + QStringLiteral(".mp4")));
         },
         QStringLiteral("A saved video is unavailable.")},
        {"a workspace with no videos folder at all",
         [&] {
             addVideo(bytes);
             QDir(folder.file(QStringLiteral("videos"))).removeRecursively();
         },
         QStringLiteral("A saved video is unavailable.")},
        {"a videos folder that is a link",
         [&] {
             const QString real = folder.file(QStringLiteral("real-videos"));
             addVideo(bytes);
             const QString videos = folder.file(QStringLiteral("videos"));
             // addVideo has made a real videos folder, which must go before a link can have its
             // name. The file behind the link has the right name and bytes, so the folder being a
             // link is the only thing wrong.
             QDir(videos).removeRecursively();
             QDir().mkpath(real);
             writeFile(QDir(real).filePath(sha(bytes) + QStringLiteral(".mp4")), bytes);
             QFile::link(real, videos);
         },
         QStringLiteral("Backups require regular image and video files.")},
    };
    for (const Case& c : cases) {
        QDir(imagesFolder()).removeRecursively();
        // This removes a videos folder that is a link, by deleting the link itself; on a real
        // folder it fails and does nothing. It has to come before the recursive removal, which
        // would otherwise work through the link on the folder behind it.
        QFile::remove(folder.file(QStringLiteral("videos")));
        QDir(folder.file(QStringLiteral("videos"))).removeRecursively();
        for (const WorkspaceRecord& record : ofKind(QString(RecordKind::localVideo)))
            workspace->database()->remove(record.id(), record.kind);
        // The records were deleted in the database directly, so the workspace has to read its
        // contents again before the row sets up its own.
        workspace->reload();
        c.arrange();

        // Each row is exported twice: first with nothing at the destination, where nothing may
        // appear, and then with a file there, which must keep its bytes. The check for working
        // files afterwards covers both runs.
        QFile::remove(destination());
        EXPECT_EQ(sentenceOf(exportFailure(destination())), c.expected) << c.name;
        EXPECT_FALSE(QFile::exists(destination())) << c.name;
        writeFile(destination(), "the last good backup");
        EXPECT_EQ(sentenceOf(exportFailure(destination())), c.expected) << c.name;
        EXPECT_EQ(readAll(destination()), "the last good backup") << c.name;
        EXPECT_EQ(workingFiles(folder.path()), QStringList()) << c.name;
    }
}

// Here the whole message is compared, not just the sentence, so the id in brackets must be that of
// the record that failed.
TEST_F(WorkspaceArchiveTest, AFailureOfOneVideoNamesItsRecord)
{
    WorkspaceRecord video = addVideo(QByteArray(100, 'v'));
    video.fields.remove(QStringLiteral("path"));
    putRecord(video);
    workspace->reload();
    EXPECT_EQ(exportFailure(destination()),
              QStringLiteral("A saved video is unavailable (local-video %1).").arg(video.id()));
}

// The token is cancelled before the export starts, so the outcome does not depend on timing. The
// image gives the export something to write, and the older file shows that the destination is not
// touched.
TEST_F(WorkspaceArchiveTest, ACancelledExportLeavesNothing)
{
    addImage("image bytes");
    writeFile(destination(), "the last good backup");
    CancellationToken cancel;
    cancel.cancel();
    EXPECT_EQ(failureOf([&] { test::await(WorkspaceArchive::exportWorkspace(*workspace, destination(), cancel)); }),
              QStringLiteral("The backup was cancelled."));
    EXPECT_EQ(readAll(destination()), "the last good backup");
    EXPECT_EQ(workingFiles(folder.path()), QStringList());
}


// The archive's bytes are checked against the manifest as they are stored: an image rewritten
// with other bytes of the same length after it was first hashed fails the export, and the last
// good backup stays.
TEST_F(WorkspaceArchiveTest, AMediaFileRewrittenWhileTheArchiveIsWrittenFailsTheExport)
{
    // Both images are 3000 bytes long and are rewritten with 3000 others, so a comparison of sizes
    // would notice nothing.
    const QString first = addImage(QByteArray(3000, 'a'));
    const QString second = addImage(QByteArray(3000, 'b'));
    writeFile(destination(), "the last good backup");
    const WorkspaceDatabase::Snapshot snapshot = workspace->database()->snapshot();
    bool rewritten = false;
    const QString failure = failureOf([&] {
        // write is called directly because it takes a progress callback, which gives the test a
        // moment in the middle of the work at which to change the files.
        WorkspaceArchive::write(snapshot.records, snapshot.settings, folder.path(), destination(), workspace->now(),
                                std::nullopt, CancellationToken(), [&](double) {
                                    // exchange returns the old value: false on the first call,
                                    // which goes on to rewrite the files, and true on each later
                                    // call, which returns at once.
                                    if (std::exchange(rewritten, true))
                                        return;
                                    // Both files are changed, so the test does not depend on which
                                    // of them is stored first.
                                    for (const QString& name : {first, second})
                                        writeFile(QDir(imagesFolder()).filePath(name), QByteArray(3000, 'z'));
                                });
    });
    // Shows that the callback really ran; otherwise the expected failure would have had some other
    // cause.
    EXPECT_TRUE(rewritten);
    EXPECT_EQ(failure, QStringLiteral("A media file changed during backup. Try again."));
    EXPECT_EQ(readAll(destination()), "the last good backup");
    EXPECT_EQ(workingFiles(folder.path()), QStringList());
}
// Media whose last change lies in the past are read once, as they are stored: each image's digest
// goes into data.json afterwards, in place of a stand-in, and the archive stages as a restore
// stages it (every entry's checksum and every media digest checked). A video whose bytes are no
// longer its record's still fails, naming it, and the last good backup stays.
TEST_F(WorkspaceArchiveTest, MediaReadOnceAsTheyAreStoredStageAsARestoreChecksThem)
{
    // At age 0, files written a moment ago already count as unchanged for long enough to be read
    // only once. Without it, these fresh files would take the way of the test above, where they
    // are hashed before they are stored.
    WorkspaceArchive::setSettledAge(0);
    // The age is shared by all tests in the process. A destructor puts the default back even when
    // an ASSERT leaves the test early.
    struct Default {
        ~Default() { WorkspaceArchive::setSettledAge(2'000'000'000); }
    } restoreDefault;
    // The first image spans two of the archive's pieces.
    const QByteArray cover = QByteArray("\x89PNG cover ") + QByteArray(1'500'000, 'c');
    const QByteArray small(20, 's');
    const QString coverName = addImage(cover);
    const QString smallName = addImage(small);
    const QByteArray videoBytes(70'000, 'v');
    const WorkspaceRecord video = addVideo(videoBytes);
    add(QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Tide tables")},
                                  {QStringLiteral("image"), QJsonObject{{QStringLiteral("file"), coverName}}}});
    exportTo(destination());

    QTemporaryDir restoring;
    auto [backup, files] = WorkspaceBackup::stage(destination(), restoring.path());
    const QHash<QString, QByteArray> expected{{QStringLiteral("media/images/") + coverName, cover},
                                              {QStringLiteral("media/images/") + smallName, small},
                                              {QStringLiteral("media/videos/") + video.id() + QStringLiteral(".mp4"), videoBytes}};
    // The count must match before the loop, because the loop goes over what was staged and would
    // not notice an entry that is absent.
    ASSERT_EQ(backup.media.size(), expected.size());
    for (const Media& item : std::as_const(backup.media)) {
        EXPECT_EQ(item.sha256, sha(expected.value(item.entry))) << item.entry.toStdString();
        EXPECT_EQ(readAll(files.value(item.entry)), expected.value(item.entry)) << item.entry.toStdString();
    }
    backup.discard();

    const QByteArray lastGood = readAll(destination());
    // The replacement is 70,000 bytes long like the original, so only the digest, taken while the
    // video is being stored, can reveal it.
    writeFile(QDir(folder.file(QStringLiteral("videos"))).filePath(sha(videoBytes) + QStringLiteral(".mp4")),
              QByteArray(70'000, 'w'));
    EXPECT_EQ(exportFailure(destination()),
              QStringLiteral("A video changed after it was attached. Attach it again before backing up (local-video %1).")
                  .arg(video.id()));
    // The good archive made earlier in this test has to survive byte for byte, even though the
    // failure may come when part of the new one has been written.
    EXPECT_EQ(readAll(destination()), lastGood);
    EXPECT_EQ(workingFiles(folder.path()), QStringList());
}

// Half past midnight on 8 March at eight hours ahead of UTC is 16:30 on 7 March in UTC, so the
// name must carry the 7th and not the local date.
TEST(WorkspaceArchiveNames, ProposesTheUtcDate)
{
    const QDateTime ahead(QDate(2026, 3, 8), QTime(0, 30), QTimeZone(8 * 3600));
    EXPECT_EQ(WorkspaceArchive::proposedFileName(ahead), QStringLiteral("Quillmere-backup-2026-03-07.zip"));
}

} // namespace
} // namespace quillmere
