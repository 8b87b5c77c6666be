#include "social/LinkDetection.h"

#include <QRegularExpression>

#include <libpsl.h>

#include <algorithm>
#include <optional>

namespace quillmere::social {

namespace {

// The longest text the workspace stores (a newsletter body); nothing beyond it is searched, so
// hostile text costs no more than the longest real one.
constexpr qsizetype maxSearchedText = 200'000;

const QString trailingPunctuation = QStringLiteral(".,;:!?'\"*]>");

// A link never ends in sentence punctuation; a closing parenthesis is left for the caller's
// balancing rule.
qsizetype trimmedLength(const QString& text, qsizetype start, qsizetype length)
{
    while (length > 0 && trailingPunctuation.contains(text.at(start + length - 1)))
        --length;
    return length;
}

// One match as the patterns give it: where it is, and the scheme as written when it has one.
struct Found {
    qsizetype start = 0;
    qsizetype length = 0;
    QString scheme;
};

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiAlnum(QChar c) { return isAsciiLetter(c) || (c >= u'0' && c <= u'9'); }
bool isAsciiWord(QChar c) { return isAsciiAlnum(c) || c == u'_'; }
// What may stand right before an address or mail link: a word character, dot, plus or minus
// there means the match is the tail of something longer.
bool continuesWord(const QString& text, qsizetype at)
{
    if (at == 0)
        return false;
    const QChar c = text.at(at - 1);
    return isAsciiWord(c) || c == u'.' || c == u'+' || c == u'-';
}
bool isLocalPart(QChar c)
{
    return isAsciiAlnum(c) || c == u'.' || c == u'_' || c == u'%' || c == u'+' || c == u'-';
}
bool isHostLabel(QChar c) { return isAsciiAlnum(c) || c == u'-'; }
// The characters a mail link runs through (ASCII white space, angle brackets, quotes and
// parentheses end it).
bool isMailLinkText(QChar c)
{
    switch (c.unicode()) {
    case u' ': case u'\t': case u'\n': case u'\v': case u'\f': case u'\r':
    case u'<': case u'>': case u'"': case u'(': case u')':
        return false;
    default:
        return true;
    }
}

// Written-out mail links: "mailto:" (any case), then text up to the next space or bracket that
// holds an "@" with something on either side. The whole run is the link.
QList<Found> mailLinks(const QString& text, qsizetype size)
{
    static const QString prefix = QStringLiteral("mailto:");
    QList<Found> found;
    qsizetype from = 0;
    while (true) {
        const qsizetype start = text.indexOf(prefix, from, Qt::CaseInsensitive);
        if (start < 0 || start + prefix.size() > size)
            break;
        if (continuesWord(text, start)) {
            from = start + 1;
            continue;
        }
        const qsizetype body = start + prefix.size();
        qsizetype end = body;
        qsizetype at = -1;
        while (end < size && isMailLinkText(text.at(end))) {
            if (at < 0 && end > body && text.at(end) == u'@')
                at = end;
            ++end;
        }
        // Any later "mailto:" inside this run ends at the same place with less text before the
        // "@", so the whole run is decided here.
        if (at >= 0 && at < end - 1)
            found.append({start, end - start, text.mid(start, prefix.size() - 1)});
        from = end;
    }
    return found;
}

// Where a mail host that begins at `from` ends: dot-ended labels, then a last label of two or
// more letters that no word character or hyphen follows. The most labels that give such an
// ending win. Nothing when none does.
std::optional<qsizetype> mailHostEnd(const QString& text, qsizetype from, qsizetype size)
{
    QList<qsizetype> lastLabels;
    qsizetype at = from;
    while (true) {
        qsizetype end = at;
        while (end < size && isHostLabel(text.at(end)))
            ++end;
        if (end == at || end >= size || text.at(end) != u'.')
            break;
        at = end + 1;
        lastLabels.append(at);
    }
    for (auto it = lastLabels.crbegin(); it != lastLabels.crend(); ++it) {
        qsizetype end = *it;
        while (end < size && isAsciiLetter(text.at(end)))
            ++end;
        if (end - *it >= 2 && (end == size || !(isAsciiWord(text.at(end)) || text.at(end) == u'-')))
            return end;
    }
    return std::nullopt;
}

// E-mail addresses: a local part of letters, digits and "._%+-" that starts where no word
// character, dot, plus or minus stands before it, an "@", and a mail host. Each "@" is looked at
// once, with the text between it and the previous one, so the work grows with the text.
QList<Found> mailAddresses(const QString& text, qsizetype size)
{
    QList<Found> found;
    qsizetype from = 0;
    qsizetype at = text.indexOf(u'@');
    while (at >= 0 && at < size) {
        qsizetype local = at;
        while (local > from && isLocalPart(text.at(local - 1)))
            --local;
        // The earliest place an address may begin; inside the local part, only after a "%".
        qsizetype start = local;
        while (start < at && continuesWord(text, start))
            ++start;
        if (start < at) {
            if (const std::optional<qsizetype> end = mailHostEnd(text, at + 1, size)) {
                found.append({start, *end - start, {}});
                from = *end;
                at = text.indexOf(u'@', from);
                continue;
            }
        }
        at = text.indexOf(u'@', at + 1);
    }
    return found;
}

QList<Found> patternMatches(const QRegularExpression& pattern, const QString& text, qsizetype size)
{
    QList<Found> found;
    auto it = pattern.globalMatch(QStringView(text).first(size));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        found.append({match.capturedStart(), match.capturedLength(), match.captured(1)});
    }
    return found;
}

// Whether the span meets a link already taken; `taken` is in order and never overlaps, so only
// the last link starting before the span's end can reach into it.
bool overlaps(const QList<DetectedLink>& taken, qsizetype start, qsizetype length)
{
    auto after = std::lower_bound(taken.cbegin(), taken.cend(), start + length,
                                  [](const DetectedLink& link, qsizetype end) { return link.start < end; });
    if (after == taken.cbegin())
        return false;
    --after;
    return after->start + after->length > start;
}

} // namespace

