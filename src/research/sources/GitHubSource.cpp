// GitHub: issues and pull requests whose title or body holds the query as a phrase, created since
// the start day of the window.

#include "research/sources/SourceRequests.h"

namespace quillmere::research {

namespace {

// A third name is the object that holds the value: the author is "login" inside "user", and the
// likes are "total_count" inside "reactions". A field the issue lacks is left out of the item.
constexpr RowField issueFields[]{{"title", "title"},         {"text", "body"},
                                 {"url", "html_url"},        {"postedAt", "created_at"},
                                 {"author", "login", "user"}, {"likes", "total_count", "reactions"},
                                 {"replies", "comments"}};

} // namespace

// An unreadable list, or a single row with an "error" key, throws from rows and gives no items at
// all.
QList<QJsonObject> gitHubItems(const QJsonObject& answer)
{
    QList<QJsonObject> found;
    for (const QJsonObject& issue : rows(answer, QStringLiteral("items")))
        found.append(sourceItem(issue, issueFields, QStringLiteral("github")));
    return found;
}

QCoro::Task<QList<QJsonObject>> searchGitHub(const BriefSourceServices& services, QString query, QDateTime since)
{
    const QList<std::pair<QString, QString>> items{
        {QStringLiteral("q"), QStringLiteral("\"%1\" in:title,body created:>=%2").arg(query, startDay(since))},
        {QStringLiteral("per_page"), QStringLiteral("20")}};
    const HttpHeaders headers{{"Accept", "application/vnd.github+json"}};
    const QJsonObject answer = co_await directAnswer(services, ServiceEndpoints::Service::githubApi,
                                                     QStringLiteral("/search/issues"), items, headers);
    co_return gitHubItems(answer);
}

} // namespace quillmere::research
