/*
 * Checks compact JSON object text in one forward pass without building a document, and decodes the
 * text of single values. Scanner moves one cursor over the bytes; a false return ends the pass,
 * while its two public flags record text that is readable but would be written differently, or
 * whose keys do not suit the member table. Decoding starts from the first byte of a value and
 * relies on a scan having accepted that text, since it reads escapes without checking them again.
 */
#include "base/JsonCompactText.h"

#include "base/Json.h"

#include <charconv>

namespace quillmere::json {

namespace {

// Deeper text is left to Qt's parser, which sets its own limit.
constexpr qsizetype depthLimit = 512;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for any other character. The scan turns that into a failure; decodeString() shifts the
// result untested.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The one pass of scanCompactObject.
class Scanner {
public:
    // The text is borrowed, not copied, so it must outlive the scanner. A null `members` means
    // that no entries are recorded.
    Scanner(const QByteArray& text, MemberEntries* members, bool checkNumbers)
        : m_begin(text.constData()), m_p(m_begin), m_end(m_begin + text.size()), m_members(members),
          m_checkNumbers(checkNumbers)
    {
    }

    // Both flags start true and are only ever lowered, so one deviation settles the answer for the
    // whole text.
    bool canonical = true;
    bool plainKeys = true;

    // Nesting is kept on an explicit stack instead of by recursion, so deep text does not use up
    // the call stack.
    bool object()
    {
        if (m_p == m_end || *m_p != '{')
            return false;
        struct Frame {
            bool object;
            // Each open container remembers its own last key, so the keys of a nested object do
            // not disturb the order check of the object around it. Null means there is nothing to
            // compare with.
            const char* previousKey;
            qsizetype previousSize;
        };
        QVarLengthArray<Frame, 16> stack;
        stack.append({true, nullptr, 0});
        ++m_p;
        bool first = true;
        while (true) {
            if (m_p == m_end)
                return false;
            const bool inObject = stack.last().object;
            const char close = inObject ? '}' : ']';
            // The closing bracket is tested before the comma, which lets "{}" and "[]" through.
            // After a comma it is not tested again, so "[1,]" goes on to scalar() and fails there.
            if (*m_p == close) {
                ++m_p;
                stack.removeLast();
                // The outermost brace must end the text; even a newline behind it fails the scan.
                if (stack.isEmpty())
                    return m_p == m_end;
                // The container just closed was an element of the one around it, so a comma or
                // another closing bracket has to follow.
                first = false;
                continue;
            }
            if (!first) {
                if (*m_p != ',')
                    return false;
                ++m_p;
            }
            first = false;
            if (inObject && !member(stack.last().previousKey, stack.last().previousSize, stack.size() == 1))
                return false;
            if (m_p == m_end)
                return false;
            if (*m_p == '{' || *m_p == '[') {
                // The stack includes the outer object, so 512 nested containers pass and the 513th
                // fails.
                if (stack.size() >= depthLimit)
                    return false;
                stack.append({*m_p == '{', nullptr, 0});
                ++m_p;
                first = true;
                continue;
            }
            if (!scalar())
                return false;
        }
    }

private:
    // The key and colon of a member; checks the key follows the previous one.
    bool member(const char*& previousKey, qsizetype& previousSize, bool topLevel)
    {
        if (m_p == m_end || *m_p != '"')
            return false;
        const char* key = m_p + 1;
        bool plain = true;
        if (!string(&plain))
            return false;
        const char* keyEnd = m_p - 1;
        // Keys with escapes or non-ASCII bytes are never compared; they make the text
        // non-canonical at once. For two plain keys, a result of zero means a repeat and a
        // positive one a wrong order, as for "b" followed by "a".
        if (!plain) {
            canonical = false;
            if (topLevel)
                plainKeys = false;
        } else if (previousKey && compareBytes(previousKey, previousSize, key, keyEnd - key) >= 0) {
            canonical = false;
        }
        previousKey = plain ? key : nullptr;
        previousSize = keyEnd - key;
        if (topLevel && m_members) {
            // Longer keys would overflow the entry's eight size bits, and later ones its 24 start
            // bits. The entry is appended all the same, so `members` is usable only while
            // plainKeys holds.
            if (keyEnd - key >= keySizeLimit || keyEnd - m_begin >= sizeLimit)
                plainKeys = false;
            m_members->append(memberEntry(key - m_begin, keyEnd - key));
        }
        if (m_p == m_end || *m_p != ':')
            return false;
        ++m_p;
        return true;
    }

    bool scalar()
    {
        switch (*m_p) {
        case '"': {
            bool plain = true;
            return string(&plain);
        }
        case 't':
            return literal("true", 4);
        case 'f':
            return literal("false", 5);
        case 'n':
            return literal("null", 4);
        default:
            return number();
        }
    }

