/*
 * Turns an hour, a minute or a typed text into a posting instant, and finds hours that no other
 * draft of the platform has taken. Occupancy rests on one test, which formats two instants in the
 * same zone and compares the texts; both the search for free hours and the X day view go through
 * it. The search takes its hours from the window or platform defaults, turns each into an instant
 * of the day, then drops those too soon or taken. The functions keep no state and write nothing,
 * so an answer holds only for the records and the time passed in.
 */
#include "scheduling/PostScheduling.h"

#include "base/LocalTime.h"
#include "model/ScheduleDate.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace quillmere::post_scheduling {

namespace {

// The draft's own destination wins over the personal one. An empty result means the destination is
// unknown, which occupyingPost treats as a possible clash.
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
    // The format sets how wide a slot is. For 14:20 on 1 March 2025, X compares 202503011420 for a
    // custom time and 2025030114 otherwise. TikTok stays at the hour even for a custom time, and
    // LinkedIn without one falls through to the day, 20250301.
    const QString format = customTime && xOrLinkedIn                                             ? QStringLiteral("yyyyMMddHHmm")
        : (known == SocialPlatform::x || known == SocialPlatform::tiktok) ? QStringLiteral("yyyyMMddHH")
                                                                                   : QStringLiteral("yyyyMMdd");
    const QString wanted = slot.toTimeZone(zone).toString(format);
    for (const WorkspaceRecord& other : records) {
        // Skipping the draft's own id lets a queued draft be moved within the slot it already
        // holds.
        if (other.kind != RecordKind::draft || other.id() == draft.id()
            || other[RecordField::platform] != platform)
            continue;
        const std::optional<ScheduleStatus> status = other.scheduleState();
        if (!holdsASlot(status) && !isOnItsWayOut(status))
            continue;
        // A posted draft counts at the time it went out, when that can be read; else at its slot.
        const QJsonObject schedule = other.schedule();
        std::optional<QDateTime> time = scheduleDate(schedule.value(RecordField::postedAt).toString());
        if (!time)
            time = scheduleDate(schedule.value(RecordField::slotAt).toString());
        // A record with no readable time holds no slot. Both sides must use the same zone, or
        // posts near midnight would land on different days.
        if (!time || time->toTimeZone(zone).toString(format) != wanted)
            continue;
        // Two LinkedIn posts stand apart only when both destinations are known and differ.
        if (known == SocialPlatform::linkedin) {
            const QString theirs = destinationURN(other, linkedInPersonalURN);
            const QString ours = destinationURN(draft, linkedInPersonalURN);
            if (!theirs.isEmpty() && !ours.isEmpty() && theirs != ours)
                continue;
        }
        // The first match in record order is returned, not the nearest in time.
        return other;
    }
    return std::nullopt;
}

QDateTime postingDate(const QDateTime& hour, std::optional<int> minute, const QDateTime& now)
{
    const QString minuteSentence = QStringLiteral("Choose a posting minute from 00 through 59.");
    if (!hour.isValid())
        throw WorkspaceError(minuteSentence);
    if (minute && (*minute < 0 || *minute > 59))
        throw WorkspaceError(minuteSentence);
    const QDateTime start = localtime::hourStart(hour);
    QList<int> candidates;
    if (minute) {
        candidates << *minute;
    } else {
        // Leaves 39 minutes: the 48 from 7 through 54 less the nine multiples of five from 10
        // through 50.
        for (int m = 7; m <= 54; ++m) {
            if (m % 5 != 0)
                candidates << m;
        }
    }
    const QDateTime earliest = now.addSecs(leadSeconds);
    QList<QDateTime> open;
    for (int m : candidates) {
        const QDateTime at = start.addSecs(qint64(m) * 60);
        // The comparison is strict. At 14:50:00 the earliest is 14:52:00, so an automatic pick in
        // hour 14 has only 53 and 54 left; at 14:52:00 none remain and the call throws.
        if (at > earliest)
            open << at;
    }
    if (open.isEmpty())
        throw WorkspaceError(QStringLiteral("Choose a posting time in the future."));
    // The empty check above must come first, since there would be no element to index. A given
    // minute leaves one candidate, so the draw always returns it.
    return open.at(qsizetype(QRandomGenerator::system()->bounded(quint32(open.size()))));
}

