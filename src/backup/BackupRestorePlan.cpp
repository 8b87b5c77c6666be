// The restore plan and the restored records: which backup records a restore skips to keep the local
// publishing history, which local records they replace, and each record made safe to restore.
#include "backup/WorkspaceBackup.h"

#include "model/PublicationStatus.h"
#include "model/ScheduleStatus.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceError.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>

namespace quillmere {

namespace {

// A receipt status that counts as publishing history: running, out, possibly out, or partly out.
bool isPublishingHistory(std::optional<PublicationStatus> status)
{
    // The optional goes to blocksANewAttempt as it is. A partial receipt is tested separately, so
    // it counts as history whatever that function says of it.
    return blocksANewAttempt(status) || status == PublicationStatus::partial;
}

// Sets `target` to the existing value of `kept`, else to the value of `from`; removes it when neither exists.
void remember(QJsonObject& object, const QString& target, const QString& from)
{
    // A value already under `target` wins, so a record restored a second time keeps what the first
    // restore put aside.
    if (object.contains(target))
        return;
    if (object.contains(from))
        object.insert(target, object.value(from));
}

} // namespace

// Compares each backup record with the local one of the same ID. A backup record without a local
// namesake appears in neither keptIDs nor replaced. One whose namesake has another kind throws, so
// the caller gets no partial plan.
WorkspaceBackup::RestorePlan WorkspaceBackup::restorePlan(const QList<WorkspaceRecord>& local) const
{
    // Holds pointers into `local`, which stays unchanged during the call. The plan itself takes
    // only copied IDs and times.
    QHash<QString, const WorkspaceRecord*> byID;
    byID.reserve(local.size());
    // Every record a receipt with publishing history names (drafts, X articles, any kind).
    QSet<QString> published;
    // This pass must finish before the next loop starts, because a receipt may come after the
    // draft it names in the list.
    for (const WorkspaceRecord& record : local) {
        byID.insert(record.id(), &record);
        if (record.kind == RecordKind::publication && isPublishingHistory(record.publicationStatus()))
            published.insert(record[RecordField::draftId]);
    }
    RestorePlan plan;
    for (const WorkspaceRecord& record : records) {
        const WorkspaceRecord* const namesake = byID.value(record.id());
        if (!namesake)
            continue;
        if (namesake->kind != record.kind)
            throw WorkspaceError(QStringLiteral("A backup ID conflicts with a different type of local record."));
        bool kept = false;
        // A local receipt gives way only when it is not published, the backup's is, and both name
        // the same draft. For example, a local "uncertain" yields to a backup "published", but a
        // local "published" is kept.
        if (record.kind == RecordKind::publication)
            kept = namesake->publicationStatus() == PublicationStatus::published
                || record.publicationStatus() != PublicationStatus::published
                || record[RecordField::draftId] != (*namesake)[RecordField::draftId];
        else if (record.kind == RecordKind::newsletter)
            kept = !(*namesake)[QStringLiteral("remoteId")].isEmpty() || published.contains(record.id());
        else if (record.kind == RecordKind::draft)
            kept = isOnItsWayOut(namesake->scheduleState()) || published.contains(record.id());
        else
            kept = published.contains(record.id());
        if (kept)
            plan.keptIDs.insert(record.id());
        else
            plan.replaced.insert(record.id(), (*namesake)[RecordField::updatedAt]);
    }
    return plan;
}

// Works on its own copy of the record and returns it, so the caller's record stays as it was.
WorkspaceRecord WorkspaceBackup::restored(WorkspaceRecord record)
{
    if (record.kind == RecordKind::draft) {
        const std::optional<ScheduleStatus> status = record.scheduleState();
        if (status == ScheduleStatus::queued || status == ScheduleStatus::posting || status == ScheduleStatus::due) {
            QJsonObject schedule = record.schedule();
            // Must come before slotAt is emptied, or the old time would be lost. A queued draft
            // with a 09:00 slot ends with originalSlotAt 09:00, an empty slotAt and the status
            // "ready".
            remember(schedule, QStringLiteral("originalSlotAt"), QString(RecordField::slotAt));
            schedule.insert(RecordField::slotAt, QString());
            schedule.insert(RecordField::status, QStringLiteral("ready"));
            schedule.insert(RecordField::error, QStringLiteral("Restored from backup. Review this post and choose a new time."));
            record.fields.insert(RecordField::schedule, schedule);
        }
    } else if (record.kind == RecordKind::newsletter) {
        QJsonObject fields = record.fields.toObject();
        // If sendEmail was true, restoreSendEmail becomes true and sendEmail false. When that
        // record is backed up and restored again, restoreSendEmail stays true instead of copying
        // the false.
        remember(fields, QStringLiteral("restoreSendEmail"), QStringLiteral("sendEmail"));
        fields.insert(QStringLiteral("sendEmail"), false);
        // Without a remoteId the newsletter goes back to a plain draft with no time. With one,
        // scheduledAt stays, and the previous state is put aside before "uncertain" overwrites it.
        if (fields.value(QLatin1String("remoteId")).toString().isEmpty()) {
            fields.insert(RecordField::state, QStringLiteral("draft"));
            fields.remove(QStringLiteral("scheduledAt"));
        } else {
            remember(fields, QStringLiteral("restorePreviousState"), QString(RecordField::state));
            fields.insert(RecordField::state, QStringLiteral("uncertain"));
            fields.insert(RecordField::error, QStringLiteral("Check Substack before syncing or sending. An existing "
                                                             "remote schedule may still run there."));
        }
        record.fields = fields;
    } else if (record.kind == RecordKind::publication && record.publicationStatus() != PublicationStatus::published) {
        // Receipts without a readable status come here too, since an empty optional differs from
        // published.
        record.setText(QString(RecordField::status), QStringLiteral("uncertain"));
        record.setText(QString(RecordField::error),
                       QStringLiteral("Restored receipt. Check the platform before another publishing attempt."));
    }
    return record;
}

} // namespace quillmere