    bool literal(const char* word, qsizetype size)
    {
        if (m_end - m_p < size || std::memcmp(m_p, word, size_t(size)) != 0)
            return false;
        m_p += size;
        return true;
    }

    // At the opening quote; ends past the closing one. `plain` stays true for printable ASCII
    // without escapes.
    bool string(bool* plain)
    {
        ++m_p;
        while (true) {
            // This may stop up to seven plain bytes short of a special one; the loop then takes a
            // single byte and tries again.
            skipPlainBytes();
            if (m_p == m_end)
                return false;
            const uchar c = uchar(*m_p);
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c == '\\') {
                *plain = false;
                if (!escape())
                    return false;
            } else if (c < 0x20) {
                return false;
            } else if (c < 0x80) {
                ++m_p;
            } else {
                *plain = false;
                utf8(c);
            }
        }
    }

    // Steps eight bytes at a time over printable ASCII other than a quote or backslash.
    void skipPlainBytes()
    {
        constexpr quint64 ones = 0x0101010101010101ULL;
        constexpr quint64 highs = 0x8080808080808080ULL;
        // Nonzero exactly when some byte of the word is zero. XOR with a word full of quotes turns
        // a quote into zero, 0x22 ^ 0x22, and (0 - 1) & ~0 & 0x80 then leaves the top bit set.
        const auto anyZeroByte = [](quint64 word) { return (word - ones) & ~word & highs; };
        while (m_end - m_p >= 8) {
            quint64 word;
            // Copying avoids a misaligned read, since the cursor can stand at any address.
            std::memcpy(&word, m_p, sizeof word);
            // The last term marks bytes below 0x20. A borrow can mark a further byte wrongly, but
            // only above a true hit, so the mask tells whether the word has a special byte, not
            // reliably where.
            const quint64 special = (word & highs) | anyZeroByte(word ^ (ones * '"')) | anyZeroByte(word ^ (ones * '\\'))
                                    | ((word - ones * 0x20) & ~word & highs);
            if (special)
                return;
            m_p += 8;
        }
    }

    bool escape()
    {
        if (m_end - m_p < 2)
            return false;
        switch (m_p[1]) {
        case '"':
        case '\\':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            m_p += 2;
            return true;
        case '/':
            // Valid JSON, but json::write leaves a slash unescaped.
            canonical = false;
            m_p += 2;
            return true;
        case 'u': {
            if (m_end - m_p < 6)
                return false;
            int code = 0;
            bool lower = true;
            for (int i = 2; i < 6; ++i) {
                const int digit = hexDigit(m_p[i]);
                if (digit < 0)
                    return false;
                lower = lower && !(m_p[i] >= 'A' && m_p[i] <= 'F');
                code = code * 16 + digit;
            }
            // json::write escapes only the control characters that have no short escape.
            const bool shortEscape = code == 0x8 || code == 0x9 || code == 0xa || code == 0xc || code == 0xd;
            if (!lower || code >= 0x20 || shortEscape)
                canonical = false;
            m_p += 6;
            return true;
        }
        default:
            return false;
        }
    }

    // At a lead byte of a multi-byte sequence: steps over it, or over one byte if malformed.
    void utf8(uchar lead)
    {
        int extra = 0;
        char32_t code = 0;
        if (lead >= 0xc2 && lead <= 0xdf) {
            extra = 1;
            code = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            extra = 2;
            code = lead & 0x0f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            extra = 3;
            code = lead & 0x07;
        } else {
            canonical = false;
            ++m_p;
            return;
        }
        // Stepping over the lead byte alone keeps a closing quote right behind a cut-off sequence
        // visible to string().
        if (m_end - m_p <= extra) {
            canonical = false;
            ++m_p;
            return;
        }
        for (int i = 1; i <= extra; ++i) {
            const uchar next = uchar(m_p[i]);
            if ((next & 0xc0) != 0x80) {
                canonical = false;
                ++m_p;
                return;
            }
            // Each continuation byte adds six bits: for E2 82 AC the code goes 0x2, 0x82, 0x20AC.
            code = (code << 6) | (next & 0x3f);
        }
        const bool overlong = (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000);
        if (overlong || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) {
            canonical = false;
            ++m_p;
            return;
        }
        m_p += extra + 1;
    }