bool hasPublicSuffix(const QString& host)
{
    const psl_ctx_t* psl = psl_builtin();
    if (!psl || host.isEmpty() || !host.contains(QLatin1Char('.')))
        return false;
    const QByteArray name = host.toLower().toUtf8();
    const int exact = PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE;
    // The host itself must not be a suffix ("co.uk"), and its last label must be a known one.
    if (psl_is_public_suffix2(psl, name.constData(), exact))
        return false;
    const QByteArray last = name.mid(name.lastIndexOf('.') + 1);
    return psl_is_public_suffix2(psl, last.constData(), exact) != 0;
}

QList<DetectedLink> detectLinks(const QString& text)
{
    static const QRegularExpression absolute(
        QStringLiteral("(?<![\\w.+-])(https?|ftp)://[^\\s<>\"\\x{201C}\\x{201D}]+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression bare(
        QStringLiteral("(?<![\\w@./:-])((?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\.)+[A-Za-z][A-Za-z0-9-]{0,62})"
                       "(?![\\w-])(?::[0-9]{1,5})?(?:[/?#][^\\s<>\"\\x{201C}\\x{201D}]*)?"),
        QRegularExpression::UseUnicodePropertiesOption);

    const qsizetype size = std::min(text.size(), maxSearchedText);
    QList<DetectedLink> links;
    // Each kind in turn, in order of precedence; a later kind never takes text an earlier one has.
    const auto collect = [&](const QList<Found>& found, const QString& fixedScheme, bool checkHost) {
        QList<DetectedLink> added;
        for (const Found& match : found) {
            const qsizetype length = trimmedLength(text, match.start, match.length);
            if (length == 0 || overlaps(links, match.start, length) || overlaps(added, match.start, length))
                continue;
            if (checkHost && !hasPublicSuffix(match.scheme))
                continue;
            const QString scheme = fixedScheme.isEmpty() ? match.scheme.toLower() : fixedScheme;
            added.append({match.start, length, scheme, text.mid(match.start, length)});
        }
        links.append(added);
        std::sort(links.begin(), links.end(),
                  [](const DetectedLink& a, const DetectedLink& b) { return a.start < b.start; });
    };
    collect(patternMatches(absolute, text, size), {}, false);
    collect(mailLinks(text, size), {}, false);
    collect(mailAddresses(text, size), QStringLiteral("mailto"), false);
    collect(patternMatches(bare, text, size), QStringLiteral("http"), true);
    return links;
}

} // namespace quillmere::social
