/*
 * Checks which attachments of a draft count as a video that can be published, and that the bytes
 * read later are the ones that were checked. The workspace tests write a small file, store a
 * local-video record that points at it and a draft that holds the record's id, then ask
 * PostVideo::forDraft; a refusal comes back as a sentence, and an empty sentence means nothing was
 * thrown. The reader test skips the records and builds a PostVideo by hand. The digest tests at
 * the end need no workspace, only a temporary folder.
 */
#include "workspace/FileDigest.h"
#include "publishing/PostVideo.h"
#include "publishing/VideoReader.h"
#include "support/WorkspaceFixture.h"
#include "media/WorkspaceMedia.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <QDeadlineTimer>
#include <QFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using quillmere::test::errorOf;

namespace {

// Builds the chain a check follows: a file, a local-video record with its path, and a draft with
// the record's id. The helpers don't check one another, so a test can break one link, such as a
// path that leads elsewhere, and leave the rest valid.
class PostVideos : public test::WorkspaceFixture {
protected:
    // Makes the parent folders first, so a test may name a path whose folder doesn't exist yet.
    // WriteOnly truncates, so writing the same path again replaces the bytes, which the reader
    // test uses to change a file after it was checked. The QFile closes on leaving, so the bytes
    // are on disk when the caller goes on.
    QString writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // The defaults suit a 4-byte file named by 64 times the letter a. Entries in extra replace
    // defaults of the same key, so {{"duration", 141}} changes the duration alone. The default
    // hash is not the SHA-256 of "abcd", yet the check accepts it: forDraft compares the name and
    // the size, and the content is proven only by VideoReader.
    WorkspaceRecord video(const QString& path, const QJsonObject& extra = {})
    {
        QJsonObject fields{{"name", "Clip.mp4"}, {"path", path}, {"size", 4},
                           {"hash", QString(64, QLatin1Char('a'))}, {"type", "video/mp4"}, {"duration", 30}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            fields.insert(it.key(), it.value());
        return put("local-video", fields);
    }
    // The draft carries the id of the record and not its path or size, so forDraft has to look the
    // record up. Any record may be passed in, which lets a test attach something that isn't a
    // video.
    WorkspaceRecord draftWith(const WorkspaceRecord& attached, const QString& platform = "x")
    {
        return put("draft", {{"title", "Clip"}, {"content", "Watch"}, {"platform", platform},
                             {"video", QJsonObject{{"id", attached.id()}}}},
                   projectID);
    }
    // Keeps the sentence and drops the returned value, so an empty result doesn't by itself say
    // that a video came back.
    QString check(const WorkspaceRecord& draft)
    {
        return errorOf([&] { PostVideo::forDraft(draft, *workspace, media::videosFolder(*workspace)); });
    }
    QString videos() const { return media::videosFolder(*workspace); }
};

} // namespace

TEST_F(PostVideos, OnlyARegularFileInsideTheVideosFolderCounts)
{
    const QString missing = "The attached video is missing or has changed. Attach it again before publishing.";
    const QString inside = writeFile(videos() + "/" + QString(64, 'a') + ".mp4", "abcd");
    const WorkspaceRecord good = draftWith(video(inside));
    const auto checked = PostVideo::forDraft(good, *workspace, videos());
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->size, 4);
    // videoURL is held to the same rule as the check: it gives the path where the check passes and
    // nothing where the check refuses.
    EXPECT_EQ(media::videoURL(*workspace, good), checked->path);

    // A record pointed at a file elsewhere (by a restore, an import or an agent) is treated as missing.
    const QString outside = writeFile(folder.file("elsewhere/clip.mp4"), "abcd");
    const WorkspaceRecord moved = draftWith(video(outside));
    EXPECT_EQ(check(moved), missing);
    EXPECT_FALSE(media::videoURL(*workspace, moved));
    // As text this path begins with the videos folder, so comparing prefixes would let it through;
    // the .. then leads out of it.
    const WorkspaceRecord escaping = draftWith(video(videos() + "/../elsewhere/clip.mp4"));
    EXPECT_EQ(check(escaping), missing);
    EXPECT_FALSE(media::videoURL(*workspace, escaping));

