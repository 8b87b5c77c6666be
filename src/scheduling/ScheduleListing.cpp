/*
 * Builds the schedule page's tabs from a list of records. The constructor filters the records by
 * kind, project and channel, asks section() for the tab and date() for the time to sort by, sorts
 * small entries per tab and only then copies the records out. The public section() and date() read
 * a draft's schedule themselves and hand it to the private overloads the constructor also uses, so
 * a single record is judged by the same rules as the listing. The sidebar's count goes through
 * section() too.
 */
#include "scheduling/ScheduleListing.h"

#include "model/ScheduleDate.h"
#include "workspace/RecordKinds.h"

#include <QJsonObject>
#include <QTimeZone>

#include <algorithm>

namespace quillmere::scheduling {

namespace {

constexpr QLatin1StringView kScheduledAt("scheduledAt");
constexpr QLatin1StringView kRequestedAt("requestedAt");
constexpr QLatin1StringView kSkippedAt("skippedAt");
constexpr QLatin1StringView kSubstack("substack");

// A missing key or a value that is not a string gives no time, which lets date() fall back to
// another field.
std::optional<QDateTime> timeIn(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? scheduleDate(value.toString()) : std::nullopt;
}

std::optional<QDateTime> recordTime(const WorkspaceRecord& record, QAnyStringView key)
{
    const QJsonValue value = record.fields.value(key);
    return value.isString() ? scheduleDate(value.toString()) : std::nullopt;
}

// The enum's order (ready 0, scheduled 1, history 2) is the index into both the constructor's
// entries and m_sections. A further section would need both arrays enlarged, and
// allScheduleSections as well.
std::size_t slot(ScheduleSection section)
{
    return static_cast<std::size_t>(section);
}

} // namespace

QString scheduleChannel(const WorkspaceRecord& record)
{
    return record.kind == RecordKind::newsletter ? QString(kSubstack) : record[RecordField::platform];
}

std::optional<ScheduleSection> ScheduleListing::section(const WorkspaceRecord& record)
{
    if (record.kind == RecordKind::draft)
        return section(record, record.schedule(), record.scheduleState());
    // A newsletter's section comes from its long-form state, so the empty schedule and status
    // passed here are not looked at.
    return section(record, QJsonObject(), std::nullopt);
}

std::optional<ScheduleSection> ScheduleListing::section(const WorkspaceRecord& record, const QJsonObject& schedule,
                                                        std::optional<ScheduleStatus> status)
{
    if (record.kind == RecordKind::draft) {
        if (holdsASlot(status))
            return ScheduleSection::scheduled;
        // An attempt nobody could confirm waits for the writer on the Scheduled tab: it is neither
        // ready for another attempt nor known to be out.
        if (status == ScheduleStatus::uncertain)
            return ScheduleSection::scheduled;
        // A draft being posted stays on the Scheduled tab only when its slot reads as a time;
        // without one it is on no tab while the status lasts.
        if (status == ScheduleStatus::posting) {
            if (timeIn(schedule, RecordField::slotAt))
                return ScheduleSection::scheduled;
            return std::nullopt;
        }
        if (status == ScheduleStatus::posted || status == ScheduleStatus::skipped)
            return ScheduleSection::history;
        // The status may be empty here, so this test also decides about a draft without a readable
        // status.
        if (isReadyToSchedule(status))
            return ScheduleSection::ready;
        return std::nullopt;
    }
    if (record.kind == RecordKind::newsletter) {
        const std::optional<LongFormState> state = record.longFormState();
        // Uncertain, with or without a scheduled time: Substack may or may not have sent it, so it
        // is never shown as published until the writer checked.
        if (state == LongFormState::scheduled || state == LongFormState::releasing || state == LongFormState::uncertain)
            return ScheduleSection::scheduled;
        if (state == LongFormState::published)
            return ScheduleSection::history;
        if (state == LongFormState::draft || state == LongFormState::synced || state == LongFormState::syncing)
            return ScheduleSection::ready;
        // An empty state equals none of the values above, so a newsletter without a readable state
        // ends here and is not listed.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QDateTime> ScheduleListing::date(const WorkspaceRecord& record, ScheduleSection section)
{
    if (record.kind == RecordKind::newsletter)
        return date(record, section, QJsonObject(), std::nullopt);
    return date(record, section, record.schedule(), record.scheduleState());
}

std::optional<QDateTime> ScheduleListing::date(const WorkspaceRecord& record, ScheduleSection section,
                                               const QJsonObject& schedule, std::optional<ScheduleStatus> status)
{
    // Both times are already read when this is called; the second is used only when the first is
    // empty.
    const auto either = [](std::optional<QDateTime> first, const std::optional<QDateTime>& second) {
        return first ? first : second;
    };
    if (record.kind == RecordKind::newsletter) {
        if (section == ScheduleSection::scheduled)
            return either(recordTime(record, kScheduledAt), recordTime(record, kRequestedAt));
        // Ready and history share this rule: a newsletter without a publishing time is dated by
        // its last update.
        return either(recordTime(record, RecordField::publishedAt), recordTime(record, RecordField::updatedAt));
    }
    switch (section) {
    // There is no fallback to the update time here, which would pass for a posting time; a draft
    // without a readable slot has no date and sorts last.
    case ScheduleSection::scheduled: return timeIn(schedule, RecordField::slotAt);
    case ScheduleSection::ready:
        return either(timeIn(schedule, RecordField::pickedAt), recordTime(record, RecordField::updatedAt));
    case ScheduleSection::history:
        if (status == ScheduleStatus::posted)
            return either(timeIn(schedule, RecordField::postedAt),
                          recordTime(record, RecordField::updatedAt));
        // Section() puts only posted and skipped drafts in history, so what reaches this line was
        // skipped.
        return either(timeIn(schedule, kSkippedAt), recordTime(record, RecordField::updatedAt));
    }
    return std::nullopt;
}

ScheduleListing::ScheduleListing(const QList<WorkspaceRecord>& records, const std::optional<QString>& projectID,
                                 const std::optional<QString>& channel)
{
    // Each record's date is read once, before sorting.
    struct Entry {
        // The position in `records`, so that sorting moves small entries instead of whole records.
        qsizetype index;
        QDateTime date;
        QString id;
    };
    std::array<std::vector<Entry>, 3> entries;
    // Sort keys for undated records, never handed out by date(). Scheduled sorts upwards, so year
    // 9999 lands at the end; the other two sort downwards, so year 1 does.
    const QDateTime farFuture(QDate(9999, 12, 31), QTime(23, 59), QTimeZone::utc());
    const QDateTime farPast(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const WorkspaceRecord& record = records[i];
        if (record.kind != RecordKind::draft && record.kind != RecordKind::newsletter)
            continue;
        // Without a project or a channel the matching test is skipped, so records of every project
        // or channel pass.
        if (projectID && record[RecordField::projectId] != *projectID)
            continue;
        if (channel && scheduleChannel(record) != *channel)
            continue;
        // A draft's schedule is read once for both its section and its date.
        const bool draft = record.kind == RecordKind::draft;
        const QJsonObject schedule = draft ? record.schedule() : QJsonObject();
        // The status as WorkspaceRecord::scheduleState reads it, from the object already read.
        const std::optional<ScheduleStatus> status =
            draft ? fromRaw<ScheduleStatus>(schedule.value(RecordField::status).toString()) : std::nullopt;
        const std::optional<ScheduleSection> section = ScheduleListing::section(record, schedule, status);
        if (!section)
            continue;
        const std::optional<QDateTime> date = ScheduleListing::date(record, *section, schedule, status);
        // Records without a date come last in every section.
        const QDateTime& missing = *section == ScheduleSection::scheduled ? farFuture : farPast;
        entries[slot(*section)].push_back(Entry{i, date.value_or(missing), record.id()});
    }
    for (const ScheduleSection section : allScheduleSections) {
        std::vector<Entry>& list = entries[slot(section)];
        const bool earliestFirst = section == ScheduleSection::scheduled;
        std::stable_sort(list.begin(), list.end(), [earliestFirst](const Entry& a, const Entry& b) {
            // Equal times are ordered by id, so the order does not depend on how `records` was
            // ordered. Undated records in one tab share the same key and are ordered this way too.
            if (a.date == b.date)
                return a.id < b.id;
            // With slots at 9:00 and 11:00, Scheduled shows 9:00 first, the next to go out; the
            // other tabs show 11:00 first, the most recent.
            return earliestFirst ? a.date < b.date : a.date > b.date;
        });
        QList<WorkspaceRecord>& out = m_sections[slot(section)];
        out.reserve(static_cast<qsizetype>(list.size()));
        for (const Entry& entry : list)
            out.append(records[entry.index]);
    }
}

const QList<WorkspaceRecord>& ScheduleListing::records(ScheduleSection section) const
{
    // The reference points into this listing and is valid only as long as the listing lives.
    return m_sections[slot(section)];
}

bool countsAsScheduled(const WorkspaceRecord& record)
{
    if (record.kind != RecordKind::draft && record.kind != RecordKind::newsletter)
        return false;
    // An unlisted record has an empty section, which compares unequal, so it does not count. The
    // trash is not tested here; callers pass records that are out of it.
    return ScheduleListing::section(record) == ScheduleSection::scheduled;
}

int scheduledCount(const QList<WorkspaceRecord>& records)
{
    return static_cast<int>(std::count_if(records.begin(), records.end(), countsAsScheduled));
}

} // namespace quillmere::scheduling
