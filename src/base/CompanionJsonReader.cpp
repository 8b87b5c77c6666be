/*
 * Turns the bytes of a companion document into nodes that carry their own path, and throws
 * JsonReadError at the first thing that does not fit. parseCompanionJson checks size, nesting,
 * UTF-8 and grammar in that order, and only then lets parseValue build the tree; the grammar check
 * recurses, so it relies on the nesting bound found before it. Callers walk down from the root
 * node: each step makes a child with a longer path, and the typed readers test the kind of value
 * before converting it.
 */
#include "base/CompanionJsonReader.h"

#include "base/Json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTimeZone>

#include <cmath>

namespace quillmere::json {

namespace {

// The reason is a clause without a full stop, since the template adds one.
QString readFailure(const QString& reason)
{
    return QStringLiteral("The companion document could not be read because %1.").arg(reason);
}

// Deepest nesting of arrays and objects, found without parsing; strings are skipped.
int nestingDepth(const QByteArray& bytes, int stopAfter)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        // Brackets inside strings do not count, and an escaped quote does not end the string:
        // ["[\"["] has depth 1.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > deepest) {
                deepest = depth;
                // With a limit of 32 the scan ends at the 33rd open bracket and returns 33, enough
                // for the caller to refuse.
                if (deepest > stopAfter)
                    return deepest;
            }
            break;
        case ']':
        case '}':
            // Kinds of bracket are not matched here. A stray closer can make the count too low,
            // but the grammar check stops at that closer and never recurses into what follows.
            --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

// Text from "\ud800"-style escapes may hold halves of surrogate pairs, which are no Unicode
// text; the platform decoder refuses such a document, and so do we.
bool wellFormed(const QString& text) { return QStringView(text).isValidUtf16(); }

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The JSON grammar exactly as the platform decoder holds to it, where the Qt parser is lenient:
// no raw control characters in strings, only the standard escapes, no lone surrogate escapes,
// numbers without a bare "." at either end. Nesting is already bounded when this runs.
class GrammarCheck {
public:
    // Keeps only pointers into the array, which must outlive the check.
    explicit GrammarCheck(const QByteArray& bytes)
        : m_p(bytes.constData())
        , m_end(bytes.constData() + bytes.size())
    {
    }

