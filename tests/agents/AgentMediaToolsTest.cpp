// attach_video through the agent server's dispatcher over a real workspace and real video files:
// its argument and draft checks in order, the format, thumbnail and cover time it writes, the
// refusal of a draft changed while the video copied, and the publishing warning.
#include "AgentServerFixture.h"

#include "../editors/TestVideo.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTimer>

#include <sys/stat.h>

namespace quillmere::test {
namespace {

// Drafts go into the fixture's workspace and source files into a separate folder, then
// attach_video runs through the dispatcher with the draft's id and the file's path. A refused call
// is judged by its sentence and by what it left behind, a successful one by the fields of the
// draft read back afterwards. The number of files in the workspace's videos folder tells whether a
// copy was made, so the two folders must stay apart.
class AgentMediaTools : public AgentServerFixture {
protected:
    // The platform, format and content are inserted last and replace equal keys, so extra can add
    // fields such as schedule or image but cannot override these three.
    WorkspaceRecord post(const QString& platform, const QString& format, QJsonObject extra = {})
    {
        extra.insert(QStringLiteral("platform"), platform);
        extra.insert(QStringLiteral("format"), format);
        extra.insert(QStringLiteral("content"), QStringLiteral("Harbour at dawn"));
        return add(QStringLiteral("draft"), extra);
    }
    // The check is an EXPECT because an ASSERT returns without a value and does not compile in a
    // function that returns one. A failed write is reported and the path is still returned.
    QString video(const QString& name, const TestVideoSpec& spec = {})
    {
        const QString path = files.file(name);
        EXPECT_TRUE(writeTestVideo(path, spec));
        return path;
    }
    QString picture(const QString& name)
    {
        QImage image(64, 64, QImage::Format_RGB32);
        // An image made from a size starts with undefined pixels, so it is filled before it is
        // saved.
        image.fill(Qt::darkCyan);
        const QString path = files.file(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // For calls that must succeed: optional arguments go in extra, and the tool's own answer is
    // returned. What reached the draft is checked separately through stored().
    QJsonObject attach(const WorkspaceRecord& draft, const QString& path, QJsonObject extra = {})
    {
        extra.insert(QStringLiteral("draft_id"), draft.id());
        extra.insert(QStringLiteral("file_path"), path);
        return ok(QStringLiteral("attach_video"), extra);
    }
    // Reloads first, so that the check is not made on records held from before the call. An id
    // that is not found gives a default record instead of a test failure.
    WorkspaceRecord stored(const WorkspaceRecord& draft)
    {
        workspace->reload();
        for (const WorkspaceRecord& record : workspace->records())
            if (record.id() == draft.id())
                return record;
        return {};
    }
    // Hidden and system entries are listed too, so a dot-named leftover of an unfinished copy
    // would be counted. A videos folder that does not exist yet gives an empty list.
    QStringList storedVideos() const
    {
        return QDir(QDir(folder.path()).filePath(QStringLiteral("videos"))).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    // Kept apart from the workspace's folder, so that source videos are not mistaken for stored
    // copies.
    TempFolder files;
};

} // namespace

TEST_F(AgentMediaTools, AttachVideoChecksItsArgumentsInOrderBeforeCopying)
{
    const QString clip = video(QStringLiteral("clip.mp4"));
    // The same bytes under another extension, so the refusal of clip.mov on an X draft can only
    // come from its name.
    QFile::copy(clip, files.file(QStringLiteral("clip.mov")));
    // Opening a FIFO for reading normally blocks until a writer opens it, and nothing here ever
    // does. Its name ends in .mp4 to get it past the extension check.
    ASSERT_EQ(::mkfifo(QFile::encodeName(files.file(QStringLiteral("pipe.mp4"))).constData(), 0600), 0);
    const WorkspaceRecord x = post(QStringLiteral("x"), QStringLiteral("post"));
    const WorkspaceRecord tiktok = post(QStringLiteral("tiktok"), QStringLiteral("video"));
    const WorkspaceRecord reddit = post(QStringLiteral("reddit"), QStringLiteral("post"));
    // On a supported platform but already posted, so it is its status that makes it uneditable. It
    // shares its sentence with the Reddit draft.
    const WorkspaceRecord posted = post(QStringLiteral("x"), QStringLiteral("post"),
                                        {{QStringLiteral("schedule"), QJsonObject{{QStringLiteral("status"), QStringLiteral("posted")}}}});
    // Fills in a good draft and the good clip, so that a case spells out just the argument that is
    // wrong. A file_path given in extra is kept.
    const auto args = [&](const WorkspaceRecord& draft, QJsonObject extra) {
        extra.insert(QStringLiteral("draft_id"), draft.id());
        if (!extra.contains(QStringLiteral("file_path")))
            extra.insert(QStringLiteral("file_path"), clip);
        return extra;
    };
    // The cases share their drafts, which works because a refused call changes nothing. The
    // leading space and the tilde both make a path that does not begin with a slash. The cover
    // time is refused as -1, as the text "2" and on an X draft, and 13 is refused only against the
    // length of the one-second clip.
    const struct {
        QJsonObject arguments;
        QString sentence;
    } cases[] = {
        {{{QStringLiteral("draft_id"), QStringLiteral("nope")}, {QStringLiteral("file_path"), clip}}, QStringLiteral("No accessible draft has that ID.")},
        {args(reddit, {}), QStringLiteral("Choose an editable X, LinkedIn, Instagram, or TikTok draft.")},
        {args(posted, {}), QStringLiteral("Choose an editable X, LinkedIn, Instagram, or TikTok draft.")},
        {args(x, {{QStringLiteral("expected_updated_at"), QStringLiteral("2020-01-01T00:00:00.000Z")}}),
         QStringLiteral("This draft changed. Read its current revision before attaching a video.")},
        {args(x, {{QStringLiteral("file_path"), QString(QStringLiteral(" ") + clip)}}), QStringLiteral("Use an absolute local video path.")},
        {args(x, {{QStringLiteral("file_path"), QStringLiteral("~/clip.mp4")}}), QStringLiteral("Use an absolute local video path.")},
        {args(x, {{QStringLiteral("file_path"), files.file(QStringLiteral("clip.mov"))}}),
         QStringLiteral("X, LinkedIn, and Instagram drafts take an MP4 video.")},
        {args(x, {{QStringLiteral("tiktok_cover_time"), 1}}), QStringLiteral("Set tiktok_cover_time in seconds on a TikTok draft.")},
        {args(tiktok, {{QStringLiteral("tiktok_cover_time"), -1}}), QStringLiteral("Set tiktok_cover_time in seconds on a TikTok draft.")},
        {args(tiktok, {{QStringLiteral("tiktok_cover_time"), QStringLiteral("2")}}),
         QStringLiteral("Set tiktok_cover_time in seconds on a TikTok draft.")},
        {args(x, {{QStringLiteral("thumbnail_path"), picture(QStringLiteral("t.png"))}}),
         QStringLiteral("Use thumbnail_path with a LinkedIn or Instagram draft.")},
        {args(tiktok, {{QStringLiteral("tiktok_cover_time"), 13}}), QStringLiteral("Set tiktok_cover_time within the video's 1 seconds.")},
        // A FIFO named like a video is refused at once instead of hanging the server on its open.
        {args(x, {{QStringLiteral("file_path"), files.file(QStringLiteral("pipe.mp4"))}}),
         QStringLiteral("Choose a local MP4, MOV, or WebM video up to 4 GB.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(QStringLiteral("attach_video"), c.arguments), c.sentence) << c.sentence.toStdString();
    // None of the refusals may leave a file behind, not even those that had to look at the video
    // first.
    EXPECT_TRUE(storedVideos().isEmpty());
    for (const WorkspaceRecord& draft : {x, tiktok})
        EXPECT_FALSE(stored(draft).fields.contains(QStringLiteral("video")));
}

// A thumbnail path is opened without waiting and must be a regular file before a byte is read: a
// FIFO (or a link to one) is refused at once, never hanging the server on its open.
TEST_F(AgentMediaTools, AThumbnailThatIsNotARegularFileIsRefusedAtOnce)
{
    const QString clip = video(QStringLiteral("clip.mp4"));
    const QString pipe = files.file(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The link itself is not a FIFO, only its target is, so the kind of file has to be judged
    // after following the link.
    const QString link = files.file(QStringLiteral("link.png"));
    ASSERT_TRUE(QFile::link(pipe, link));
    // LinkedIn and Instagram both take a thumbnail, so these refusals concern the thumbnail's
    // value and not the platform.
    const WorkspaceRecord linkedin = post(QStringLiteral("linkedin"), QStringLiteral("post"));
    const WorkspaceRecord instagram = post(QStringLiteral("instagram"), QStringLiteral("image"));
    const QString invalidImage = QStringLiteral("Choose a valid local image of up to 30 MB.");

    // A thumbnail that is not a path at all, then one that is a FIFO: refused before the video is copied.
    EXPECT_EQ(refusal(QStringLiteral("attach_video"), {{QStringLiteral("draft_id"), linkedin.id()},
                                                       {QStringLiteral("file_path"), clip},
                                                       {QStringLiteral("thumbnail_path"), 5}}),
              QStringLiteral("Use an absolute local thumbnail image path."));
    for (const QString& path : {pipe, link})
        EXPECT_EQ(refusal(QStringLiteral("attach_video"), {{QStringLiteral("draft_id"), instagram.id()},
                                                           {QStringLiteral("file_path"), clip},
                                                           {QStringLiteral("thumbnail_path"), path}}),
                  invalidImage)
            << path.toStdString();
    // The clip is a good video, so an empty folder shows that the thumbnail is checked before any
    // copying starts.
    EXPECT_TRUE(storedVideos().isEmpty());
    EXPECT_FALSE(stored(instagram).fields.contains(QStringLiteral("video")));
}

TEST_F(AgentMediaTools, AttachVideoWritesTheVideoFormatThumbnailAndCoverTime)
{
    const QString clip = video(QStringLiteral("Harbour.mp4"));
    // The capital extension is deliberate: TikTok must accept .MOV as it does .mov.
    const QString movie = files.file(QStringLiteral("Harbour.MOV"));
    QFile::copy(clip, movie);

    // An Instagram photo draft becomes a Reel; its thumbnail is copied in, its image goes.
    const WorkspaceRecord instagram = post(QStringLiteral("instagram"), QStringLiteral("image"),
                                           {{QStringLiteral("image"), QJsonObject{{QStringLiteral("file"), QStringLiteral("old.png")}}}});
    // Passing the draft's own updatedAt shows that a matching revision lets the call through; the
    // stale date among the refusals is the other half of that rule.
    const QJsonObject reel = attach(instagram, clip, {{QStringLiteral("thumbnail_path"), picture(QStringLiteral("cover.png"))},
                                                      {QStringLiteral("expected_updated_at"), instagram[QStringLiteral("updatedAt")]}});
    const WorkspaceRecord reelDraft = stored(instagram);
    EXPECT_EQ(reelDraft[QStringLiteral("format")], QStringLiteral("video"));
    EXPECT_FALSE(reelDraft.fields.contains(QStringLiteral("image")));
    const QJsonObject attached = reelDraft.fields.value(QStringLiteral("video")).toObject();
    EXPECT_EQ(attached.value(QStringLiteral("name")), QStringLiteral("Harbour.mp4"));
    EXPECT_EQ(attached.value(QStringLiteral("width")), 480);
    // The draft holds only a file name, which is resolved against the images folder of the
    // workspace.
    const QString thumbnail = reelDraft.fields.value(QStringLiteral("videoThumbnail")).toObject().value(QStringLiteral("file")).toString();
    EXPECT_TRUE(QFile::exists(QDir(folder.path()).filePath(QStringLiteral("images/") + thumbnail)));
    EXPECT_EQ(reel.value(QStringLiteral("id")), instagram.id());

    // An X photo draft becomes a post; X keeps a thread a thread.
    const WorkspaceRecord xImage = post(QStringLiteral("x"), QStringLiteral("image"));
    attach(xImage, clip);
    EXPECT_EQ(stored(xImage)[QStringLiteral("format")], QStringLiteral("post"));
    const WorkspaceRecord thread = post(QStringLiteral("x"), QStringLiteral("thread"));
    attach(thread, clip);
    EXPECT_EQ(stored(thread)[QStringLiteral("format")], QStringLiteral("thread"));

    // TikTok takes a MOV; its cover time is stored as text, and a later video without one drops it.
    const WorkspaceRecord tiktok = post(QStringLiteral("tiktok"), QStringLiteral("photo"));
    // The clip's length is printed as 1 second in the refusal of 13, yet 1.25 is accepted here, so
    // that printed number is not the exact limit.
    attach(tiktok, movie, {{QStringLiteral("tiktok_cover_time"), 1.25}});
    EXPECT_EQ(stored(tiktok)[QStringLiteral("tiktokCoverTime")], QStringLiteral("1.25"));
    EXPECT_EQ(stored(tiktok)[QStringLiteral("format")], QStringLiteral("video"));
    // Zero is a real cover time, the first frame, and must be stored as "0" and not be taken for a
    // missing argument.
    attach(tiktok, movie, {{QStringLiteral("tiktok_cover_time"), 0}});
    EXPECT_EQ(stored(tiktok)[QStringLiteral("tiktokCoverTime")], QStringLiteral("0"));
    attach(tiktok, clip);
    EXPECT_FALSE(stored(tiktok).fields.contains(QStringLiteral("tiktokCoverTime")));

    // Equal bytes share a stored copy per extension.
    EXPECT_EQ(storedVideos().size(), 2);
}

// A video the platform would refuse at publishing time is still attached; the answer says why.
TEST_F(AgentMediaTools, AVideoTooLongForXIsAttachedWithAPublishWarning)
{
    const WorkspaceRecord x = post(QStringLiteral("x"), QStringLiteral("post"));
    // 143 frames at one frame a second run for 143 seconds, 3 more than the 140 that X allows,
    // while the file stays far below 512 MB.
    const QJsonObject answer = attach(x, video(QStringLiteral("long.mp4"), {.frames = 143, .framesPerSecond = 1}));
    EXPECT_EQ(answer.value(QStringLiteral("publishWarning")),
              QStringLiteral("Choose an X video up to 2 minutes 20 seconds and 512 MB."));
    EXPECT_TRUE(stored(x).fields.value(QStringLiteral("video")).isObject());

    const WorkspaceRecord fits = post(QStringLiteral("x"), QStringLiteral("post"));
    // When nothing stands in the way of publishing the key is left out altogether, so callers can
    // test for its presence.
    EXPECT_FALSE(attach(fits, video(QStringLiteral("short.mp4"))).contains(QStringLiteral("publishWarning")));
}

TEST_F(AgentMediaTools, ADraftEditedWhileItsVideoCopiesKeepsTheEdit)
{
    // A real video followed by zeros: long enough to copy that the writer's edit lands meanwhile.
    const QString large = video(QStringLiteral("large.mp4"));
    // Growing the file to 300 MiB pads it with zeros after the video data, which leaves the
    // beginning readable as a video.
    ASSERT_TRUE(QFile(large).resize(qint64(300) << 20));
    const WorkspaceRecord x = post(QStringLiteral("x"), QStringLiteral("post"));
    // A zero timer fires once the event loop runs, which first happens while refusal() waits for
    // the answer, so the edit falls inside the call. The lambda holds references to locals, which
    // is sound because they outlive that wait.
    QTimer::singleShot(0, workspace.get(), [&] {
        WorkspaceRecord edited = stored(x);
        edited.setText(QStringLiteral("content"), QStringLiteral("Edited in the window"));
        workspace->save(edited);
    });
    // No expected_updated_at is passed, so the tool has to notice the change by itself, by
    // comparing the draft after the copy with the one it started from.
    EXPECT_EQ(refusal(QStringLiteral("attach_video"), {{QStringLiteral("draft_id"), x.id()}, {QStringLiteral("file_path"), large}}),
              QStringLiteral("The draft changed while the video was attaching. Read it again and retry."));
    const WorkspaceRecord after = stored(x);
    EXPECT_EQ(after[QStringLiteral("content")], QStringLiteral("Edited in the window"));
    EXPECT_FALSE(after.fields.contains(QStringLiteral("video")));
    // A finished copy shows that the refusal came after the copying and not from one of the early
    // checks.
    EXPECT_EQ(storedVideos().size(), 1) << "the copy stays with its record";
}

} // namespace quillmere::test
