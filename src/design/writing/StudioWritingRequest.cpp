/*
 * Turns a companion library's revision request into what the writing panel shows, and reads and
 * prints its timestamps. Conversion keeps the date as the stored string; parseDate turns such a
 * string into a UTC instant, and displayDate prints an instant in the viewer's zone.
 */
#include "design/writing/StudioWritingRequest.h"

#include <QRegularExpression>

namespace quillmere {

StudioWritingRequest StudioWritingRequest::fromCompanion(const CompanionLibraryRevisionRequest& request)
{
    // `withdraw` stays an empty std::function, which marks the request as one that cannot be
    // withdrawn.
    StudioWritingRequest shown;
    shown.id = request.id;
    shown.text = request.text;
    shown.date = request.date;
    shown.state = stateText(request.state);
    return shown;
}

QString StudioWritingRequest::stateText(CompanionLibraryRevisionRequest::State state)
{
    using State = CompanionLibraryRevisionRequest::State;
    switch (state) {
    // Linux wording: the writer's computer applies requests.
    case State::pending: return QStringLiteral("Waiting for your computer to revise");
    case State::actedOn: return QStringLiteral("Acted on");
    case State::waitingForEditable: return QStringLiteral("Waiting for an editable item");
    case State::savedNote: return QStringLiteral("Saved note");
    }
    // Reached only by a value without a case above; it shows as a null string.
    return {};
}

std::optional<QDateTime> StudioWritingRequest::parseDate(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:?\d{2})$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    int msec = 0;
    // The fraction is padded or cut to milliseconds, never rounded: ".5" gives 500 and ".1239"
    // gives 123.
    if (match.hasCaptured(7))
        msec = match.captured(7).leftJustified(3, QLatin1Char('0')).left(3).toInt();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), msec);
    // The pattern checks only digit counts, so February 30 or hour 25 gets this far and is refused
    // here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = match.captured(8);
    int offset = 0;
    if (zone != QLatin1String("Z")) {
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.mid(2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // Seconds east of UTC, subtracted below: 12:00 at "+05:30" has offset 19800 and becomes
        // 06:30 UTC.
        offset = (hours * 60 + minutes) * 60 * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone::utc()).addSecs(-offset);
}

QString StudioWritingRequest::displayDate(const QDateTime& date, const QLocale& locale, const QTimeZone& zone)
{
    // Qt time formats mark AM/PM with "a" or "AP", so that letter tells a 12-hour locale.
    const bool twelveHour = locale.timeFormat(QLocale::ShortFormat).contains(QLatin1Char('a'), Qt::CaseInsensitive);
    const QString format = twelveHour ? QStringLiteral("MMM d, h:mm AP") : QStringLiteral("MMM d, HH:mm");
    return locale.toString(date.toTimeZone(zone), format);
}

} // namespace quillmere
