#include "editors/DraftMediaRules.h"

#include "base/Error.h"
#include "editors/DraftGeneration.h"
#include "editors/DraftStudioState.h"
#include "platform/video/VideoProbe.h"
#include "publishing/PostVideo.h"
#include "workspace/WorkspaceError.h"
#include "workspace/RecordKinds.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace quillmere::editors {

std::optional<DraftMediaKind> selectedMediaKind(const DraftStudioState& state)
{
    if (state.mediaChoice)
        return state.mediaChoice;
    const QList<DraftMediaKind> attached = state.attachedKinds();
    if (attached.size() == 1)
        return attached.first();
    return std::nullopt;
}

DraftMediaLayout mediaLayout(const DraftStudioState& state)
{
    const QList<DraftMediaKind> attached = state.attachedKinds();
    const std::optional<DraftMediaKind> selected = selectedMediaKind(state);
    const bool hasImage = attached.contains(DraftMediaKind::image);
    const bool hasVideo = attached.contains(DraftMediaKind::video);
    DraftMediaLayout layout;
    layout.twoAttachmentsNotice = attached.size() == 2;
    layout.keepButton = layout.twoAttachmentsNotice && selected.has_value();
    layout.replacementNotice = attached.size() == 1 && selected && *selected != attached.first();
    layout.imageBlock = selected == DraftMediaKind::image && state.showsImageGeneration;
    layout.imageRow = hasImage && (attached.size() == 1 || selected == DraftMediaKind::image);
    layout.videoRow = hasVideo && (attached.size() == 1 || selected == DraftMediaKind::video);
    layout.coverFrameField = layout.videoRow && state.draft().platform() == SocialPlatform::tiktok;
    return layout;
}

QString replacementNotice(DraftMediaKind selected, DraftMediaKind attached)
{
    return QStringLiteral("Adding ") + (selected == DraftMediaKind::image ? QStringLiteral("an image") : QStringLiteral("a video"))
        + QStringLiteral(" replaces the attached ") + rawValue(attached) + QLatin1Char('.');
}

bool previewOnly(const WorkspaceRecord& draft, DraftMediaKind kind)
{
    const std::optional<PostFormat> format = draft.postFormat();
    if (kind == DraftMediaKind::image)
        return format != PostFormat::image && format != PostFormat::reply;
    return format != PostFormat::video && !needsNativePostVideo(draft);
}

std::optional<QString> coverNoun(const QString& platform)
{
    const std::optional<SocialPlatform> known = fromRaw<SocialPlatform>(platform);
    if (known == SocialPlatform::x)
        return std::nullopt;
    if (known == SocialPlatform::instagram)
        return QStringLiteral("Reel cover");
    if (known == SocialPlatform::linkedin)
        return QStringLiteral("video thumbnail");
    return QStringLiteral("preview thumbnail");
}

QStringList videoFilePatterns(const QString& platform)
{
    if (uploadsMP4Video(fromRaw<SocialPlatform>(platform)))
        return {QStringLiteral("*.mp4")};
    return {QStringLiteral("*.mp4"), QStringLiteral("*.mov"), QStringLiteral("*.webm")};
}

QStringList imageFilePatterns()
{
    return {QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.webp")};
}

namespace {

// What a chosen video fails first, as the writer reads it; none when it passes every check.
std::optional<QString> videoRefusal(const QString& path)
{
    const QFileInfo file(path);
    const QString extension = file.suffix().toLower();
    const bool known = extension == QLatin1String("mp4") || extension == QLatin1String("mov") || extension == QLatin1String("webm");
    if (!known || !file.isFile() || file.isSymLink() || file.size() < 1 || file.size() > 4294967296LL)
        return QStringLiteral("Choose a local MP4, MOV, or WebM video up to 4 GB.");
    video::VideoMetadata metadata;
    try {
        metadata = video::probeVideo(path);
    } catch (const std::exception& error) {
        return errorDescription(error);
    }
    if (!metadata.duration || *metadata.duration > 600)
        return QStringLiteral("Choose a playable video of up to ten minutes.");
    if (metadata.width < 360 || metadata.width > 4096 || metadata.height < 360 || metadata.height > 4096)
        return QStringLiteral("Video width and height must each be between 360 and 4,096 pixels.");
    return std::nullopt;
}

} // namespace

void attachVideoFile(DraftStudioState& state, const QString& path)
{
    QPointer<DraftStudioState> page(&state);
    state.runGeneration(QStringLiteral("Checking video…"), [page, path](CancellationToken token) -> QCoro::Task<void> {
        // Reading a large container can take a moment, so the checks run off the main thread and
        // hand back a sentence: an exception does not cross the thread pool intact.
        const std::optional<QString> refusal = co_await QtConcurrent::run(videoRefusal, path);
        if (!page || token.isCancelled())
            co_return;
        throw WorkspaceError(refusal.value_or(videoAttachingUnavailable));
    });
}

void keepAttachment(DraftStudioState& state, DraftMediaKind kind)
{
    const QJsonValue media = state.draft().fields.value(rawValue(kind));
    if (media.isObject())
        state.setAttachment(media.toObject(), kind);
}

void removeAttachment(DraftStudioState& state, DraftMediaKind kind)
{
    WorkspaceRecord next = state.draft();
    next.fields.remove(rawValue(kind));
    if (kind == DraftMediaKind::video) {
        next.fields.remove(RecordField::videoThumbnail);
        next.fields.remove(RecordField::tiktokCoverTime);
    }
    editDraft(state, next);
}

void setVideoThumbnail(DraftStudioState& state, const QJsonObject& image)
{
    WorkspaceRecord next = state.draft();
    next.fields.insert(RecordField::videoThumbnail, image);
    editDraft(state, next);
}

void useVideoFrame(DraftStudioState& state)
{
    WorkspaceRecord next = state.draft();
    next.fields.remove(RecordField::videoThumbnail);
    editDraft(state, next);
}

} // namespace quillmere::editors
