#include "support/WebMBytes.h"
#include "support/WorkspaceFixture.h"

#include "../editors/TestVideo.h"
#include "media/VideoAttachments.h"
#include "workspace/RecordKinds.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using quillmere::test::errorOf;

namespace {

class VideoAttachments : public test::WorkspaceFixture {
protected:
    QString video(const QString& name, const test::TestVideoSpec& spec = {})
    {
        const QString path = picked.file(name);
        EXPECT_TRUE(test::writeTestVideo(path, spec));
        return path;
    }
    media::AttachedVideo attach(const QString& path, media::VideoAttachOptions options = {})
    {
        return test::await(media::attachVideo(*workspace, path, media::inspectAttachableVideo, std::move(options)));
    }
    QString attachError(const QString& path, media::VideoAttachOptions options = {})
    {
        return errorOf([&] { attach(path, std::move(options)); });
    }
    QString videos() const { return QDir(folder.path()).filePath("videos"); }
    // Every name in the videos folder, hidden temporary copies included.
    QStringList stored() const
    {
        return QDir(videos()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    qsizetype localVideos()
    {
        workspace->reload();
        return std::count_if(workspace->records().begin(), workspace->records().end(),
                             [](const WorkspaceRecord& r) { return r.kind == RecordKind::localVideo; });
    }
    static QString sha256(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        return QString::fromLatin1(hash.result().toHex());
    }

    // Bytes this process has handed to write calls so far, to whatever file.
    static qint64 bytesWritten()
    {
        QFile io("/proc/self/io");
        EXPECT_TRUE(io.open(QIODevice::ReadOnly));
        for (const QByteArray& line : io.readAll().split('\n'))
            if (line.startsWith("wchar:"))
                return line.mid(6).trimmed().toLongLong();
        return -1;
    }

    test::TempFolder picked;
};

} // namespace

TEST_F(VideoAttachments, AVideoIsCopiedUnderItsHashAndRecorded)
{
    // A real video followed by 8 MiB of zeros, larger than anything else the attach writes.
    const QString path = video("Clip.MOV");
    ASSERT_TRUE(QFile(path).resize(QFileInfo(path).size() + (8 << 20)));
    const QString hash = sha256(path);
    const media::AttachedVideo first = attach(path);

    EXPECT_EQ(QStringList(first.video.keys()), QStringList({"duration", "height", "id", "name", "size", "width"}));
    EXPECT_EQ(first.video.value("id").toString(), first.record.id());
    EXPECT_EQ(first.video.value("name"), "Clip.MOV");
    EXPECT_EQ(first.video.value("size").toInteger(), QFileInfo(path).size());
    EXPECT_NEAR(first.video.value("duration").toDouble(), 2.0, 0.25);
    EXPECT_EQ(first.video.value("width"), 480);
    EXPECT_EQ(first.video.value("height"), 360);

    const WorkspaceRecord* record = nullptr;
    for (const WorkspaceRecord& r : workspace->records())
        if (r.id() == first.record.id())
            record = &r;
    ASSERT_TRUE(record) << "stored";
    EXPECT_EQ(record->kind, RecordKind::localVideo);
    EXPECT_EQ((*record)["hash"], hash);
    EXPECT_EQ((*record)["type"], "video/quicktime");
    EXPECT_EQ((*record)["path"], videos() + "/" + hash + ".mov");
    EXPECT_TRUE(record->projectID().isEmpty());
    struct stat copy {};
    ASSERT_EQ(::stat(QFile::encodeName(videos() + "/" + hash + ".mov").constData(), &copy), 0);
    EXPECT_DOUBLE_EQ(record->fields.value("mtime").toDouble(), copy.st_mtim.tv_sec * 1000.0 + copy.st_mtim.tv_nsec / 1e6);
    EXPECT_EQ(sha256(videos() + "/" + hash + ".mov"), hash);
    struct stat folderInfo {};
    ASSERT_EQ(::stat(QFile::encodeName(videos()).constData(), &folderInfo), 0);
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);

