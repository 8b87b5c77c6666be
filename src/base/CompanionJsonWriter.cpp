/*
 * Appends JSON to one growing buffer as the caller announces values in document order. Each value
 * passes through beforeValue, which settles the comma from m_first and m_afterKey; dates, UUIDs
 * and byte data are turned into numbers or strings first. Callers must pair every begin with its
 * end and follow each key with one value.
 */
#include "base/CompanionJsonWriter.h"

#include <cmath>

namespace quillmere::json {

// In {"a":1,"b":2} key "a" clears the object's flag, 1 only uses up m_afterKey, and key "b" finds
// the flag cleared and gets the comma.
void CompanionJsonWriter::beforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_first.empty()) {
        if (!m_first.back())
            m_out.append(',');
        m_first.back() = false;
    }
}

void CompanionJsonWriter::beginObject()
{
    beforeValue();
    m_out.append('{');
    // Pushed after beforeValue, which must still see the parent's flag.
    m_first.push_back(true);
}

void CompanionJsonWriter::endObject()
{
    m_first.pop_back();
    m_out.append('}');
}

void CompanionJsonWriter::beginArray()
{
    beforeValue();
    m_out.append('[');
    m_first.push_back(true);
}

void CompanionJsonWriter::endArray()
{
    m_first.pop_back();
    m_out.append(']');
}

void CompanionJsonWriter::key(QStringView name)
{
    string(name);
    m_out.append(':');
    // Set only after string(), whose own beforeValue would otherwise use it up and drop the comma
    // before the next key.
    m_afterKey = true;
}

void CompanionJsonWriter::null()
{
    beforeValue();
    m_out.append("null");
}

void CompanionJsonWriter::boolean(bool value)
{
    beforeValue();
    m_out.append(value ? "true" : "false");
}

void CompanionJsonWriter::integer(qint64 value)
{
    beforeValue();
    m_out.append(QByteArray::number(value));
}

void CompanionJsonWriter::number(double value)
{
    if (m_form == Form::Canonical && !std::isfinite(value)) {
        beforeValue();
        m_out.append(std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf");
        return;
    }
    // Thrown before beforeValue, so a refused number leaves no stray comma behind.
    if (!std::isfinite(value))
        throw JsonWriteError(QStringLiteral("A number that is not finite cannot be written as JSON."));
    beforeValue();
    m_out.append(companionJsonNumber(value));
}

void CompanionJsonWriter::string(QStringView value)
{
    beforeValue();
    static const char hex[] = "0123456789abcdef";
    // Keys are normalised too, as they come through here: "e" with a combining acute gives the
    // same bytes as the single letter.
    const QByteArray utf8 = m_form == Form::Canonical
        ? value.toString().normalized(QString::NormalizationForm_C).toUtf8()
        : value.toUtf8();
    m_out.reserve(m_out.size() + utf8.size() + 2);
    m_out.append('"');
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': m_out.append("\\\""); break;
        case '\\': m_out.append("\\\\"); break;
        case '/': m_out.append("\\/"); break;
        case '\b': m_out.append("\\b"); break;
        case '\f': m_out.append("\\f"); break;
        case '\n': m_out.append("\\n"); break;
        case '\r': m_out.append("\\r"); break;
        case '\t': m_out.append("\\t"); break;
        default:
            if (c < 0x20) {
                m_out.append("\\u00");
                m_out.append(hex[c >> 4]);
                m_out.append(hex[c & 0xf]);
            } else {
                m_out.append(ch);
            }
        }
    }
    m_out.append('"');
}

void CompanionJsonWriter::date(const QDateTime& value)
{
    if (m_form == Form::Canonical && !value.isValid()) {
        null();
        return;
    }
    if (!value.isValid())
        throw JsonWriteError(QStringLiteral("An invalid date cannot be written as JSON."));
    // Subtracting as integers first keeps the milliseconds exact; moments before 2001 come out
    // negative.
    number(double(value.toMSecsSinceEpoch() - referenceMsecsSinceEpoch) / 1000.0);
}

void CompanionJsonWriter::uuid(const QUuid& value)
{
    string(value.toString(QUuid::WithoutBraces).toUpper());
}

void CompanionJsonWriter::data(const QByteArray& value)
{
    // Any "/" in the Base64 text is escaped by string() like every other.
    string(QString::fromLatin1(value.toBase64()));
}

} // namespace quillmere::json
