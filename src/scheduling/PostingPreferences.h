#pragma once
// The writer's preferred posting hours per platform (the setting `postingWindows`): reading a
// platform's window and default minute as the scheduling rules see them, replacing one platform's
// entry, and the text that names an hour of the day.

#include "model/CompanionLibraryItem.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace quillmere {
class Workspace;
}

namespace quillmere::scheduling {

// The setting's key.
inline const QString postingWindowsKey = QStringLiteral("postingWindows");
// A platform without an entry posts between these hours.
inline constexpr int defaultFirstPostingHour = 9;
inline constexpr int defaultLastPostingHour = 17;
// The minute that leaves the choice of minute to the scheduling rules.
inline constexpr int automaticPostingMinute = -1;

// The stored `postingWindows` when it is a map of maps of integers; any other shape counts as
// holding no entry at all.
QJsonObject postingWindows(const QJsonObject& settings);
// The platform's window, ordered: a missing hour takes its default, the first hour is clamped to
// 0...23 and the last hour lies between the first and 23.
CompanionPostingWindow postingWindow(const QJsonObject& settings, const QString& platform);
// The platform's default minute: the stored one when it lies in -1...59, else -1.
int postingMinute(const QJsonObject& settings, const QString& platform);
// Replaces the platform's entry with the three values as given, in one workspace transaction that
// reads the stored setting afresh, so the other platforms' entries stay as another process left
// them. Throws the store's sentence ("The workspace is unavailable." without a database).
void setPostingPreferences(Workspace& workspace, const QString& platform, const CompanionPostingWindow& window,
                           int minute);

// The posting time for a chosen preferred hour: the local hour of `hour` must lie in the
// platform's window ("Choose an hour within this platform’s preferred posting hours in Quillmere
// Settings." otherwise); then the minute inside it as post_scheduling::postingDate picks it, a
// negative minute picking automatically. Throws WorkspaceError.
QDateTime preferredPostingDate(const QJsonObject& settings, const QString& platform, const QDateTime& hour, int minute,
                               const QDateTime& now);

// The text of hour `hour` (0...23) on `day` in `zone`: the first moment of that day whose local
// time is the hour or later (the next existing time when a clock change skips the hour, the first
// of two when it repeats), in the locale's short time style; "%02d:00" when the day has no such
// moment.
QString postingHourLabel(int hour, QDate day, const QTimeZone& zone, const QLocale& locale);
// The abbreviated month and the day, in the order and with the marks the locale writes them
// ("Dec 14", "14. Dez.", "14 déc."), without the weekday or the year.
QString monthDayText(QDate day, const QLocale& locale);
// The same for the day `now` falls on, in this computer's time zone and the writer's locale.
QString postingHourLabel(int hour, const QDateTime& now);
// The same for today by the computer's clock.
QString postingHourLabel(int hour);

} // namespace quillmere::scheduling
