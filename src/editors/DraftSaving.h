#pragma once
// The draft studio's rules for storing its working copy, apart from the page: one attachment, a
// TikTok cover frame inside its video, hashtags for a new LinkedIn post, the store's normalising,
// and the "ready" schedule a draft gets when the writer asks to schedule it. A draft whose post
// may already be out ("posting", "posted", or "uncertain" when the outcome is unknown) is never
// made ready again from here, so it cannot be posted twice.

#include "workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::editors {

// Adds suggested hashtags to a new post's text for a platform; the identity when none apply.
using HashtagAppender = std::function<QString(const QString& text, const QString& platform)>;

// The draft's cover frame ("tiktokCoverTime", seconds) as whole milliseconds when it lies within the
// attached video's duration; none when unset. Anything else throws "Enter a cover frame in seconds
// within the attached TikTok video."
std::optional<qint64> tiktokCoverTimestamp(const WorkspaceRecord& draft);

// The record to store for a save of the working copy, and whether it counts as new writing.
struct DraftSavePlan {
    WorkspaceRecord record;
    bool newWriting = false;
};

// Steps before the store writes: refuses two attachments, a bad TikTok cover frame and a schedule
// for a post that may already be out; adds LinkedIn hashtags to new writing; normalises; writes the
// "ready" schedule (unless queued or due) when `toSchedule`. `stored` is the workspace's records.
DraftSavePlan planDraftSave(const WorkspaceRecord& working, const QList<WorkspaceRecord>& stored, bool toSchedule,
                            const QDateTime& now, const HashtagAppender& hashtags = {});
// The same, told whether the workspace already holds a record with the working copy's id.
DraftSavePlan planKnownDraftSave(const WorkspaceRecord& working, bool known, bool toSchedule, const QDateTime& now,
                                 const HashtagAppender& hashtags = {});

} // namespace quillmere::editors