    // A link inside the folder that leads out of it is refused too.
    ASSERT_TRUE(QFile::link(outside, videos() + "/link.mp4"));
    const WorkspaceRecord linked = draftWith(video(videos() + "/link.mp4"));
    EXPECT_EQ(check(linked), missing);
    EXPECT_FALSE(media::videoURL(*workspace, linked));
}

// The check on a workspace whose records stay on disk, as the window keeps it: the attached video
// is read by its id, under the same kind and Trash rules, in a transaction too, and no check reads
// every record.
TEST_F(PostVideos, AWorkspaceLeftOnDiskChecksTheAttachedVideoWithoutReadingEveryRecord)
{
    const QString attach = "Attach the video file before scheduling or publishing this post.";
    const QString file = writeFile(videos() + "/" + QString(64, 'a') + ".mp4", "abcd");
    const WorkspaceRecord good = draftWith(video(file));
    WorkspaceRecord binnedVideo = video(file);
    // Setting trashedAt puts the video in Trash. The record is stored again under the id it
    // already has, and the draft made next points at that id.
    binnedVideo.fields.insert("trashedAt", workspaceTimestamp(workspace->now()));
    putRecord(binnedVideo);
    const WorkspaceRecord binned = draftWith(binnedVideo);
    // The id leads to a record that exists but is a draft, so finding a record is not enough; its
    // kind counts too.
    const WorkspaceRecord notAVideo = draftWith(draft());
    // No record has this id, and the answer is the same as for a draft with no attachment.
    const WorkspaceRecord gone = put("draft", {{"content", "Watch"}, {"platform", "x"}, {"video", QJsonObject{{"id", "gone"}}}},
                                     projectID);
    const WorkspaceRecord tooLong = draftWith(video(file, {{"duration", 141}}));
    for (int i = 0; i < 20; ++i)
        draft();
    // Opened again on the same folder, so what was read while making the records doesn't count.
    // The new workspace is built before the old one is destroyed, so both are open for a moment.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    const auto checkLeft = [this](const WorkspaceRecord& draft) {
        return errorOf([&] { PostVideo::forDraft(draft, *workspace, videos()); });
    };

    const std::optional<PostVideo> checked = PostVideo::forDraft(good, *workspace, videos());
    ASSERT_TRUE(checked);
    // The name is the one the record gives, Clip.mp4, not the stored file's name of 64 letters.
    EXPECT_EQ(*checked, (PostVideo{file, "Clip.mp4", 4, QString(64, 'a')}));
    EXPECT_EQ(workspace->withChanges([&] { return PostVideo::forDraft(good, *workspace, videos()); }), checked);
    EXPECT_EQ(checkLeft(binned), attach) << "a video in Trash is not attached";
    EXPECT_EQ(checkLeft(notAVideo), attach) << "only a video record counts";
    EXPECT_EQ(checkLeft(gone), attach);
    EXPECT_EQ(checkLeft(tooLong), "Choose an X video up to 2 minutes 20 seconds and 512 MB.");
    // Asked last, so it covers the refused checks and the one inside withChanges as well as the
    // first.
    EXPECT_FALSE(workspace->recordsRead());
}

