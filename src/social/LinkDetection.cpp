#include "social/LinkDetection.h"

#include <QRegularExpression>

#include <libpsl.h>

#include <algorithm>

namespace quillmere::social {

namespace {

const QString trailingPunctuation = QStringLiteral(".,;:!?'\"*]>");

// A link never ends in sentence punctuation; a closing parenthesis is left for the caller's
// balancing rule.
qsizetype trimmedLength(const QString& text, qsizetype start, qsizetype length)
{
    while (length > 0 && trailingPunctuation.contains(text.at(start + length - 1)))
        --length;
    return length;
}

bool overlaps(const QList<DetectedLink>& links, qsizetype start, qsizetype length)
{
    return std::any_of(links.cbegin(), links.cend(), [&](const DetectedLink& link) {
        return start < link.start + link.length && link.start < start + length;
    });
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
    static const QRegularExpression mailto(QStringLiteral("(?<![\\w.+-])(mailto):[^\\s<>\"()]+@[^\\s<>\"()]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression email(
        QStringLiteral("(?<![\\w.+-])[A-Za-z0-9._%+-]+@(?:[A-Za-z0-9-]+\\.)+[A-Za-z]{2,}(?![\\w-])"));
    static const QRegularExpression bare(
        QStringLiteral("(?<![\\w@./:-])((?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\.)+[A-Za-z][A-Za-z0-9-]{0,62})"
                       "(?![\\w-])(?::[0-9]{1,5})?(?:[/?#][^\\s<>\"\\x{201C}\\x{201D}]*)?"),
        QRegularExpression::UseUnicodePropertiesOption);

    QList<DetectedLink> links;
    const auto collect = [&](const QRegularExpression& pattern, const QString& fixedScheme, bool checkHost) {
        auto it = pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            const qsizetype start = match.capturedStart();
            const qsizetype length = trimmedLength(text, start, match.capturedLength());
            if (length == 0 || overlaps(links, start, length))
                continue;
            if (checkHost && !hasPublicSuffix(match.captured(1)))
                continue;
            const QString scheme = fixedScheme.isEmpty() ? match.captured(1).toLower() : fixedScheme;
            links.append({start, length, scheme, text.mid(start, length)});
        }
    };
    collect(absolute, {}, false);
    collect(mailto, {}, false);
    collect(email, QStringLiteral("mailto"), false);
    collect(bare, QStringLiteral("http"), true);
    std::sort(links.begin(), links.end(),
              [](const DetectedLink& a, const DetectedLink& b) { return a.start < b.start; });
    return links;
}

} // namespace quillmere::social