    bool number()
    {
        const char* start = m_p;
        if (*m_p == '-')
            ++m_p;
        if (m_p == m_end)
            return false;
        // A leading zero stands alone. For "01" the cursor stops at the 1, and object() fails
        // because it finds neither a comma nor a closing bracket.
        if (*m_p == '0')
            ++m_p;
        else if (*m_p >= '1' && *m_p <= '9')
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        else
            return false;
        bool integer = true;
        if (m_p != m_end && *m_p == '.') {
            integer = false;
            ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return false;
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            integer = false;
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return false;
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        }
        if (!m_checkNumbers)
            return true;
        // 9223372036854775807 still fits, while one more is out of range and makes the text
        // non-canonical.
        if (integer) {
            qint64 parsed = 0;
            // "-0" reads as 0; an integer beyond 64 bits reads as a double.
            if ((m_p - start == 2 && start[0] == '-')
                ? start[1] == '0'
                : std::from_chars(start, m_p, parsed).ec != std::errc())
                canonical = false;
        } else {
            // Rare in records: let Qt say how it reads and writes this number.
            const QByteArray token(start, m_p - start);
            const std::optional<QJsonValue> value = parseValue(token);
            // "1.50" reads as 1.5 and is written as "1.5", so the tokens differ.
            if (!value || write(*value) != token)
                canonical = false;
        }
        return true;
    }

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    MemberEntries* m_members;
    bool m_checkNumbers;
};

// The text of a string value without its quotes, as QJsonValue gives it.
QJsonValue decodeString(const char* begin, const char* end)
{
    const char* backslash = static_cast<const char*>(std::memchr(begin, '\\', size_t(end - begin)));
    if (!backslash)
        return QString::fromUtf8(begin, end - begin);
    QByteArray bytes;
    bytes.reserve(end - begin);
    QString text;
    const char* p = begin;
    while (p != end) {
        if (*p != '\\') {
            // Raw bytes are gathered and converted together, because a multi-byte character
            // arrives here one byte at a time.
            bytes.append(*p++);
            continue;
        }
        const char kind = p[1];
        p += 2;
        switch (kind) {
        case 'b': bytes.append('\b'); break;
        case 'f': bytes.append('\f'); break;
        case 'n': bytes.append('\n'); break;
        case 'r': bytes.append('\r'); break;
        case 't': bytes.append('\t'); break;
        case 'u': {
            char16_t units[2] = {0, 0};
            units[0] = char16_t((hexDigit(p[0]) << 12) | (hexDigit(p[1]) << 8) | (hexDigit(p[2]) << 4) | hexDigit(p[3]));
            p += 4;
            qsizetype count = 1;
            if (QChar::isHighSurrogate(units[0]) && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                const char16_t low = char16_t((hexDigit(p[2]) << 12) | (hexDigit(p[3]) << 8) | (hexDigit(p[4]) << 4) | hexDigit(p[5]));
                if (QChar::isLowSurrogate(low)) {
                    units[1] = low;
                    count = 2;
                    p += 6;
                }
            }
            // A lone surrogate has no UTF-8: gather the text so far and keep the unit as it is.
            if (count == 1 && QChar::isSurrogate(units[0])) {
                text += QString::fromUtf8(bytes);
                bytes.clear();
                text += QChar(units[0]);
            } else {
                bytes += QStringView(units, count).toUtf8();
            }
            break;
        }
        // The quote, backslash and slash stand for themselves.
        default: bytes.append(kind); break;
        }
    }
    if (text.isEmpty())
        return QString::fromUtf8(bytes);
    return QString(text + QString::fromUtf8(bytes));
}

} // namespace

// Entries are appended to `members` without clearing it first. When `ok` is false, the flags and
// entries cover only the part before the stop.
CompactScan scanCompactObject(const QByteArray& text, MemberEntries* members, bool checkNumbers)
{
    Scanner scanner(text, members, checkNumbers);
    CompactScan scan;
    scan.ok = scanner.object();
    scan.canonical = scanner.canonical;
    scan.plainKeys = scanner.plainKeys;
    return scan;
}

// The range must be non-empty and hold exactly one value without surrounding space; literals are
// recognised by their first letter alone.
QJsonValue decodeValue(const char* begin, const char* end)
{
    switch (*begin) {
    case '"':
        return decodeString(begin + 1, end - 1);
    case 't':
        return true;
    case 'f':
        return false;
    case 'n':
        return QJsonValue(QJsonValue::Null);
    case '{':
        // fromRawData borrows the bytes, so they must stay in place during the parse. Text that Qt
        // rejects gives an empty object.
        return parseObject(QByteArray::fromRawData(begin, end - begin)).value_or(QJsonObject());
    case '[':
        return parseArray(QByteArray::fromRawData(begin, end - begin)).value_or(QJsonArray());
    default: {
        qint64 integer = 0;
        const auto [stop, error] = std::from_chars(begin, end, integer);
        // The integer path must consume the whole token. "1.5" stops at the dot and an integer
        // beyond 64 bits reports an error, so both go through parseValue().
        if (error == std::errc() && stop == end)
            return integer;
        return parseValue(QByteArray(begin, end - begin)).value_or(QJsonValue());
    }
    }
}

} // namespace quillmere::json