// The path has to be spelled as the videos folder, one slash, the record's hash and an mp4
// extension. Each refused case changes that spelling or what lies at it, and gets the sentence of
// a missing file. The last step moves the videos folder away, so it has to come after the cases
// that use it.
TEST_F(PostVideos, OnlyTheStoredNameOfTheRecordsOwnHashCounts)
{
    const QString missing = "The attached video is missing or has changed. Attach it again before publishing.";
    const QString hash(64, 'a');
    const QString stored = writeFile(videos() + "/" + hash + ".mp4", "abcd");
    writeFile(videos() + "/clip.mp4", "abcd");
    writeFile(videos() + "/" + QString(64, 'b') + ".mp4", "abcd");
    writeFile(videos() + "/" + hash + ".avi", "abcd");
    // The link's name is a well-formed stored name and its target has the right 4 bytes, so only
    // its being a link can refuse it.
    ASSERT_TRUE(QFile::link(stored, videos() + "/" + QString(64, 'c') + ".mp4"));
    // mkfifo takes bytes and not a QString, hence the encoding. Mode 0600 lets this user read and
    // write, so the refusal can't come from permissions.
    ASSERT_EQ(::mkfifo(QFile::encodeName(videos() + "/" + QString(64, 'd') + ".mp4").constData(), 0600), 0);
    const struct {
        QString path;
        QString hash;
        QString error;
    } cases[] = {
        {stored, hash, ""},
        // Any other name inside the folder, even of the same bytes.
        {videos() + "/clip.mp4", hash, missing},
        // Another video's stored name.
        {videos() + "/" + QString(64, 'b') + ".mp4", hash, missing},
        {videos() + "/" + hash + ".avi", hash, missing},
        {videos() + "//" + hash + ".mp4", hash, missing},
        // A link in a stored file's place, even to a stored file beside it.
        {videos() + "/" + QString(64, 'c') + ".mp4", QString(64, 'c'), missing},
        // A FIFO is refused without waiting for a writer.
        {videos() + "/" + QString(64, 'd') + ".mp4", QString(64, 'd'), missing},
    };
    // The hash is set together with the path, so in the link and FIFO cases name and hash agree
    // and only the kind of file is wrong.
    for (const auto& c : cases) {
        const WorkspaceRecord draft = draftWith(video(c.path, {{"hash", c.hash}}));
        EXPECT_EQ(check(draft), c.error) << c.path.toStdString();
        EXPECT_EQ(media::videoURL(*workspace, draft).has_value(), c.error.isEmpty()) << c.path.toStdString();
    }
    // The stored name keeps the extension's case as written; a .MP4 is still an MP4.
    const QString upper = writeFile(videos() + "/" + QString(64, 'e') + ".MP4", "abcd");
    EXPECT_EQ(check(draftWith(video(upper, {{"hash", QString(64, 'e')}}))), "");

    // A videos folder that is a link to another folder is not the workspace's own.
    const QString real = folder.file("elsewhere-videos");
    // Renamed and not copied: through the link the stored path still leads to the same regular
    // file, with the right name and bytes. Only the link in the middle of the path is left to
    // refuse.
    ASSERT_TRUE(QDir(videos()).rename(videos(), real));
    ASSERT_TRUE(QFile::link(real, videos()));
    EXPECT_EQ(check(draftWith(video(stored))), missing);
}

// The file stays as it is, 4 bytes named by 64 times a, while the record or the platform changes.
// A size or hash that doesn't fit the file gives the sentence of a missing file; a wrong type or
// length gets a sentence of its own.
TEST_F(PostVideos, TheRecordMustStillDescribeAnMp4WithinThePlatformLimits)
{
    const QString file = writeFile(videos() + "/" + QString(64, 'a') + ".mp4", "abcd");
    const QString missing = "The attached video is missing or has changed. Attach it again before publishing.";
    EXPECT_EQ(check(draftWith(video(file, {{"size", 5}}))), missing);
    EXPECT_EQ(check(draftWith(video(file, {{"hash", "ABC"}}))), missing);
    // The right length and the right letters, but uppercase doesn't match the lowercase name.
    EXPECT_EQ(check(draftWith(video(file, {{"hash", QString(64, 'A')}}))), missing);
    EXPECT_EQ(check(draftWith(video(file, {{"type", "video/quicktime"}}))), "Attach an H.264 MP4.");
    EXPECT_EQ(check(draftWith(video(file, {{"duration", 141}}))),
              "Choose an X video up to 2 minutes 20 seconds and 512 MB.");
    EXPECT_EQ(check(draftWith(video(file, {{"duration", 2}}), "instagram")),
              "Choose an Instagram Reel from 3 seconds to 10 minutes and up to 1 GB.");
    // 900 seconds is over the limit for X and for Instagram but passes here, so the limits follow
    // the draft's platform.
    EXPECT_EQ(check(draftWith(video(file, {{"duration", 900}}), "linkedin")), "");
    // A draft that says its format is video but has nothing attached is refused, not taken for a
    // post without a video.
    EXPECT_EQ(check(put("draft", {{"title", "T"}, {"content", "c"}, {"format", "video"}}, projectID)),
              "Attach the video file before scheduling or publishing this post.");
    EXPECT_EQ(check(draftWith(video(file), "reddit")), "");
}

