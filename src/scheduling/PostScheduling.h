#pragma once
// Posting-slot rules shared by scheduling and the pages that offer times: the minute a post goes
// out inside a chosen hour, the free hours offered for a draft, whether a slot is taken, the X
// day view and the local hour an agent types. Hours and days are those of the computer's time
// zone, computed with the local-time rules of base/LocalTime.

#include "model/CompanionLibraryItem.h"
#include "model/SocialPlatform.h"
#include "workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace quillmere {

namespace post_scheduling {

// The hours proposed on X, TikTok and every platform without its own, and the X day view's hours.
inline constexpr int xHours[]{9, 11, 13, 15, 17};
// The least time between now and any posting time these rules compute.
inline constexpr qint64 leadSeconds = 120;
// The most proposals offered.
inline constexpr int proposalCount = 8;

// The posting time inside the local clock hour that holds `hour`: `minute` (0...59) of it, or,
// with none, a minute picked at random from the operating system's source among 7...54 that are
// not multiples of five. Only times strictly later than now + 120 s count. Throws WorkspaceError
// "Choose a posting minute from 00 through 59." or "Choose a posting time in the future.".
QDateTime postingDate(const QDateTime& hour, std::optional<int> minute, const QDateTime& now);

// A stored time, or a local "yyyy-MM-ddTHH:mm" that exists in this computer's zone; else none.
std::optional<QDateTime> parseLocalHour(const QString& text);

// Up to eight free whole-hour times for the draft, earliest first, over today and the next 59
// days: the window's hours (without one, 9 on LinkedIn, 13 on Instagram, else xHours), LinkedIn
// skipping weekends, each later than now + 120 s and free by occupyingPost.
QList<QDateTime> proposedTimes(const WorkspaceRecord& draft, const QList<WorkspaceRecord>& records,
                               const QDateTime& now, const std::optional<QString>& linkedInPersonalURN,
                               const std::optional<CompanionPostingWindow>& window);

// The free whole-hour times behind proposedTimes, earliest first: the walk stops once `wanted` are
// found, or with `wholeDays` once a day starts with that many.
QList<QDateTime> freeHours(const WorkspaceRecord& draft, const QList<WorkspaceRecord>& records, const QDateTime& now,
                           const std::optional<QString>& linkedInPersonalURN,
                           const std::optional<CompanionPostingWindow>& window, qsizetype wanted, bool wholeDays);

// The hours a window or the platform's defaults offer, in order.
QList<int> proposalHours(std::optional<SocialPlatform> platform, const std::optional<CompanionPostingWindow>& window);

// The local time `hour`:00 of `day`; a skipped hour moves to the first moment after the skip.
std::optional<QDateTime> dayAtHour(QDate day, int hour);

// One X hour of a day and the X post that holds it.
struct PostingHour {
    QDateTime start;
    QDateTime end;
    std::optional<WorkspaceRecord> post;
};

// The five X hours of the local day of `day`, each with the first X post taking it.
QList<PostingHour> xPostingHours(const QDateTime& day, const QList<WorkspaceRecord>& records);

// Another draft of the same platform that already holds the slot (queued, due, posting or posted
// within the same minute for a custom X or LinkedIn time, the same hour on X and TikTok, the same
// day otherwise), or nothing. On LinkedIn only posts to the same destination count.
std::optional<WorkspaceRecord> occupyingPost(const QDateTime& slot, const WorkspaceRecord& draft,
                                             const QList<WorkspaceRecord>& records, const QTimeZone& zone,
                                             const std::optional<QString>& linkedInPersonalURN, bool customTime);

} // namespace post_scheduling
} // namespace quillmere