    // The same bytes again: a second record over the one stored copy, which is hashed, neither
    // copied again nor replaced; under another extension they are stored a second time.
    const qint64 writtenAt = copy.st_mtim.tv_sec * 1000000000LL + copy.st_mtim.tv_nsec;
    const qint64 writtenBefore = bytesWritten();
    const media::AttachedVideo second = attach(path);
    EXPECT_LT(bytesWritten() - writtenBefore, QFileInfo(path).size()) << "the second attach copies nothing";
    EXPECT_NE(second.record.id(), first.record.id());
    EXPECT_EQ(second.record["path"], first.record["path"]);
    ASSERT_EQ(::stat(QFile::encodeName(videos() + "/" + hash + ".mov").constData(), &copy), 0);
    EXPECT_EQ(copy.st_mtim.tv_sec * 1000000000LL + copy.st_mtim.tv_nsec, writtenAt);
    ASSERT_TRUE(QFile::copy(path, picked.file("same.mp4")));
    EXPECT_EQ(attach(picked.file("same.mp4")).record["path"], videos() + "/" + hash + ".mp4");
    EXPECT_EQ(stored(), QStringList({hash + ".mov", hash + ".mp4"})) << "no temporary copy is left";
    EXPECT_EQ(localVideos(), 3);
}

// A WebM is read by our own reader, through the descriptor the attach holds open, and stored
// with the size and length its headers give.
TEST_F(VideoAttachments, AWebMIsReadFromItsHeadersAndRecorded)
{
    const QString path = picked.file("Harbour.webm");
    ASSERT_TRUE(test::webm::write(path, test::webm::file()));
    const QString hash = sha256(path);
    const media::AttachedVideo attached = attach(path);
    EXPECT_EQ(attached.video.value("name"), "Harbour.webm");
    EXPECT_EQ(attached.video.value("width"), 1280);
    EXPECT_EQ(attached.video.value("height"), 720);
    EXPECT_NEAR(attached.video.value("duration").toDouble(), 12.345, 1e-9);
    EXPECT_EQ(attached.record["type"], "video/webm");
    EXPECT_EQ(attached.record["path"], videos() + "/" + hash + ".webm");
    EXPECT_EQ(stored(), QStringList({hash + ".webm"}));
}

TEST_F(VideoAttachments, WhatIsNotAnAcceptableVideoIsRefusedAndNothingIsWritten)
{
    const QString choose = "Choose a local MP4, MOV, or WebM video up to 4 GB.";
    const QString fine = video("fine.mp4");
    QFile::link(fine, picked.file("link.mp4"));
    QFile::copy(fine, picked.file("clip.m4v"));
    QFile(picked.file("empty.mp4")).open(QIODevice::WriteOnly);
    QDir().mkpath(picked.file("folder.mp4"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(picked.file("pipe.mp4")).constData(), 0600), 0);
    QFile junk(picked.file("junk.webm"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a video at all");
    junk.close();
    const struct {
        const char* file;
        QString error;
    } cases[] = {
        {"link.mp4", choose},
        {"clip.m4v", choose},
        {"empty.mp4", choose},
        {"folder.mp4", choose},
        // Refused at once: opened without waiting for a writer, and not a regular file.
        {"pipe.mp4", choose},
        {"missing.mp4", "Couldn’t read " + picked.file("missing.mp4") + ": No such file or directory."},
        {"junk.webm", "This file couldn’t be read as a WebM video."},
        {"small.mp4", "Video width and height must each be between 360 and 4,096 pixels."},
        {"long.mp4", "Choose a playable video of up to ten minutes."},
        {"largest.mp4", "This video couldn’t be opened. Try an H.264 MP4 or MOV file."},
        {"over.mp4", choose},
    };
    video("small.mp4", {.width = 320, .height = 240});
    video("long.mp4", {.frames = 602, .framesPerSecond = 1});
    // Sparse files at the size gate: 4 GiB passes it (and is then refused as no video), a byte more does not.
    for (const auto& [name, size] : {std::pair{"largest.mp4", media::largestVideo}, {"over.mp4", media::largestVideo + 1}}) {
        QFile sparse(picked.file(name));
        EXPECT_TRUE(sparse.open(QIODevice::WriteOnly) && sparse.resize(size)) << name;
    }
    for (const auto& c : cases)
        EXPECT_EQ(attachError(picked.file(c.file)), c.error) << c.file;
    EXPECT_EQ(localVideos(), 0);
    EXPECT_TRUE(stored().isEmpty());
}

// A file rewritten in place after the first look (same size, other bytes, a new modification time)
// is never stored under the facts read from its earlier bytes, even when it is rewritten before the
// copy starts.
TEST_F(VideoAttachments, AFileRewrittenAfterTheFirstLookIsRefused)
{
    const QString path = video("clip.mp4");
    const QByteArray before = [&] {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }();
    const media::VideoInspector rewriteAfterInspecting = [&](const QString& open, const QString& extension) {
        const media::VideoFacts facts = media::inspectAttachableVideo(open, extension);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray other = before;
        other[other.size() - 1] = char(other.back() ^ 0x5a);
        file.write(other);
        file.close();
        // A modification time that differs from the first one whatever the clock's grain.
        const struct timespec later[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0), 0);
        return facts;
    };
    EXPECT_EQ(errorOf([&] { test::await(media::attachVideo(*workspace, path, rewriteAfterInspecting, {})); }),
              "The video changed while it was being attached.");
    EXPECT_TRUE(stored().isEmpty()) << "neither a copy nor a temporary file is left";
    EXPECT_EQ(localVideos(), 0);
}

TEST_F(VideoAttachments, AStoredCopyAlteredOnDiskIsNeverTakenForTheVideo)
{
    const QString path = video("clip.mp4");
    const QString copy = attach(path).record["path"];
    QFile altered(copy);
    ASSERT_TRUE(altered.open(QIODevice::Append));
    altered.write("tail");
    altered.close();
    EXPECT_EQ(attachError(path), "An attached video file has changed.");
    EXPECT_EQ(localVideos(), 1);
    EXPECT_EQ(stored(), QStringList{QFileInfo(copy).fileName()}) << "the temporary copy is gone";
}

TEST_F(VideoAttachments, CancellingLeavesNoCopyAndNoRecord)
{
    // Mid-copy: the copy stops at the next block and its temporary file goes.
    const QString big = picked.file("big.mp4");
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(8 << 20));
    }
    const int fd = ::open(QFile::encodeName(big).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    CancellationToken token;
    qint64 lastSeen = 0;
    const QString error = errorOf([&] {
        media::storeVideo(fd, videos(), "mp4", 8 << 20, token, [&](qint64 copied) {
            lastSeen = copied;
            token.cancel();
        });
    });
    ::close(fd);
    EXPECT_EQ(error, "Attaching the video was cancelled.");
    EXPECT_EQ(lastSeen, 1 << 20);
    EXPECT_TRUE(stored().isEmpty());

    // Cancelled as the copy finishes: the attach ends without a copy or a record.
    media::VideoAttachOptions options;
    const QString path = video("clip.mp4");
    options.progress = [&](qint64, qint64) { options.token.cancel(); };
    EXPECT_EQ(attachError(path, options), "Attaching the video was cancelled.");
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(localVideos(), 0);
}

TEST_F(VideoAttachments, ACopyWhoseRecordCannotBeStoredIsRemoved)
{
    workspace->set("mcpEnabled", true);
    const QString path = video("clip.mp4");
    // Agent access is switched off while the agent's video is being copied.
    media::VideoAttachOptions options{.progress = [&](qint64, qint64) { workspace->set("mcpEnabled", false); },
                                      .fromAgent = true};
    EXPECT_EQ(attachError(path, options), "Turn on agent access in Quillmere Settings.");
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(localVideos(), 0);

    // A copy that a stored record already names stays.
    const QString copy = attach(path).record["path"];
    workspace->set("mcpEnabled", true);
    EXPECT_EQ(attachError(path, options), "Turn on agent access in Quillmere Settings.");
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_EQ(stored(), QStringList{QFileInfo(copy).fileName()});
    EXPECT_EQ(localVideos(), 1);
}

// On a workspace whose records stay on disk, a copy whose record cannot be stored stays while a
// record in the Trash names it and goes when none does; a draft that mentions the copy's name and a
// video record of that name in another folder do not claim it, and nothing reads every record.
TEST_F(VideoAttachments, OnAWorkspaceLeftOnDiskACopyStaysOnlyWhileARecordNamesIt)
{
    const QString unclaimed = video("a.mp4");
    const QString claimed = video("b.mp4", {.frames = 12});
    const QString unclaimedCopy = videos() + "/" + sha256(unclaimed) + ".mp4";
    const QString claimedCopy = videos() + "/" + sha256(claimed) + ".mp4";
    ASSERT_NE(unclaimedCopy, claimedCopy);
    draft("See " + QFileInfo(unclaimedCopy).fileName());
    put(RecordKind::localVideo, {{"path", picked.file(QFileInfo(unclaimedCopy).fileName())}});
    put(RecordKind::localVideo, {{"path", claimedCopy}, {"trashedAt", "2026-01-01T00:00:00.000Z"}});
    workspace->set("mcpEnabled", true);
    // The copies the read lists name.
    QSet<QString> named;
    for (const auto* list : {&workspace->records(), &workspace->trashedRecords()})
        for (const WorkspaceRecord& record : *list)
            if (record.kind == RecordKind::localVideo)
                named << record["path"];

    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    for (const QString& path : {unclaimed, claimed}) {
        // Agent access is switched off while the agent's video is being copied.
        media::VideoAttachOptions options{.progress = [&](qint64, qint64) { workspace->set("mcpEnabled", false); },
                                          .fromAgent = true};
        EXPECT_EQ(attachError(path, options), "Turn on agent access in Quillmere Settings.");
        workspace->set("mcpEnabled", true);
    }
    EXPECT_EQ(QFile::exists(unclaimedCopy), named.contains(unclaimedCopy));
    EXPECT_EQ(QFile::exists(claimedCopy), named.contains(claimedCopy));
    EXPECT_EQ(stored(), QStringList{QFileInfo(claimedCopy).fileName()});
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(VideoAttachments, ProgressCountsUpToTheWholeFile)
{
    const QString path = video("clip.mp4", {.frames = 40});
    QList<qint64> seen;
    qint64 total = 0;
    attach(path, {.progress = [&](qint64 copied, qint64 of) {
                      seen << copied;
                      total = of;
                  }});
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(total, QFileInfo(path).size());
    EXPECT_EQ(seen.last(), total);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}
