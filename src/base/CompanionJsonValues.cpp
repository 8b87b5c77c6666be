/*
 * Converts single values between their C++ and JSON forms and keeps no state. The writer sends its
 * finite doubles through companionJsonNumber, and the reader's data() gets its bytes from
 * decodeStrictBase64.
 */
#include "base/CompanionJsonValues.h"

#include <QTimeZone>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace quillmere::json {

QDateTime referenceDate()
{
    return QDateTime::fromMSecsSinceEpoch(referenceMsecsSinceEpoch, QTimeZone::utc());
}

// The value must be finite, since an infinity has no exponent to split at. Digits and exponent are
// taken apart and laid out anew: 1234.5 comes as "1.2345e+03", giving digits "12345" and exponent
// 3, so four digits go before the point.
QByteArray companionJsonNumber(double value)
{
    if (value == 0.0)
        return std::signbit(value) ? QByteArray("-0") : QByteArray("0");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, size_t(result.ptr - buffer));
    // text: [-]d[.ddd]e(+|-)XX
    const bool negative = text.front() == '-';
    const size_t ePos = text.find('e');
    std::string digits;
    for (char c : text.substr(negative ? 1 : 0, ePos - (negative ? 1 : 0)))
        if (c != '.')
            digits.push_back(c);
    const int exponent = std::stoi(std::string(text.substr(ePos + 1)));

    std::string out = negative ? "-" : "";
    // Exponential form for tiny numbers and for those beyond 2^54, as the platform prints them.
    if (exponent < -4 || std::fabs(value) > 18014398509481984.0) {
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        out += exponent < 0 ? "e-" : "e+";
        const int magnitude = std::abs(exponent);
        if (magnitude < 10)
            out += "0";
        out += std::to_string(magnitude);
    } else if (exponent < 0) {
        // For 0.00012 the exponent -4 gives three zeros before the digits "12".
        out += "0." + std::string(size_t(-exponent - 1), '0') + digits;
    } else {
        const size_t whole = size_t(exponent) + 1;
        if (digits.size() <= whole) {
            // 1500 has digits "15" and needs four places, so two zeros are added.
            out += digits + std::string(whole - digits.size(), '0');
        } else {
            out += digits.substr(0, whole) + "." + digits.substr(whole);
        }
    }
    return QByteArray::fromStdString(out);
}

std::optional<QByteArray> decodeStrictBase64(QStringView text)
{
    // Unpadded text such as "QQ" fails here; "QQ==" passes and decodes to "A".
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'=') {
            ++padding;
            continue;
        }
        if (padding > 0) // padding only at the very end
            return std::nullopt;
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
            || c == u'+' || c == u'/';
        if (!ok)
            return std::nullopt;
    }
    if (padding > 2)
        return std::nullopt;
    // Only ASCII is left by now, so toLatin1 loses nothing.
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(*result);
}

} // namespace quillmere::json