    // Exactly one value may stand between optional white space. In "1 2" reading stops at the 2,
    // short of the end, so the document is refused; empty input already fails in value().
    bool document()
    {
        skipSpace();
        if (!value())
            return false;
        skipSpace();
        return m_p == m_end;
    }

private:
    bool at(char c) const { return m_p < m_end && *m_p == c; }
    static bool digit(char c) { return c >= '0' && c <= '9'; }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    // Moves on only when the whole word matches. What follows is the caller's concern: in "trueX"
    // the X is then neither comma, closer nor end.
    bool literal(std::string_view word)
    {
        if (size_t(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
            return false;
        m_p += word.size();
        return true;
    }

    // Expects white space to be skipped already; the first byte alone picks the rule, and anything
    // unknown falls to number(), which refuses it.
    bool value()
    {
        if (m_p >= m_end)
            return false;
        switch (*m_p) {
        case '{': return object();
        case '[': return array();
        case '"': return string();
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: return number();
        }
    }

    // "{...}" or "[...]": elements separated by commas.
    template <typename Element> bool sequence(char close, Element element)
    {
        ++m_p;
        skipSpace();
        // An empty container is accepted only here, before the first element. In "[1,]" the
        // element reader meets the "]" after the comma and fails.
        if (at(close)) {
            ++m_p;
            return true;
        }
        for (;;) {
            skipSpace();
            if (!element())
                return false;
            skipSpace();
            if (at(close)) {
                ++m_p;
                return true;
            }
            if (!at(','))
                return false;
            ++m_p;
        }
    }

    bool object()
    {
        return sequence('}', [this] {
            // string() steps over its first byte without looking, so the quote must be tested
            // first. Repeated keys pass this check.
            if (!at('"') || !string())
                return false;
            skipSpace();
            if (!at(':'))
                return false;
            ++m_p;
            skipSpace();
            return value();
        });
    }

    bool array()
    {
        return sequence(']', [this] { return value(); });
    }

    // Four hexadecimal digits after "\u".
    std::optional<unsigned> hex4()
    {
        if (m_end - m_p < 4)
            return std::nullopt;
        unsigned unit = 0;
        for (int i = 0; i < 4; ++i, ++m_p) {
            const char c = *m_p;
            // Each digit shifts the earlier ones up by four bits: "00e9" ends as 0xE9.
            unit <<= 4;
            if (digit(c))
                unit |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= unsigned(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return unit;
    }

    // Starts on the opening quote and ends just past the closing one. Bytes from 0x80 up pass
    // unexamined, because the UTF-8 check has already run.
    bool string()
    {
        ++m_p;
        while (m_p < m_end) {
            // Where char is signed, the bytes of non-ASCII text would be negative and count as
            // control characters below without this cast.
            const auto c = static_cast<unsigned char>(*m_p++);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
            if (m_p >= m_end)
                return false;
            const char escape = *m_p++;
            if (std::string_view("\"\\/bfnrt").find(escape) != std::string_view::npos)
                continue;
            if (escape != 'u')
                return false;
            const std::optional<unsigned> unit = hex4();
            // A low half may only come right after a high half, so meeting one here is an error.
            if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF))
                return false;
            if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                if (!literal("\\u"))
                    return false;
                const std::optional<unsigned> low = hex4();
                if (!low || *low < 0xDC00 || *low > 0xDFFF)
                    return false;
            }
        }
        return false;
    }

    bool digits()
    {
        const char* start = m_p;
        while (m_p < m_end && digit(*m_p))
            ++m_p;
        return m_p > start;
    }

    bool number()
    {
        if (at('-'))
            ++m_p;
        // A leading zero stands alone: for "01" this stops after the 0, and the caller then
        // refuses the 1.
        if (at('0'))
            ++m_p;
        else if (!digits())
            return false;
        if (at('.')) {
            ++m_p;
            if (!digits())
                return false;
        }
        if (at('e') || at('E')) {
            ++m_p;
            if (at('+') || at('-'))
                ++m_p;
            if (!digits())
                return false;
        }
        return true;
    }

    // The next byte to read; it never passes m_end, which points one past the last byte.
    const char* m_p;
    const char* m_end;
};

} // namespace

JsonNode::JsonNode(QJsonValue value, QString path)
    : m_value(std::move(value))
    , m_path(std::move(path))
{
}

// Joins path and predicate into one clause, such as "entry.tags[2] holds no text"; the root has an
// empty path and is called "the document".
void JsonNode::fail(const QString& what) const
{
    const QString where = m_path.isEmpty() ? QStringLiteral("the document") : m_path;
    throw JsonReadError(readFailure(where + u' ' + what));
}

QString JsonNode::string() const
{
    if (!m_value.isString())
        fail(QStringLiteral("holds no text"));
    QString text = m_value.toString();
    // A node can also be built directly from a QJsonValue that never went through the grammar
    // check, so the text is tested here too.
    if (!wellFormed(text))
        fail(QStringLiteral("holds text that is not valid Unicode"));
    return text;
}

bool JsonNode::boolean() const
{
    if (!m_value.isBool())
        fail(QStringLiteral("holds no true or false"));
    return m_value.toBool();
}

double JsonNode::number() const
{
    if (!m_value.isDouble())
        fail(QStringLiteral("holds no number"));
    return m_value.toDouble();
}

qint64 JsonNode::integer() const
{
    const double asDouble = number();
    // toInteger gives the default 0 for a fraction or a number beyond qint64, so a 0 counts only
    // if the double is 0 as well: 2.5 yields 0 against 2.5 and fails.
    const qint64 value = m_value.toInteger(0);
    if (value == 0 && asDouble != 0.0)
        fail(QStringLiteral("holds no whole number"));
    return value;
}

QDateTime JsonNode::date() const
{
    const double seconds = number();
    // Written as a negation so that NaN fails too. The test must come before the rounding, as it
    // keeps the milliseconds within 1e15, inside the range of qint64.
    if (!(std::fabs(seconds) <= dateRangeSeconds))
        fail(QStringLiteral("holds a date out of range"));
    return QDateTime::fromMSecsSinceEpoch(referenceMsecsSinceEpoch + qRound64(seconds * 1000.0), QTimeZone::utc());
}

QUuid JsonNode::uuid() const
{
    const QString text = string();
    // The 8-4-4-4-12 layout is checked by hand because QUuid::fromString takes looser forms, such
    // as one in braces. Both letter cases are accepted.
    bool ok = text.size() == 36;
    for (qsizetype i = 0; ok && i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            ok = text[i] == u'-';
        else
            ok = isHex(text[i]);
    }
    if (!ok)
        fail(QStringLiteral("holds no UUID"));
    return QUuid::fromString(text);
}

// An empty string is valid and gives an empty array.
QByteArray JsonNode::data() const
{
    const std::optional<QByteArray> bytes = decodeStrictBase64(string());
    if (!bytes)
        fail(QStringLiteral("holds no Base64 data"));
    return *bytes;
}

void JsonNode::expectObject() const
{
    if (!m_value.isObject())
        fail(QStringLiteral("holds no object"));
}

// The error for a missing key, a null value and a parent that is no object each differ, and the
// first two name the child's full path.
JsonNode JsonNode::at(const QString& key) const
{
    expectObject();
    const QString path = m_path.isEmpty() ? key : m_path + u'.' + key;
    const QJsonObject object = m_value.toObject();
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw JsonReadError(readFailure(QStringLiteral("the required key \u201C%1\u201D is missing").arg(path)));
    JsonNode node(it.value(), path);
    if (node.isNull())
        node.fail(QStringLiteral("is null"));
    return node;
}

// Only absence and null give nullopt; calling this on a node that is no object still throws.
std::optional<JsonNode> JsonNode::find(const QString& key) const
{
    expectObject();
    const QJsonObject object = m_value.toObject();
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it.value().isNull())
        return std::nullopt;
    return JsonNode(it.value(), m_path.isEmpty() ? key : m_path + u'.' + key);
}

