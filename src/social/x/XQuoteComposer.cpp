/*
 * Recognises links to a single X post and builds addresses from them. postID does the checking and
 * postURL rebuilds the link from the id alone, so the account name, query and fragment of the
 * original are gone. source sends a record's stored link through postURL, which gives it the same
 * checks as a pasted one.
 */
#include "social/x/XQuoteComposer.h"

#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace quillmere::x_quote_composer {

namespace {

std::optional<QString> postID(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString host = url.host().toLower();
    const QStringList hosts{QLatin1String(currentHost), QLatin1String(formerHost)};
    bool known = false;
    for (const QString& base : hosts) {
        // Hosts are compared whole, so "notx.com" does not pass for "x.com".
        if (host == base || host == QLatin1String("www.") + base || host == QLatin1String("mobile.") + base)
            known = true;
    }
    // port() is -1 only when the link names no port, so even an explicit ":443" is refused.
    if (url.scheme().toLower() != QLatin1String("https") || !known || !url.userName().isEmpty()
        || !url.password().isEmpty() || url.port() != -1)
        return std::nullopt;
    // The id must be followed by a slash or the end of the path. Twenty digits therefore fail
    // instead of being cut to nineteen.
    static const QRegularExpression pattern(
        QStringLiteral("\\A/(?:[A-Za-z0-9_]{1,15}|i/web)/status(?:es)?/[0-9]{1,19}(?:/|\\z)"));
    const auto match = pattern.match(url.path(QUrl::FullyEncoded));
    if (!match.hasMatch())
        return std::nullopt;
    // For "/name/status/42/photo/1" the match stops at "/name/status/42/", and skipping empty
    // parts makes "42" the last piece.
    const QStringList pieces = match.captured(0).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.last();
}

} // namespace

std::optional<QUrl> postURL(const QString& link)
{
    const auto id = postID(link);
    if (!id)
        return std::nullopt;
    return QUrl(QStringLiteral("https://%1/i/web/status/%2").arg(QLatin1String(currentHost), *id));
}

std::optional<QUrl> source(const WorkspaceRecord& record)
{
    const QJsonValue quote = record.fields.value(RecordField::quoteSource);
    if (!quote.isObject() || !quote.toObject().value(RecordField::url).isString())
        return std::nullopt;
    return postURL(quote.toObject().value(RecordField::url).toString());
}

std::optional<QUrl> url(const QString& text, const QUrl& quoting)
{
    // Trimming is only for this test; the text itself keeps its outer spaces.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    // Every reserved character, "+" included, is percent-encoded so "C++" arrives as written.
    const QByteArray query = "text=" + QUrl::toPercentEncoding(text) + "&url="
        + QUrl::toPercentEncoding(quoting.toString(QUrl::FullyEncoded));
    QUrl result;
    result.setScheme(QStringLiteral("https"));
    result.setHost(QLatin1String(currentHost));
    result.setPath(QStringLiteral("/intent/post"));
    result.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

} // namespace quillmere::x_quote_composer
