#include "model/XThreadText.h"

#include "base/UnicodeText.h"

#include <QRegularExpression>

namespace quillmere {

namespace {

const QString kMarker = QStringLiteral("<!-- quillmere:x-reply -->");
const QString kArticleLink = QStringLiteral("https://x.com/article");

// The patterns are written for PCRE2 with the meaning the ICU originals have: `(*ANY)` makes
// `^` and `$` honour every Unicode line terminator as ICU's multi-line mode does, and ICU's
// `\s` is the Unicode White_Space set (PCRE2's own `\s` is ASCII only).
const QRegularExpression& markerBoundary()
{
    static const QRegularExpression pattern(QStringLiteral(
        "(*ANY)(?m)(?:\\r?\\n){0,2}^[ \\t]*<!-- quillmere:x-reply -->[ \\t]*(?=\\r?$)(?:\\r?\\n){0,2}"));
    return pattern;
}

const QRegularExpression& blankLine()
{
    static const QRegularExpression pattern(QStringLiteral("\\r?\\n[\\t\\n\\x{0B}\\f\\r\\x{85}\\p{Z}]*\\r?\\n"));
    return pattern;
}

const QRegularExpression& link()
{
    static const QRegularExpression pattern(QStringLiteral("(?i)https?://[^\\t\\n\\x{0B}\\f\\r\\x{85}\\p{Z}]+"));
    return pattern;
}

const QRegularExpression& articleMarker()
{
    static const QRegularExpression pattern(QStringLiteral("\\[\\[X article: [A-Z]{3}-[0-9]+\\]\\]\\z"));
    return pattern;
}

} // namespace

QString title(XPostStyle style)
{
    switch (style) {
    case XPostStyle::post:
        return QStringLiteral("Single post");
    case XPostStyle::followup:
        return QStringLiteral("Post with reply");
    case XPostStyle::thread:
        return QStringLiteral("Thread");
    }
    return {};
}

QString instructions(XPostStyle style)
{
    switch (style) {
    case XPostStyle::post:
        return QStringLiteral("Write one X post.");
    case XPostStyle::followup:
        return QStringLiteral("Write exactly two X posts. Make the opening substantial and put all "
                              "supplied URLs in the follow-up reply.");
    case XPostStyle::thread:
        return QStringLiteral("Write a coherent thread of 3 to 8 X posts. Put supplied URLs in the "
                              "final reply.");
    }
    return {};
}

namespace XThreadText {

QStringList parts(const QString& text)
{
    const QString source = unicodeText::wellFormed(text);
    const QString nul(QChar(0));
    if (source.contains(kMarker)) {
        QString split = source;
        split.replace(markerBoundary(), nul);
        // Once a marker line splits the text, blank lines stay inside their post.
        if (split != source)
            return split.split(QChar(0));
    }
    QString split = source;
    split.replace(blankLine(), nul);
    return split.split(QChar(0));
}

QStringList posts(const QString& text)
{
    QStringList result;
    for (const QString& part : parts(text)) {
        QString post = part.trimmed();
        if (!post.isEmpty())
            result.append(post);
    }
    return result;
}

QString readable(const QString& text)
{
    if (!text.contains(kMarker))
        return text;
    QString result;
    qsizetype from = 0;
    QRegularExpressionMatchIterator matches = markerBoundary().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(text).mid(from, match.capturedStart() - from);
        // A marker at either end of the text separates nothing from the words.
        if (match.capturedStart() > 0 && match.capturedEnd() < text.size())
            result += QStringLiteral("\n\n");
        from = match.capturedEnd();
    }
    result += QStringView(text).mid(from);
    return result;
}

qsizetype characters(const QString& text)
{
    if (!text.contains(kMarker))
        return unicodeText::graphemeCount(text);
    // PCRE2 matches nothing in ill-formed text; the cleaned copy has as many characters.
    QString words = unicodeText::wellFormed(text);
    words.remove(markerBoundary());
    return unicodeText::graphemeCount(words);
}

QString singlePost(const QString& text) { return text.trimmed(); }

bool validSinglePost(const QString& text)
{
    const QString post = singlePost(text);
    return !post.isEmpty() && !post.contains(QChar(0)) && !post.contains(kMarker)
        && !XReplyArticle(post).reference && weight(post) <= postWeightLimit;
}

int weight(const QString& post)
{
    const XReplyArticle article(unicodeText::wellFormed(post));
    QString weighed = article.copy;
    if (article.reference) {
        if (!weighed.isEmpty())
            weighed.append(QLatin1Char('\n'));
        weighed.append(kArticleLink);
    }
    weighed.replace(link(), QString(linkWeight, QLatin1Char('x')));

    int total = 0;
    for (qsizetype i = 0; i < weighed.size(); ++i) {
        const QChar c = weighed.at(i);
        if (c.isHighSurrogate() && i + 1 < weighed.size() && weighed.at(i + 1).isLowSurrogate()) {
            ++i; // one scalar above the Basic Multilingual Plane
            total += 2;
        } else {
            total += c.unicode() >= 0x1100 ? 2 : 1;
        }
    }
    return total;
}

bool valid(const QString& text, const QString& format, int openingLimit)
{
    const QStringList all = posts(text);
    const int most = fromRaw<XPostStyle>(format) == XPostStyle::followup ? 2 : limit;
    if (all.size() < 2 || all.size() > most)
        return false;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (weight(all.at(i)) > (i == 0 ? openingLimit : postWeightLimit))
            return false;
    }
    return true;
}

} // namespace XThreadText

XReplyArticle::XReplyArticle(const QString& post)
{
    // PCRE2 matches nothing in ill-formed text; the cleaned copy keeps every position, so the
    // match is read there and the copy cut from the text as written.
    const QRegularExpressionMatch match = articleMarker().match(unicodeText::wellFormed(post));
    if (!match.hasMatch()) {
        copy = post;
        return;
    }
    copy = post.left(match.capturedStart());
    // Only a bare line feed goes; a CR LF pair is kept as written.
    if (copy.endsWith(QLatin1Char('\n')) && !copy.endsWith(QLatin1String("\r\n")))
        copy.chop(1);
    const QString marker = match.captured();
    reference = marker.mid(prefix.size(), marker.size() - prefix.size() - 2);
}

QString XReplyArticle::attach(const std::optional<QString>& reference, const QString& text)
{
    if (!reference)
        return text;
    QString result = text;
    if (!result.isEmpty())
        result.append(QLatin1Char('\n'));
    return result + prefix + *reference + QStringLiteral("]]");
}

} // namespace quillmere
