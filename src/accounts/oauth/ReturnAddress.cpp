/*
 * Takes an address apart from the outside in: scheme, fragment, query, authority and finally the
 * path, checking the characters of each component. splitAddress() leaves the query and fragment
 * encoded; queryItems() cuts them at their separators and only then decodes, and valuesNamed() and
 * carriesOnlyState() work on the decoded items. Text that fails a check gives nothing, not a
 * partial result.
 */
#include "accounts/oauth/ReturnAddress.h"

#include <QByteArray>

namespace quillmere::oauth {

namespace {

// ASCII only, so a letter such as "é" is refused unless it is percent-encoded.
bool isAlpha(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool isHex(char16_t c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char16_t c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char16_t c) { return QStringView(u"!$&'()*+,;=").contains(QChar(c)); }

// Every character is one of `extra`, unreserved or a sub-delimiter, and every "%" starts a
// two-digit escape.
bool isWellFormed(QStringView text, QStringView extra)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == '%') {
            // For "%4" at the start, 0 + 2 >= 2 refuses it; "%41" has three characters and passes.
            // The loop's own step then moves past the last digit.
            if (i + 2 >= text.size() || !isHex(text[i + 1].unicode()) || !isHex(text[i + 2].unicode()))
                return false;
            i += 2;
            continue;
        }
        if (!isUnreserved(c) && !isSubDelim(c) && !extra.contains(QChar(c)))
            return false;
    }
    return true;
}

std::optional<QString> decoded(QStringView encoded)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(encoded.toLatin1());
    const QString text = QString::fromUtf8(bytes);
    // fromUtf8 replaces invalid bytes instead of failing, so the round trip exposes them: "%FF"
    // becomes U+FFFD, which encodes as EF BF BD and not FF.
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}

} // namespace

std::optional<AddressParts> splitAddress(QStringView text)
{
    AddressParts parts;
    const qsizetype colon = text.indexOf(u':');
    // Covers a missing colon and an empty scheme, and keeps text[0] from being read when the text
    // is empty.
    if (colon <= 0 || !isAlpha(text[0].unicode()))
        return std::nullopt;
    for (const QChar c : text.left(colon)) {
        if (!isAlpha(c.unicode()) && !isDigit(c.unicode()) && c != u'+' && c != u'-' && c != u'.')
            return std::nullopt;
    }
    parts.scheme = text.left(colon).toString();
    QStringView rest = text.mid(colon + 1);

    // The fragment after the first "#", then the query after the first "?" of what is left.
    for (const auto& [mark, component] : {std::pair{u'#', &parts.fragment}, std::pair{u'?', &parts.query}}) {
        const qsizetype at = rest.indexOf(mark);
        if (at < 0)
            continue;
        const QStringView text = rest.mid(at + 1);
        // A further "?" stays part of the component, but a second "#" is not among the allowed
        // characters and refuses the address.
        if (!isWellFormed(text, u":@/?"))
            return std::nullopt;
        *component = text.toString();
        rest = rest.left(at);
    }
    if (rest.startsWith(u"//")) {
        parts.hasAuthority = true;
        rest = rest.mid(2);
        const qsizetype slash = rest.indexOf(u'/');
        QStringView authority = slash >= 0 ? rest.left(slash) : rest;
        rest = slash >= 0 ? rest.mid(slash) : QStringView();
        // Splitting at the last "@" leaves an earlier one in the user part, where it is not
        // allowed, so "a@b@host" is refused.
        const qsizetype at = authority.lastIndexOf(u'@');
        if (at >= 0) {
            if (!isWellFormed(authority.left(at), u":"))
                return std::nullopt;
            parts.hasUserInfo = true;
            authority = authority.mid(at + 1);
        }
        QStringView host = authority;
        // Colons inside the brackets are not the port's: "[::1]:80" gives the host "[::1]",
        // brackets included, and leaves ":80".
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            if (close < 0 || !isWellFormed(authority.mid(1, close - 1), u":"))
                return std::nullopt;
            host = authority.left(close + 1);
            authority = authority.mid(close + 1);
            if (!authority.isEmpty() && !authority.startsWith(u':'))
                return std::nullopt;
        } else {
            const qsizetype portColon = authority.indexOf(u':');
            host = portColon >= 0 ? authority.left(portColon) : authority;
            authority = portColon >= 0 ? authority.mid(portColon) : QStringView();
            if (!isWellFormed(host, u""))
                return std::nullopt;
        }
        // By now the authority is empty or starts with the port's colon. "host:" yields an empty
        // port rather than none, and "host:1:2" fails on the second colon.
        if (authority.startsWith(u':')) {
            const QStringView port = authority.mid(1);
            for (const QChar c : port) {
                if (!isDigit(c.unicode()))
                    return std::nullopt;
            }
            parts.port = port.toString();
        }
        parts.host = host.toString();
    }
    if (!isWellFormed(rest, u":@/"))
        return std::nullopt;
    parts.path = rest.toString();
    return parts;
}

std::optional<QList<QueryItem>> queryItems(QStringView encoded)
{
    QList<QueryItem> items;
    // Without this, split would return one empty piece and so an item with an empty name.
    if (encoded.isEmpty())
        return items;
    // Splitting comes before decoding, so an escaped separator stays in its value: "a=1%262" is
    // one item with the value "1&2". Empty pieces are kept, so "a&&b" gives three items.
    for (const QStringView piece : encoded.split(u'&')) {
        const qsizetype equals = piece.indexOf(u'=');
        QueryItem item;
        const auto name = decoded(equals >= 0 ? piece.left(equals) : piece);
        if (!name)
            return std::nullopt;
        item.name = *name;
        if (equals >= 0) {
            item.value = decoded(piece.mid(equals + 1));
            if (!item.value)
                return std::nullopt;
        }
        items.append(std::move(item));
    }
    return items;
}

QList<std::optional<QString>> valuesNamed(const QList<QueryItem>& items, QStringView name)
{
    QList<std::optional<QString>> values;
    for (const QueryItem& item : items) {
        if (item.name == name)
            values.append(item.value);
    }
    return values;
}

bool carriesOnlyState(const AddressParts& address, const QString& state)
{
    if (!address.query)
        return false;
    const auto items = queryItems(*address.query);
    if (!items)
        return false;
    const auto values = valuesNamed(*items, u"state");
    // Two "state" items fail even when both are right, and one without "=" equals no text. Items
    // with other names do not matter.
    return values.size() == 1 && values.front() == state;
}

} // namespace quillmere::oauth
