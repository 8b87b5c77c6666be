#pragma once
// One revision request as the writing assistant and the library preview show it.

#include "model/CompanionLibraryItem.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace quillmere {

struct StudioWritingRequest {
    QString id;
    QString text;
    QString state; // as displayed, for example "Acted on"
    std::optional<QString> date; // ISO 8601, as stored
    // Withdraws the request; absent when it cannot be withdrawn. Failures are thrown.
    std::function<QCoro::Task<void>()> withdraw;

    // A request queued through the companion library; such requests cannot be withdrawn here.
    static StudioWritingRequest fromCompanion(const CompanionLibraryRevisionRequest& request);
    // The displayed text of a companion request state.
    static QString stateText(CompanionLibraryRevisionRequest::State state);

    // Reads an ISO 8601 timestamp with or without fractional seconds; none when it is not one.
    static std::optional<QDateTime> parseDate(const QString& text);
    // "Jan 5, 3:07 PM" in the locale and zone given.
    static QString displayDate(const QDateTime& date, const QLocale& locale = QLocale(),
                               const QTimeZone& zone = QTimeZone::systemTimeZone());
};

} // namespace quillmere