// For X and Instagram a value that just passes stands beside one just past it. Megabytes are
// decimal: 512 MB is 512,000,000 bytes, and one byte more is refused. 2 minutes 20 seconds is 140
// seconds, so 140.01 is too long.
TEST_F(PostVideos, EachPlatformsLimitsHoldAtTheirEdges)
{
    const QString xLimit = "Choose an X video up to 2 minutes 20 seconds and 512 MB.";
    const QString reelLimit = "Choose an Instagram Reel from 3 seconds to 10 minutes and up to 1 GB.";
    const struct {
        QString platform;
        qint64 size;
        // A QJsonValue and not a number, so that a case can give JSON null: a record without a
        // length is refused for X, not let through.
        QJsonValue duration;
        QString error;
    } cases[] = {
        {"x", 512'000'000, 140, ""},
        {"x", 512'000'001, 140, xLimit},
        {"x", 4, 140.01, xLimit},
        {"x", 4, QJsonValue(), xLimit},
        {"instagram", 4, 3, ""},
        {"instagram", 4, 600, ""},
        {"instagram", 4, 2.9, reelLimit},
        {"instagram", 4, 600.5, reelLimit},
        {"instagram", 1'000'000'000, 30, ""},
        {"instagram", 1'000'000'001, 30, reelLimit},
        {"linkedin", 1'000'000'001, 3600, ""},
    };
    // Counted up into the hash, in hexadecimal padded to 64 places, so each case has a file name
    // of its own: the first is 63 zeros and a 1.
    int index = 0;
    for (const auto& c : cases) {
        // Sparse files: the size is real, the disk holds nothing.
        const QString hash = QStringLiteral("%1").arg(++index, 64, 16, QLatin1Char('0'));
        // This only names the file; nothing is opened until after the folder is made on the next
        // line.
        QFile file(videos() + "/" + hash + ".mp4");
        QDir().mkpath(videos());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(c.size));
        file.close();
        // The record gives the file's true size, so the two agree and only the platform's limit
        // can refuse.
        QJsonObject fields{{"hash", hash}, {"size", c.size}};
        fields.insert("duration", c.duration);
        if (c.duration.isUndefined())
            fields.insert("duration", "");
        EXPECT_EQ(check(draftWith(video(file.fileName(), fields), c.platform)), c.error)
            << c.platform.toStdString() << " " << c.size;
    }
}

// Here the hash has to be the true SHA-256 of the bytes, since the reader compares content, unlike
// the record checks above.
TEST_F(PostVideos, TheReaderProvesTheUploadedBytesAreTheCheckedOnes)
{
    const QByteArray bytes = "0123456789";
    const QString hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    const QString path = writeFile(videos() + "/" + hash + ".mp4", bytes);
    const PostVideo checked{path, "Clip.mp4", bytes.size(), hash};
    const QString changed = "The video changed during upload. Attach it again before publishing.";
    // Plays one upload with a new reader: the pieces in order, then verify. The sentence is that
    // of the first error, whichever step throws it. The two expectations after verify are reached
    // only when nothing was thrown, so they bind the successful runs alone.
    const auto upload = [&](const QList<int>& pieces) {
        return errorOf([&] {
            VideoReader reader(checked);
            QByteArray sent;
            for (int piece : pieces)
                sent += reader.read(piece);
            reader.verify();
            EXPECT_EQ(sent, bytes);
            EXPECT_EQ(reader.size(), bytes.size());
        });
    };
    EXPECT_EQ(upload({4, 4, 2}), "");
    EXPECT_EQ(upload({10}), "");
    // A read past the end, or stopping short of it.
    EXPECT_EQ(upload({4, 4, 4}), changed);
    // Both reads succeed with 8 of the 10 bytes, so it is left to verify to notice the 2 that were
    // never read.
    EXPECT_EQ(upload({4, 4}), changed);

    // Same size, other bytes: every piece reads, and the proof fails before the upload is finished.
    writeFile(path, "0123456780");
    // Only the last byte differs, 0 in place of 9.
    EXPECT_EQ(upload({4, 4, 2}), changed);
    // The file grew after it was checked.
    writeFile(path, bytes + "!");
    // The ten bytes read are the checked ones and their hash is right; the eleventh byte alone has
    // to make this fail.
    EXPECT_EQ(upload({4, 4, 2}), changed);

    // A link put in the file's place is not opened.
    writeFile(folder.file("other.mp4"), bytes);
    // Removed first because QFile::link doesn't replace a file that exists. The link's target
    // holds the same bytes, so a reader that followed it would succeed.
    QFile::remove(path);
    ASSERT_TRUE(QFile::link(folder.file("other.mp4"), path));
    EXPECT_EQ(upload({10}), "The attached video is missing or has changed. Attach it again before publishing.");
}

// The limit is inclusive: 5 bytes pass with a limit of 5 and are refused with 4, and an empty file
// passes with a limit of 0.
TEST(FileDigest, HashesWithinTheLimitAndRefusesLargerFiles)
{
    test::TempFolder folder;
    QFile file(folder.file("data"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    // Closed so the bytes have left QFile's buffer before the file is read by its name.
    file.close();
    const FileDigest digest = fileDigest(file.fileName(), 5);
    EXPECT_EQ(digest.size, 5);
    EXPECT_EQ(digest.hash, QCryptographicHash::hash("hello", QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(errorOf([&] { fileDigest(file.fileName(), 4); }), "This file exceeds the allowed size.");
    EXPECT_NE(errorOf([&] { fileDigest(folder.file("missing"), 4); }), "");

    QFile empty(folder.file("empty"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_EQ(fileDigest(empty.fileName(), 0).hash, QCryptographicHash::hash("", QCryptographicHash::Sha256).toHex());
}

// A path named as a file but holding a FIFO (or a device) is refused at once, never waited on: the
// agent's publishing tool hashes paths an agent hands in.
TEST(FileDigest, RefusesAFifoWithoutWaitingForAWriter)
{
    test::TempFolder folder;
    const QByteArray fifo = QFile::encodeName(folder.file("pipe.png"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // Opening a FIFO to read can block until a writer opens it, so the hashing runs on another
    // thread and this one can give up on it.
    QFuture<QString> hashing = QtConcurrent::run([&] { return errorOf([&] { fileDigest(folder.file("pipe.png"), 100); }); });
    QDeadlineTimer deadline(5000);
    while (!hashing.isFinished() && !deadline.hasExpired())
        QThread::msleep(10);
    // Noted before the rescue below, which also ends the wait and would make a stuck run look
    // finished.
    const bool finished = hashing.isFinished();
    if (!finished) {
        // Let the stuck reader go: a writer that opens and closes ends its wait with end of file.
        const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        // With O_NONBLOCK the open fails at once when no reader has the FIFO open, so the rescue
        // can't hang in its turn; then there is nothing to close.
        if (writer >= 0)
            ::close(writer);
    }
    // The other thread uses folder by reference, so it has to be done before this function
    // returns.
    hashing.waitForFinished();
    EXPECT_TRUE(finished);
    EXPECT_EQ(hashing.result(), QString("Couldn\u2019t read %1: it is not a regular file.").arg(folder.file("pipe.png")));
    // A folder isn't a regular file either; the test asks for some error here, not for its
    // wording.
    EXPECT_NE(errorOf([&] { fileDigest(folder.path(), 100); }), "");
}
