#pragma once
// The draft studio's media section apart from its widgets: which kind the section works on, which
// of its notices and rows show, whether the post format leaves an attachment unpublished, the
// per-platform wording and file types, and the edits it makes (keep one of two attachments, remove
// one, a video's own cover image). Every edit lands in the page's working copy and marks it dirty.
// Beside them, the inline post editor's video attach, which stores the post at once.

#include "media/VideoAttachments.h"
#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::editors {

class DraftStudioState;

// The writer's pick, else the one attached kind, else none.
std::optional<DraftMediaKind> selectedMediaKind(const DraftStudioState& state);

// What the section shows, top to bottom after the heading and the picker.
struct DraftMediaLayout {
    bool twoAttachmentsNotice = false;
    bool keepButton = false;
    bool replacementNotice = false;
    bool imageBlock = false;
    bool imageRow = false;
    bool videoRow = false;
    bool coverFrameField = false;
    bool operator==(const DraftMediaLayout&) const = default;
};
DraftMediaLayout mediaLayout(const DraftStudioState& state);

// "Adding a video replaces the attached image." and the reverse.
QString replacementNotice(DraftMediaKind selected, DraftMediaKind attached);
// The post format will not publish the attachment of this kind.
bool previewOnly(const WorkspaceRecord& draft, DraftMediaKind kind);
// "Reel cover", "video thumbnail" or "preview thumbnail"; none on X, which takes no cover.
std::optional<QString> coverNoun(const QString& platform);
// File name patterns the video chooser offers: MP4 alone where the platform posts video natively.
QStringList videoFilePatterns(const QString& platform);
QStringList imageFilePatterns();

// Copies the chosen video into the workspace (checked, inspected, hashed while copied) and makes
// it the working copy's video; a page left or an attach cancelled meanwhile changes no draft.
// Throws the attach's one-sentence refusal.
QCoro::Task<void> attachVideoFile(DraftStudioState& state, QString path, media::VideoAttachOptions options);
// Copies the chosen video into the workspace, then, in one transaction, makes it the stored post's
// video, checks the post as it would be posted and stores it; `post` is the version the attach
// started from. Returns the stored post. Throws the attach's or the check's one sentence, or "The
// post changed while attaching the video. Reopen the post and try again." when another write
// reached the post meanwhile; the post is then as it was, while the copied video and its record stay.
QCoro::Task<WorkspaceRecord> attachVideoToPost(Workspace& workspace, WorkspaceRecord post, QString path,
                                               media::VideoAttachOptions options);

void keepAttachment(DraftStudioState& state, DraftMediaKind kind);
// Removing a video also drops its cover image and TikTok cover time; the files stay.
void removeAttachment(DraftStudioState& state, DraftMediaKind kind);
void setVideoThumbnail(DraftStudioState& state, const QJsonObject& image);
void useVideoFrame(DraftStudioState& state);

} // namespace quillmere::editors
