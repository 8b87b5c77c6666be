#include "scheduling/PostingPreferences.h"

#include "base/LocalTime.h"
#include "base/WallClock.h"
#include "scheduling/PostScheduling.h"
#include "workspace/WorkspaceError.h"
#include "workspace/Workspace.h"

#include <QDateTime>
#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace quillmere::scheduling {

namespace {

bool isInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && std::trunc(number) == number;
}

// The platform's entry, empty when there is none.
QJsonObject entry(const QJsonObject& settings, const QString& platform)
{
    return postingWindows(settings).value(platform).toObject();
}

} // namespace

QJsonObject postingWindows(const QJsonObject& settings)
{
    const QJsonValue stored = settings.value(postingWindowsKey);
    if (!stored.isObject())
        return {};
    const QJsonObject windows = stored.toObject();
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        if (!it.value().isObject())
            return {};
        const QJsonObject window = it.value().toObject();
        if (!std::all_of(window.begin(), window.end(), [](const QJsonValueConstRef& value) { return isInteger(value); }))
            return {};
    }
    return windows;
}

CompanionPostingWindow postingWindow(const QJsonObject& settings, const QString& platform)
{
    const QJsonObject window = entry(settings, platform);
    // Stored integers far outside the hours are clamped like any other; the doubles JSON carries
    // are bounded first so the conversion stays defined.
    const auto hour = [&window](const char* key, int fallback) -> qint64 {
        const QJsonValue value = window.value(QLatin1String(key));
        return value.isUndefined() ? fallback : qint64(std::clamp(value.toDouble(), -1e6, 1e6));
    };
    const CompanionPostingWindow stored{hour("firstHour", defaultFirstPostingHour), hour("lastHour", defaultLastPostingHour)};
    const auto [first, last] = stored.hours();
    return {first, last};
}

int postingMinute(const QJsonObject& settings, const QString& platform)
{
    const QJsonValue value = entry(settings, platform).value(QLatin1String("minute"));
    if (!value.isDouble())
        return automaticPostingMinute;
    const double minute = value.toDouble();
    return minute >= -1 && minute <= 59 ? int(minute) : automaticPostingMinute;
}

void setPostingPreferences(Workspace& workspace, const QString& platform, const CompanionPostingWindow& window, int minute)
{
    workspace.withChanges([&] {
        QJsonObject windows = postingWindows(workspace.settings());
        windows.insert(platform, QJsonObject{{QStringLiteral("firstHour"), window.firstHour},
                                             {QStringLiteral("lastHour"), window.lastHour},
                                             {QStringLiteral("minute"), minute}});
        workspace.set(postingWindowsKey, windows);
    });
}

QDateTime preferredPostingDate(const QJsonObject& settings, const QString& platform, const QDateTime& hour, int minute,
                               const QDateTime& now)
{
    const CompanionPostingWindow window = postingWindow(settings, platform);
    const int h = localtime::parts(hour).time.hour();
    if (h < window.firstHour || h > window.lastHour)
        throw WorkspaceError(
            QStringLiteral("Choose an hour within this platform’s preferred posting hours in Quillmere Settings."));
    return post_scheduling::postingDate(hour, minute < 0 ? std::nullopt : std::optional<int>(minute), now);
}

QString postingHourLabel(int hour, QDate day, const QTimeZone& zone, const QLocale& locale)
{
    // Every zone's offset is a whole number of quarter hours, so local times on the quarter-hour
    // grid come from UTC instants on it. The first instant whose local time reaches the hour lies
    // at most 14 hours before that hour read as UTC (the largest offset east) and, after a skipped
    // stretch, a little later than 12 hours after it (the largest offset west).
    const QDateTime wanted(day, QTime(hour, 0), QTimeZone::utc());
    constexpr qint64 quarter = 15 * 60;
    for (qint64 step = -14 * 4; step <= 16 * 4; ++step) {
        const QDateTime instant = wanted.addSecs(step * quarter);
        const QDateTime local = instant.addSecs(zone.offsetFromUtc(instant));
        if (local < wanted)
            continue;
        if (local.date() != day)
            break;
        return localtime::shortTimeText(local.time(), locale);
    }
    return QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0'));
}

QString monthDayText(QDate day, const QLocale& locale)
{
    // The locale's long date names the month in full and says where the day stands; without the
    // weekday and the year, and with the month abbreviated, it is the month and the day.
    static const QRegularExpression weekdayAndYear(QStringLiteral("d{4}|y+"));
    static const QRegularExpression monthName(QStringLiteral("M{3,4}"));
    static const QRegularExpression edges(QStringLiteral("^[\\s,]+|[\\s,]+$"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(weekdayAndYear);
    format.replace(monthName, QStringLiteral("MMM"));
    format.remove(edges);
    if (!format.contains(QLatin1Char('M')) || !format.contains(QLatin1Char('d')))
        format = QStringLiteral("MMM d");
    return locale.toString(day, format);
}

QString postingHourLabel(int hour, const QDateTime& now)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    return postingHourLabel(hour, now.toTimeZone(zone).date(), zone, QLocale());
}

QString postingHourLabel(int hour) { return postingHourLabel(hour, systemWallClock()->now()); }

} // namespace quillmere::scheduling
