#include "scheduling/PostScheduling.h"

#include "model/ScheduleDate.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>

namespace quillmere::post_scheduling {

namespace {

QString destinationURN(const WorkspaceRecord& draft, const std::optional<QString>& personalURN)
{
    const QString urn =
        draft.fields.value(RecordField::linkedinDestination).toObject().value(QStringLiteral("urn")).toString();
    return urn.isEmpty() ? personalURN.value_or(QString()) : urn;
}

} // namespace

std::optional<WorkspaceRecord> occupyingPost(const QDateTime& slot, const WorkspaceRecord& draft,
                                             const QList<WorkspaceRecord>& records, const QTimeZone& zone,
                                             const std::optional<QString>& linkedInPersonalURN, bool customTime)
{
    const QString platform = draft[RecordField::platform];
    const std::optional<SocialPlatform> known = draft.platform();
    const bool xOrLinkedIn = known == SocialPlatform::x || known == SocialPlatform::linkedin;
    const QString format = customTime && xOrLinkedIn                                             ? QStringLiteral("yyyyMMddHHmm")
        : (known == SocialPlatform::x || known == SocialPlatform::tiktok) ? QStringLiteral("yyyyMMddHH")
                                                                                   : QStringLiteral("yyyyMMdd");
    const QString wanted = slot.toTimeZone(zone).toString(format);
    for (const WorkspaceRecord& other : records) {
        if (other.kind != RecordKind::draft || other.id() == draft.id()
            || other[RecordField::platform] != platform)
            continue;
        const std::optional<ScheduleStatus> status = other.scheduleState();
        if (!holdsASlot(status) && !isOnItsWayOut(status))
            continue;
        const QJsonObject schedule = other.schedule();
        QString when = schedule.value(RecordField::postedAt).toString();
        if (when.isEmpty())
            when = schedule.value(RecordField::slotAt).toString();
        const auto time = scheduleDate(when);
        if (!time || time->toTimeZone(zone).toString(format) != wanted)
            continue;
        if (known == SocialPlatform::linkedin
            && destinationURN(other, linkedInPersonalURN) != destinationURN(draft, linkedInPersonalURN))
            continue;
        return other;
    }
    return std::nullopt;
}

} // namespace quillmere::post_scheduling
