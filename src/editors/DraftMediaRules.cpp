/*
 * Decides what the draft studio's media section shows and carries out its edits. selectedMediaKind
 * feeds mediaLayout, which turns the draft into a set of flags without changing anything. Small
 * edits copy the working record, change its fields and hand the copy to editDraft, while a new or
 * kept attachment goes through DraftStudioState::setAttachment, which may also adjust the post
 * format. The two video attaches are coroutines that share the MP4 refusal and media::attachVideo;
 * after the copy, one updates an open page and the other writes a stored post in a transaction.
 */
#include "editors/DraftMediaRules.h"

#include "base/Error.h"
#include "editors/DraftGeneration.h"
#include "editors/DraftStudioState.h"
#include "media/VideoAttachments.h"
#include "media/WorkspaceMedia.h"
#include "publishing/PostVideo.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"
#include "workspace/RecordKinds.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QPointer>

namespace quillmere::editors {

std::optional<DraftMediaKind> selectedMediaKind(const DraftStudioState& state)
{
    // An explicit pick wins even when nothing of that kind is attached, which is how mediaLayout
    // can see a pick that differs from the attachment.
    if (state.mediaChoice)
        return state.mediaChoice;
    const QList<DraftMediaKind> attached = state.attachedKinds();
    if (attached.size() == 1)
        return attached.first();
    // Nothing attached, or two kinds with no pick: the caller gets no kind and must not assume
    // one.
    return std::nullopt;
}

DraftMediaLayout mediaLayout(const DraftStudioState& state)
{
    const QList<DraftMediaKind> attached = state.attachedKinds();
    const std::optional<DraftMediaKind> selected = selectedMediaKind(state);
    const bool hasImage = attached.contains(DraftMediaKind::image);
    const bool hasVideo = attached.contains(DraftMediaKind::video);
    // With only an image attached and video picked, replacementNotice and imageRow are true while
    // videoRow stays false. With both attached and no pick, the notice shows, but keepButton and
    // both rows stay hidden until the writer chooses.
    DraftMediaLayout layout;
    layout.twoAttachmentsNotice = attached.size() == 2;
    layout.keepButton = layout.twoAttachmentsNotice && selected.has_value();
    layout.replacementNotice = attached.size() == 1 && selected && *selected != attached.first();
    layout.imageBlock = selected == DraftMediaKind::image && state.showsImageGeneration;
    layout.imageRow = hasImage && (attached.size() == 1 || selected == DraftMediaKind::image);
    layout.videoRow = hasVideo && (attached.size() == 1 || selected == DraftMediaKind::video);
    // Tied to videoRow, so a TikTok draft whose video row is hidden shows no cover frame field
    // either.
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
    // A draft without a format matches none of these, so its image counts as preview only, while
    // its video still depends on needsNativePostVideo.
    const std::optional<PostFormat> format = draft.postFormat();
    if (kind == DraftMediaKind::image)
        return format != PostFormat::image && format != PostFormat::reply;
    return format != PostFormat::video && !needsNativePostVideo(draft);
}

std::optional<QString> coverNoun(const QString& platform)
{
    // An unrecognised platform gives no value, which equals none of the cases below and falls
    // through to the general wording.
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

// A platform that takes only MP4 refuses a MOV or WebM video before it is copied in: the
// dialog offers MP4 alone, but a name typed into it is taken as it is. Any other file gets
// the attach's own sentence.
void refuseOtherThanMP4(const WorkspaceRecord& draft, const QString& path)
{
    // suffix() is what follows the last dot, so "clip.final.MOV" yields "mov" and is refused where
    // only MP4 is taken.
    const QString extension = QFileInfo(path).suffix().toLower();
    if (uploadsMP4Video(draft.platform()) && (extension == QStringLiteral("mov") || extension == QStringLiteral("webm")))
        throw WorkspaceError(QStringLiteral("Attach an H.264 MP4."));
}

} // namespace

QCoro::Task<void> attachVideoFile(DraftStudioState& state, QString path, media::VideoAttachOptions options)
{
    // The page may be destroyed while the copy runs, so the code after the co_await uses this
    // guarded pointer instead of the reference.
    QPointer<DraftStudioState> page(&state);
    refuseOtherThanMP4(state.draft(), path);
    // Taken before options is moved away, to be asked again once the copy is done.
    const CancellationToken token = options.token;
    const media::VideoInspector inspect = media::inspectAttachableVideo;
    QCoro::Task<media::AttachedVideo> attaching = media::attachVideo(state.workspace(), path, inspect, std::move(options));
    const media::AttachedVideo attached = co_await std::move(attaching);
    // The copy is stored either way; a page that was left or a cancelled attach changes no draft.
    if (!page || token.isCancelled())
        co_return;
    page->setAttachment(attached.video, DraftMediaKind::video);
}

QCoro::Task<WorkspaceRecord> attachVideoToPost(Workspace& workspace, WorkspaceRecord post, QString path,
                                               media::VideoAttachOptions options)
{
    refuseOtherThanMP4(post, path);
    const media::VideoInspector inspect = media::inspectAttachableVideo;
    QCoro::Task<media::AttachedVideo> attaching = media::attachVideo(workspace, path, inspect, std::move(options));
    const media::AttachedVideo attached = co_await std::move(attaching);
    // The post is read again inside the transaction, because another write may have landed during
    // the co_await; post only supplies the id, kind and updatedAt to compare with.
    WorkspaceRecord stored = workspace.withChanges([&] {
        std::optional<WorkspaceRecord> current = workspace.listedRecord(post.id());
        if (current && current->kind != post.kind)
            current.reset();
        // A post trashed or deleted meanwhile counts as changed: storing it would bring it back.
        if (!current || (*current)[RecordField::updatedAt] != post[RecordField::updatedAt])
            throw WorkspaceError(QStringLiteral("The post changed while attaching the video. Reopen the post and try again."));
        media::putVideo(*current, attached.video);
        // The result is dropped: the call is here for its check, and a throw keeps the post from
        // being saved.
        PostVideo::forDraft(*current, workspace, media::videosFolder(workspace));
        return workspace.save(*current);
    });
    co_return stored;
}

void keepAttachment(DraftStudioState& state, DraftMediaKind kind)
{
    // Sets the attached object once more through setAttachment, so keeping follows the same steps
    // as attaching. A kind that is not attached is ignored.
    const QJsonValue media = state.draft().fields.value(rawValue(kind));
    if (media.isObject())
        state.setAttachment(media.toObject(), kind);
}

void removeAttachment(DraftStudioState& state, DraftMediaKind kind)
{
    WorkspaceRecord next = state.draft();
    next.fields.remove(rawValue(kind));
    // Both fields describe the removed video and would otherwise linger for the next one.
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
    // Undoes setVideoThumbnail; the TikTok cover time is left as it is.
    WorkspaceRecord next = state.draft();
    next.fields.remove(RecordField::videoThumbnail);
    editDraft(state, next);
}

} // namespace quillmere::editors
