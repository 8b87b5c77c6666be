/*
 * Works out the record a save would store, without writing to the workspace. planDraftSave finds
 * out whether the id is already known and passes that to planKnownDraftSave, which runs its
 * refusals first and edits its own copy afterwards. A refusal is thrown as a WorkspaceError, so
 * the caller's working copy is untouched and nothing half-prepared comes back.
 */
#include "editors/DraftSaving.h"

#include "workspace/WorkspaceError.h"
#include "workspace/RecordKinds.h"

#include <QJsonObject>

#include <cmath>

namespace quillmere::editors {

namespace {

const QString coverFrameError = QStringLiteral("Enter a cover frame in seconds within the attached TikTok video.");

std::optional<double> number(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

} // namespace

std::optional<qint64> tiktokCoverTimestamp(const WorkspaceRecord& draft)
{
    const QJsonValue cover = draft.fields.value(RecordField::tiktokCoverTime);
    // Blank text counts as unset, like a missing or null field, so clearing the field is no error.
    if (cover.isUndefined() || cover.isNull() || (cover.isString() && cover.toString().trimmed().isEmpty()))
        return std::nullopt;
    const std::optional<double> seconds = number(cover);
    const std::optional<double> duration = number(draft.fields.value(RecordField::video).toObject().value(QStringLiteral("duration")));
    // Both ends of the range are allowed. A cover time without a readable duration is refused too,
    // since it cannot be checked against the video.
    if (!seconds || !duration || !std::isfinite(*seconds) || !std::isfinite(*duration) || *seconds < 0 || *seconds > *duration)
        throw WorkspaceError(coverFrameError);
    // Rounds to the nearest millisecond: 2.0006 seconds becomes 2001.
    return std::llround(*seconds * 1000);
}

DraftSavePlan planDraftSave(const WorkspaceRecord& working, const QList<WorkspaceRecord>& stored, bool toSchedule,
                            const QDateTime& now, const HashtagAppender& hashtags)
{
    const QString id = working.fields.value(RecordField::id).toString();
    const bool known = std::any_of(stored.cbegin(), stored.cend(), [&](const WorkspaceRecord& other) {
        return other.fields.value(RecordField::id).toString() == id;
    });
    return planKnownDraftSave(working, known, toSchedule, now, hashtags);
}

DraftSavePlan planKnownDraftSave(const WorkspaceRecord& working, bool known, bool toSchedule, const QDateTime& now,
                                 const HashtagAppender& hashtags)
{
    DraftSavePlan plan{working, false};
    WorkspaceRecord& record = plan.record;

    int attached = 0;
    for (DraftMediaKind kind : allDraftMediaKinds)
        attached += record.fields.value(rawValue(kind)).isObject() ? 1 : 0;
    if (attached > 1)
        throw WorkspaceError(QStringLiteral("Choose one attachment to keep before saving."));

    const std::optional<ScheduleStatus> status = record.scheduleState();
    if (toSchedule && mayAlreadyBeOut(status))
        throw WorkspaceError(status == ScheduleStatus::uncertain
                                 ? QStringLiteral("This post may already be published. Check the platform before scheduling it again.")
                                 : QStringLiteral("This post is already publishing or published. Create a new draft to revise it."));

    const QString bodyKey = record.bodyKey();
    const QString text = record[bodyKey];
    // Settled before the hashtags are added, so tags alone cannot turn an empty draft into new
    // writing.
    plan.newWriting = !text.trimmed().isEmpty() && !known;

    const QString platform = record[RecordField::platform];
    // Called only for its throw; the milliseconds are not needed here. Other platforms and formats
    // skip the check, so a leftover cover time does not block their save.
    if (record.platform() == SocialPlatform::tiktok && record.postFormat() == PostFormat::video)
        tiktokCoverTimestamp(record);

    // A draft already in the workspace is not new writing, so a later save does not append
    // hashtags again.
    if (record.platform() == SocialPlatform::linkedin && plan.newWriting && hashtags)
        record.setText(RecordField::content, hashtags(text, platform));

    record.prepareDraftForSave();

    // The insert replaces the whole schedule object, so nothing of an earlier schedule survives in
    // it. A draft that holds a slot is skipped and keeps that slot.
    if (toSchedule && !holdsASlot(status)) {
        record.fields.insert(RecordField::schedule, QJsonObject{{RecordField::status, rawValue(ScheduleStatus::ready)},
                                                                     {RecordField::pickedAt, workspaceTimestamp(now)},
                                                                     {RecordField::slotAt, QString()}});
    }
    return plan;
}

} // namespace quillmere::editors
