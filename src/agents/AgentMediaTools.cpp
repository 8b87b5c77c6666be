// The media tool attach_video: a local video onto an editable X, LinkedIn, Instagram or TikTok
// draft, with an optional thumbnail for LinkedIn and Instagram and an optional TikTok cover time.
// The arguments and the draft are checked first; the video is then checked, inspected and copied
// into the workspace outside any transaction (a large file takes a while), and the draft is written
// in a short agent transaction of its own, only if nobody changed it meanwhile.
#include "agents/AgentToolRegistry.h"

#include "media/VideoAttachments.h"
#include "media/WorkspaceMedia.h"
#include "publishing/PostVideo.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace quillmere::agents {
namespace {

// An absolute local path as given: a string that starts with "/" and holds no NUL; not trimmed.
QString localFile(const AgentCall& call, const QString& key, const QString& label)
{
    const QJsonValue value = call.arguments.value(key);
    if (!value.isString() || !value.toString().startsWith(QLatin1Char('/')) || value.toString().contains(QChar(0)))
        throw WorkspaceError(QStringLiteral("Use an absolute local ") + label + QStringLiteral(" path."));
    return value.toString();
}

// Seconds as text: "." for the decimal point, no grouping, at most three decimals, no trailing zeros.
QString coverTimeText(double seconds)
{
    QString text = QString::number(seconds, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QCoro::Task<QJsonObject> attachVideo(AgentCall& call)
{
    Workspace& workspace = call.workspace;
    const WorkspaceRecord draft =
        call.content(QStringLiteral("draft_id"), {QString(RecordKind::draft)}, QStringLiteral("No accessible draft has that ID."));
    const std::optional<SocialPlatform> platform = draft.platform();
    const std::optional<ScheduleStatus> status = draft.scheduleState();
    const bool videoPlatform = platform == SocialPlatform::x || platform == SocialPlatform::linkedin
        || platform == SocialPlatform::instagram || platform == SocialPlatform::tiktok;
    if (!videoPlatform || status == ScheduleStatus::posting || status == ScheduleStatus::posted
        || status == ScheduleStatus::uncertain)
        refuse("Choose an editable X, LinkedIn, Instagram, or TikTok draft.");
    const QJsonValue expected = call.arguments.value(QStringLiteral("expected_updated_at"));
    if (expected.isString() && !expected.toString().isEmpty() && expected.toString() != draft[RecordField::updatedAt])
        refuse("This draft changed. Read its current revision before attaching a video.");
    const QString file = localFile(call, QStringLiteral("file_path"), QStringLiteral("video"));
    const bool tiktok = platform == SocialPlatform::tiktok;
    if (!tiktok && QFileInfo(file).suffix().toLower() != QLatin1String("mp4"))
        refuse("X, LinkedIn, and Instagram drafts take an MP4 video.");

    std::optional<double> coverTime;
    if (call.arguments.contains(QStringLiteral("tiktok_cover_time"))) {
        const QJsonValue value = call.arguments.value(QStringLiteral("tiktok_cover_time"));
        if (!tiktok || !value.isDouble() || !std::isfinite(value.toDouble()) || value.toDouble() < 0)
            refuse("Set tiktok_cover_time in seconds on a TikTok draft.");
        coverTime = value.toDouble();
    }
    std::optional<media::CheckedImage> thumbnail;
    if (call.arguments.contains(QStringLiteral("thumbnail_path"))) {
        if (platform != SocialPlatform::linkedin && platform != SocialPlatform::instagram)
            refuse("Use thumbnail_path with a LinkedIn or Instagram draft.");
        // Opened without following a link and without waiting, checked as a regular picture of a
        // bounded size and decoded, before the video is copied.
        thumbnail = media::readImage(workspace, localFile(call, QStringLiteral("thumbnail_path"), QStringLiteral("thumbnail image")));
    }

    // The video file itself is opened without following a link and without waiting, and must be a
    // regular file before it is inspected or read (a FIFO or a device is refused at once); the
    // cover time is checked against the length the inspection reads, before anything is copied.
    const media::VideoInspector inspect = [coverTime](const QString& openFile, const QString& extension) {
        const media::VideoFacts facts = media::inspectAttachableVideo(openFile, extension);
        if (coverTime && !(*coverTime < facts.duration))
            throw WorkspaceError(QStringLiteral("Set tiktok_cover_time within the video's %1 seconds.")
                                     .arg(qint64(std::floor(facts.duration))));
        return facts;
    };
    media::VideoAttachOptions options;
    options.fromAgent = true;
    QCoro::Task<media::AttachedVideo> attaching = media::attachVideo(workspace, file, inspect, std::move(options));
    const media::AttachedVideo attached = co_await std::move(attaching);

    QString thumbnailFile;
    WorkspaceRecord stored;
    try {
        stored = workspace.updateFromAgent([&] {
            std::optional<WorkspaceRecord> current = listedRecordOf(workspace, RecordKind::draft, draft.id());
            if (!current || (*current)[RecordField::updatedAt] != draft[RecordField::updatedAt])
                refuse("The draft changed while the video was attaching. Read it again and retry.");
            media::putVideo(*current, attached.video);
            if (thumbnail) {
                const QJsonObject image = media::storeImage(workspace, *thumbnail);
                thumbnailFile = image.value(QStringLiteral("file")).toString();
                current->fields.insert(RecordField::videoThumbnail, image);
            }
            if (coverTime)
                current->setText(RecordField::tiktokCoverTime, coverTimeText(*coverTime));
            return workspace.save(*current);
        });
    } catch (...) {
        // The thumbnail's copy belongs to no draft once the write is refused; the video stays.
        if (!thumbnailFile.isEmpty() && workspace.directory())
            QFile::remove(QDir(*workspace.directory()).filePath(QStringLiteral("images/") + thumbnailFile));
        throw;
    }

    QJsonObject answer = call.view(stored);
    try {
        PostVideo::forDraft(stored, workspace, media::videosFolder(workspace));
    } catch (const WorkspaceError& warning) {
        answer.insert(QStringLiteral("publishWarning"), warning.errorDescription());
    }
    co_return answer;
}

} // namespace

QList<AgentToolEntry> mediaTools()
{
    return {
        {.name = QStringLiteral("attach_video"),
         .summary = QStringLiteral("Copy a local MP4, MOV, or WebM into the workspace and attach it to an editable X, LinkedIn, Instagram, or TikTok draft. X, LinkedIn, and Instagram take MP4. Use the absolute local path. Optional tiktok_cover_time sets a TikTok draft's cover frame in seconds. Optional thumbnail_path attaches a PNG, JPEG, or WebP as the LinkedIn video thumbnail or Instagram Reel cover. Saves without scheduling or publishing. Returns publishWarning when the platform would refuse the video at publishing time, for example a video longer than X's 2 minute 20 second limit."),
         .fields = {{QStringLiteral("draft_id"), QStringLiteral("string")}, {QStringLiteral("file_path"), QStringLiteral("string")}, {QStringLiteral("expected_updated_at"), QStringLiteral("string")}, {QStringLiteral("tiktok_cover_time"), QStringLiteral("number")}, {QStringLiteral("thumbnail_path"), QStringLiteral("string")}},
         .required = {QStringLiteral("draft_id"), QStringLiteral("file_path")},
         .hints = {.readOnly = false},
         .handler = AgentToolRunAsync(attachVideo),
         .opensItsOwnTransaction = true},
    };
}

} // namespace quillmere::agents