// Null elements are kept, unlike in at() and find(), so callers meet them as nodes whose isNull()
// is true.
std::vector<JsonNode> JsonNode::elements() const
{
    if (!m_value.isArray())
        fail(QStringLiteral("holds no list"));
    const QJsonArray array = m_value.toArray();
    std::vector<JsonNode> out;
    out.reserve(size_t(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i)
        out.emplace_back(array.at(i), m_path + u'[' + QString::number(i) + u']');
    return out;
}

std::vector<std::pair<QString, JsonNode>> JsonNode::members() const
{
    expectObject();
    const QJsonObject object = m_value.toObject();
    std::vector<std::pair<QString, JsonNode>> out;
    out.reserve(size_t(object.size()));
    // QJsonObject keeps its keys sorted, so the pairs do not follow the order of the document.
    // Null values are included.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString path = (m_path.isEmpty() ? QString() : m_path + u'.') + it.key();
        // The error names the object, not the key, whose text could not be shown properly.
        if (!wellFormed(it.key()))
            fail(QStringLiteral("holds a key that is not valid Unicode"));
        out.emplace_back(it.key(), JsonNode(it.value(), path));
    }
    return out;
}

JsonNode parseCompanionJson(const QByteArray& bytes, const ReadLimits& limits)
{
    // Comes first because the later steps each walk all the bytes they are given; a document of
    // exactly maxBytes passes.
    if (bytes.size() > limits.maxBytes)
        throw JsonReadError(QStringLiteral("The companion document is too large to read."));
    if (nestingDepth(bytes, limits.maxDepth) > limits.maxDepth)
        throw JsonReadError(QStringLiteral("The companion document is nested too deeply to read."));
    // Stateless makes a sequence cut off at the end an error instead of holding it back for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works only once its result is taken as text.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw JsonReadError(QStringLiteral("The companion document is not UTF-8 text."));
    const std::optional<QJsonValue> value =
        GrammarCheck(bytes).document() ? parseValue(bytes) : std::optional<QJsonValue>();
    if (!value)
        throw JsonReadError(QStringLiteral("The companion document is not valid JSON."));
    return JsonNode(*value, QString());
}

} // namespace quillmere::json