std::optional<QDateTime> parseLocalHour(const QString& text)
{
    if (auto stored = scheduleDate(text))
        return stored;
    // Anchored at both ends so that trailing text, even a newline, is refused. The fixed widths
    // are what make the mid() positions below valid.
    static const QRegularExpression form(QStringLiteral("\\A[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}\\z"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDate date(text.mid(0, 4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
    const int h = text.mid(11, 2).toInt();
    const int m = text.mid(14, 2).toInt();
    if (!date.isValid() || h > 23 || m > 59)
        return std::nullopt;
    // A time the clocks skip yields none here, whereas dayAtHour moves it forward.
    return localtime::instant(date, QTime(h, m), localtime::Gap::refuse);
}

QList<int> proposalHours(std::optional<SocialPlatform> platform, const std::optional<CompanionPostingWindow>& window)
{
    QList<int> hours;
    if (window) {
        // Both ends are included, so 9 to 11 gives 9, 10 and 11. A window replaces the platform's
        // defaults entirely.
        const auto [first, last] = window->hours();
        for (int h = first; h <= last; ++h)
            hours << h;
        return hours;
    }
    if (platform == SocialPlatform::linkedin)
        return {9};
    if (platform == SocialPlatform::instagram)
        return {13};
    for (int h : xHours)
        hours << h;
    return hours;
}

std::optional<QDateTime> dayAtHour(QDate day, int hour)
{
    return localtime::instant(day, QTime(hour, 0), localtime::Gap::moveForward);
}

QList<QDateTime> freeHours(const WorkspaceRecord& draft, const QList<WorkspaceRecord>& records, const QDateTime& now,
                           const std::optional<QString>& linkedInPersonalURN,
                           const std::optional<CompanionPostingWindow>& window, qsizetype wanted, bool wholeDays)
{
    const std::optional<SocialPlatform> platform = draft.platform();
    const QList<int> hours = proposalHours(platform, window);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDate today = localtime::parts(now).date;
    const QDateTime earliest = now.addSecs(leadSeconds);
    QList<QDateTime> found;
    // Skipped weekends and full days use up the 60 days too, so the result can be shorter than
    // wanted, or empty.
    for (int offset = 0; offset < 60 && found.size() < wanted; ++offset) {
        const QDate day = today.addDays(offset);
        if (platform == SocialPlatform::linkedin && localtime::isWeekend(day))
            continue;
        for (int h : hours) {
            // With wholeDays the count is checked only between days. If five hours are free each
            // day and eight are wanted, the result is ten; without it the second day stops at its
            // third hour.
            if (!wholeDays && found.size() >= wanted)
                break;
            const std::optional<QDateTime> candidate = dayAtHour(day, h);
            if (!candidate || *candidate <= earliest)
                continue;
            // Hours already found are not counted as taken, so they are alternatives: a free
            // Instagram day offers every hour of its window, and one post on that day removes them
            // all.
            if (occupyingPost(*candidate, draft, records, zone, linkedInPersonalURN, false))
                continue;
            found << *candidate;
        }
    }
    return found;
}

QList<QDateTime> proposedTimes(const WorkspaceRecord& draft, const QList<WorkspaceRecord>& records, const QDateTime& now,
                               const std::optional<QString>& linkedInPersonalURN,
                               const std::optional<CompanionPostingWindow>& window)
{
    return freeHours(draft, records, now, linkedInPersonalURN, window, proposalCount, false);
}

QList<PostingHour> xPostingHours(const QDateTime& day, const QList<WorkspaceRecord>& records)
{
    // Exists only to ask occupyingPost about X and is never stored.
    WorkspaceRecord probe(QString(RecordKind::draft), QJsonObject{{RecordField::platform, QStringLiteral("x")}});
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDate date = localtime::parts(day).date;
    QList<PostingHour> hours;
    for (int h : xHours) {
        const std::optional<QDateTime> at = dayAtHour(date, h);
        if (!at)
            continue;
        const QDateTime start = localtime::hourStart(*at);
        // Hours already past are listed too, unlike in freeHours, because the current time is not
        // consulted.
        hours << PostingHour{start, start.addSecs(3600), occupyingPost(*at, probe, records, zone, std::nullopt, false)};
    }
    return hours;
}

} // namespace quillmere::post_scheduling
