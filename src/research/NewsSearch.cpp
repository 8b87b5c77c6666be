#include "research/NewsSearch.h"

#include "base/UnicodeText.h"
#include "platform/http/ServiceEndpoints.h"
#include "research/SourceItems.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <optional>

namespace quillmere::research {

namespace {

constexpr qsizetype mostCollected = 50;
constexpr qsizetype mostMapped = 20;
// A field stops growing once it holds more than this many UTF-8 bytes.
constexpr qsizetype fullField = 5999;
// The most characters one piece of character data adds.
constexpr qsizetype pieceCharacters = 6000;

const QString unsupportedSentence = QStringLiteral("The news feed uses unsupported XML.");
const QString unreadableSentence = QStringLiteral("The news feed was unreadable.");

// One item as the feed gave it: the character data of its title, link, source and pubDate.
using RawItem = QHash<QString, QString>;

bool isCollected(QStringView name)
{
    return name == u"title" || name == u"link" || name == u"source" || name == u"pubDate";
}

// The feed's text as its own encoding gives it (a byte-order mark, or UTF-16 or UTF-32 told by
// its first "<"), else UTF-8, invalid sequences replaced: so a declaration is found whatever the
// encoding.
QString feedText(const QByteArray& feed)
{
    const std::optional<QStringConverter::Encoding> encoding = QStringDecoder::encodingForData(feed, u'<');
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    return decoder.decode(feed);
}

// The items of the feed, at most 50, in document order; throws when the XML does not parse or no
// "rss" element was seen. A document type definition refuses the feed wherever the reader meets
// it, before any entity could be used.
QList<RawItem> collect(const QByteArray& feed)
{
    QXmlStreamReader reader(feed);
    QList<RawItem> items;
    std::optional<RawItem> item;
    QString field;
    bool root = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            throw WorkspaceError(unsupportedSentence);
        case QXmlStreamReader::StartElement: {
            // Names as written: <media:title> is another element than <title>.
            const QStringView name = reader.qualifiedName();
            if (name == u"rss")
                root = true;
            if (name == u"item" && items.size() < mostCollected) {
                item.emplace();
                field.clear();
            }
            if (item && isCollected(name))
                field = name.toString();
            break;
        }
        case QXmlStreamReader::Characters: {
            // CDATA sections contribute nothing, like comments and processing instructions.
            if (!item || field.isEmpty() || reader.isCDATA())
                break;
            QString& value = (*item)[field];
            if (value.toUtf8().size() > fullField)
                break;
            value += unicodeText::leadingCharacters(reader.text().toString(), pieceCharacters);
            break;
        }
        case QXmlStreamReader::EndElement: {
            const QStringView name = reader.qualifiedName();
            if (!field.isEmpty() && name == field)
                field.clear();
            if (name == u"item" && item) {
                items.append(*item);
                item.reset();
                field.clear();
            }
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError() || !root)
        throw WorkspaceError(unreadableSentence);
    return items;
}

// The source item of one collected item, or nothing when its link, title or date does not pass.
std::optional<QJsonObject> newsItem(const RawItem& raw, const QString& topic, const QString& host)
{
    const auto link = raw.find(QStringLiteral("link"));
    const auto headline = raw.find(QStringLiteral("title"));
    if (link == raw.end() || headline == raw.end())
        return std::nullopt;
    const QUrl url(*link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host() != host || !url.userInfo().isEmpty()
        || url.port() != -1 || !url.path().startsWith(QLatin1String("/rss/articles/")))
        return std::nullopt;
    const std::optional<QDateTime> published = rssDate(raw.value(QStringLiteral("pubDate")));
    if (!published)
        return std::nullopt;
    QString title = headline->trimmed();
    const QString source = raw.value(QStringLiteral("source")).trimmed();
    const QString ending = QStringLiteral(" - ") + source;
    if (!source.isEmpty() && title.endsWith(ending))
        title.chop(ending.size());
    const QString shown = unicodeText::leadingCharacters(title, 500);
    return QJsonObject{
        {QStringLiteral("title"), shown},
        {QStringLiteral("text"), shown},
        {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)},
        {QStringLiteral("author"), unicodeText::leadingCharacters(source, 200)},
        {QStringLiteral("origin"), QStringLiteral("News \u00B7 Google News RSS")},
        {QStringLiteral("topic"), topic},
        {QStringLiteral("sourceType"), QStringLiteral("news")},
        {QStringLiteral("postedAt"), workspaceTimestamp(*published)},
    };
}

} // namespace

QUrl newsSearchAddress(const QString& query, int days)
{
    return ServiceEndpoints::address(ServiceEndpoints::Service::newsSearch, QStringLiteral("/rss/search"),
                                     {{QStringLiteral("q"), QStringLiteral("%1 when:%2d").arg(query).arg(days)},
                                      {QStringLiteral("hl"), QStringLiteral("en-US")},
                                      {QStringLiteral("gl"), QStringLiteral("US")},
                                      {QStringLiteral("ceid"), QStringLiteral("US:en")}});
}

QList<QJsonObject> readNewsFeed(const QByteArray& feed, const QString& topic, const QUrl& service)
{
    static const QRegularExpression declaration(QStringLiteral("<!DOCTYPE|<!ENTITY"), QRegularExpression::CaseInsensitiveOption);
    if (feedText(feed).contains(declaration))
        throw WorkspaceError(unsupportedSentence);
    const QList<RawItem> collected = collect(feed);
    QList<QJsonObject> items;
    for (const RawItem& raw : collected.mid(0, mostMapped)) {
        if (std::optional<QJsonObject> item = newsItem(raw, topic, service.host()))
            items.append(std::move(*item));
    }
    return items;
}

QCoro::Task<QList<QJsonObject>> fetchNews(HttpClient& http, QString query, QString topic, int days,
                                          CancellationToken cancellation)
{
    const QString unavailable = QStringLiteral("Google News returned an unavailable feed.");
    HttpRequest request;
    request.url = newsSearchAddress(query, days);
    request.maximumResponseBytes = newsFeedLimit;
    request.timeLimit = std::chrono::seconds(20);
    request.cancellation = std::move(cancellation);
    std::optional<HttpResponse> response;
    std::optional<QString> refusal;
    try {
        response = co_await http.send(request);
    } catch (const HttpError& error) {
        if (error.kind() != HttpError::Kind::tooLarge)
            throw;
        // An answer that is not a feed, or one that says it is larger than the cap, is unavailable;
        // only a feed whose bytes ran past the cap is too large.
        const bool notAFeed = error.answerStatus() && *error.answerStatus() != 200;
        refusal = notAFeed || error.declaredTooLarge() ? unavailable : QStringLiteral("The news feed is too large.");
    }
    if (refusal)
        throw WorkspaceError(*refusal);
    if (response->status != 200)
        throw WorkspaceError(unavailable);
    co_return readNewsFeed(response->body, topic, request.url);
}

} // namespace quillmere::research
