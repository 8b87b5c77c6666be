// Reddit: posts of the last month that match the query, through the Apify Reddit actor; the
// comments it may also return are left out.

#include "research/sources/SourceRequests.h"

#include <QJsonArray>

namespace quillmere::research {

namespace {

constexpr RowField redditFields[]{{"title", "title"},   {"text", "body"},       {"url", "url"},
                              {"postedAt", "createdAt"}, {"author", "username"}, {"likes", "upVotes"},
                              {"replies", "numberOfComments"}};

} // namespace

QList<QJsonObject> redditItems(const QList<QJsonObject>& rows)
{
    // The actor's word for a post, not one of ours.
    const QString postRow = QStringLiteral("post");
    QList<QJsonObject> items;
    for (const QJsonObject& row : rows) {
        const QJsonValue dataType = row.value(QLatin1String("dataType"));
        if (dataType.isString() && dataType.toString() == postRow)
            items.append(sourceItem(row, redditFields, QStringLiteral("reddit")));
    }
    return items;
}

QCoro::Task<QList<QJsonObject>> searchReddit(const BriefSourceServices& services, QString query)
{
    const QJsonObject input{
        {QStringLiteral("searches"), QJsonArray{query}},
        {QStringLiteral("searchPosts"), true},
        {QStringLiteral("skipComments"), true},
        {QStringLiteral("time"), QStringLiteral("month")},
        {QStringLiteral("sort"), QStringLiteral("relevance")},
        {QStringLiteral("includeMediaLinks"), true},
        {QStringLiteral("maxItems"), 20},
        {QStringLiteral("maxPostCount"), 20},
    };
    const QList<QJsonObject> found = co_await apifyRows(services, QStringLiteral("trudax~reddit-scraper-lite"), input);
    co_return redditItems(found);
}

} // namespace quillmere::research
