#include "publishing/FileDigest.h"
#include "publishing/PostVideo.h"
#include "support/WorkspaceFixture.h"
#include "media/WorkspaceMedia.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

using namespace quillmere;
using quillmere::test::errorOf;

namespace {

class PostVideos : public test::WorkspaceFixture {
protected:
    QString writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    WorkspaceRecord video(const QString& path, const QJsonObject& extra = {})
    {
        QJsonObject fields{{"name", "Clip.mp4"}, {"path", path}, {"size", 4},
                           {"hash", QString(64, QLatin1Char('a'))}, {"type", "video/mp4"}, {"duration", 30}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            fields.insert(it.key(), it.value());
        return put("local-video", fields);
    }
    WorkspaceRecord draftWith(const WorkspaceRecord& attached, const QString& platform = "x")
    {
        return put("draft", {{"title", "Clip"}, {"content", "Watch"}, {"platform", platform},
                             {"video", QJsonObject{{"id", attached.id()}}}},
                   projectID);
    }
    QString check(const WorkspaceRecord& draft)
    {
        return errorOf([&] { PostVideo::forDraft(draft, workspace->records(), media::videosFolder(*workspace)); });
    }
    QString videos() const { return media::videosFolder(*workspace); }
};

} // namespace

TEST_F(PostVideos, OnlyARegularFileInsideTheVideosFolderCounts)
{
    const QString missing = "The attached video is missing or has changed. Attach it again before publishing.";
    const QString inside = writeFile(videos() + "/clip.mp4", "abcd");
    const WorkspaceRecord good = draftWith(video(inside));
    const auto checked = PostVideo::forDraft(good, workspace->records(), videos());
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->size, 4);
    EXPECT_EQ(media::videoURL(*workspace, good), checked->path);

    // A record pointed at a file elsewhere (by a restore, an import or an agent) is treated as missing.
    const QString outside = writeFile(folder.file("elsewhere/clip.mp4"), "abcd");
    const WorkspaceRecord moved = draftWith(video(outside));
    EXPECT_EQ(check(moved), missing);
    EXPECT_FALSE(media::videoURL(*workspace, moved));
    const WorkspaceRecord escaping = draftWith(video(videos() + "/../elsewhere/clip.mp4"));
    EXPECT_EQ(check(escaping), missing);
    EXPECT_FALSE(media::videoURL(*workspace, escaping));

    // A link inside the folder that leads out of it is refused too.
    ASSERT_TRUE(QFile::link(outside, videos() + "/link.mp4"));
    const WorkspaceRecord linked = draftWith(video(videos() + "/link.mp4"));
    EXPECT_EQ(check(linked), missing);
    EXPECT_FALSE(media::videoURL(*workspace, linked));
}

TEST_F(PostVideos, TheRecordMustStillDescribeAnMp4WithinThePlatformLimits)
{
    const QString file = writeFile(videos() + "/clip.mp4", "abcd");
    const QString missing = "The attached video is missing or has changed. Attach it again before publishing.";
    EXPECT_EQ(check(draftWith(video(file, {{"size", 5}}))), missing);
    EXPECT_EQ(check(draftWith(video(file, {{"hash", "ABC"}}))), missing);
    EXPECT_EQ(check(draftWith(video(file, {{"type", "video/quicktime"}}))), "Attach an H.264 MP4.");
    EXPECT_EQ(check(draftWith(video(file, {{"duration", 141}}))),
              "Choose an X video up to 2 minutes 20 seconds and 512 MB.");
    EXPECT_EQ(check(draftWith(video(file, {{"duration", 2}}), "instagram")),
              "Choose an Instagram Reel from 3 seconds to 10 minutes and up to 1 GB.");
    EXPECT_EQ(check(draftWith(video(file, {{"duration", 900}}), "linkedin")), "");
    EXPECT_EQ(check(put("draft", {{"title", "T"}, {"content", "c"}, {"format", "video"}}, projectID)),
              "Attach the video file before scheduling or publishing this post.");
    EXPECT_EQ(check(draftWith(video(file), "reddit")), "");
}

TEST(FileDigest, HashesWithinTheLimitAndRefusesLargerFiles)
{
    test::TempFolder folder;
    QFile file(folder.file("data"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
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
