// Hacker News: the stories of its search API created since the start of the window, each linked to
// its Hacker News item page whatever the story's own link.

#include "research/SourceItems.h"
#include "research/sources/SourceRequests.h"

namespace quillmere::research {

namespace {

constexpr RowField hitFields[]{{"title", "title"},   {"text", "story_text"}, {"postedAt", "created_at"},
                               {"author", "author"}, {"likes", "points"},    {"replies", "num_comments"}};

// The item of one hit, or nothing when its "objectID" is not text that reads as a whole number.
std::optional<QJsonObject> hackerNewsItem(const QJsonObject& hit)
{
    const QJsonValue objectID = hit.value(QLatin1String("objectID"));
    const std::optional<qint64> id = objectID.isString() ? metric(objectID) : std::nullopt;
    if (!id)
        return std::nullopt;
    QJsonObject item = sourceItem(hit, hitFields, QStringLiteral("hackernews"));
    const QUrl page = ServiceEndpoints::address(ServiceEndpoints::Service::hackerNewsWebsite, QStringLiteral("/item"),
                                                {{QStringLiteral("id"), QString::number(*id)}});
    item.insert(QStringLiteral("url"), page.toString(QUrl::FullyEncoded));
    return item;
}

} // namespace

QList<QJsonObject> hackerNewsItems(const QJsonObject& answer)
{
    QList<QJsonObject> found;
    for (const QJsonObject& hit : rows(answer, QStringLiteral("hits"))) {
        if (std::optional<QJsonObject> item = hackerNewsItem(hit))
            found.append(std::move(*item));
    }
    return found;
}

QCoro::Task<QList<QJsonObject>> searchHackerNews(const BriefSourceServices& services, QString query, QDateTime since)
{
    const QList<std::pair<QString, QString>> items{
        {QStringLiteral("query"), query},
        {QStringLiteral("tags"), QStringLiteral("story")},
        {QStringLiteral("numericFilters"), QStringLiteral("created_at_i>=%1").arg(since.toSecsSinceEpoch())},
        {QStringLiteral("hitsPerPage"), QStringLiteral("20")}};
    const QJsonObject answer = co_await directAnswer(services, ServiceEndpoints::Service::hackerNewsSearch,
                                                     QStringLiteral("/api/v1/search"), items, HttpHeaders());
    co_return hackerNewsItems(answer);
}

} // namespace quillmere::research
