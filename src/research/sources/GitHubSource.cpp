// GitHub: issues and pull requests whose title or body holds the query as a phrase, created since
// the start day of the window.

#include "research/sources/SourceRequests.h"

namespace quillmere::research {

namespace {

constexpr RowField issueFields[]{{"title", "title"},         {"text", "body"},
                                 {"url", "html_url"},        {"postedAt", "created_at"},
                                 {"author", "login", "user"}, {"likes", "total_count", "reactions"},
                                 {"replies", "comments"}};

} // namespace

QCoro::Task<QList<QJsonObject>> searchGitHub(const BriefSourceServices& services, QString query, QDateTime since)
{
    const QList<std::pair<QString, QString>> items{
        {QStringLiteral("q"), QStringLiteral("\"%1\" in:title,body created:>=%2").arg(query, startDay(since))},
        {QStringLiteral("per_page"), QStringLiteral("20")}};
    const HttpHeaders headers{{"Accept", "application/vnd.github+json"}};
    const QList<QJsonObject> issues = co_await directRows(services, ServiceEndpoints::Service::githubApi,
                                                          QStringLiteral("/search/issues"), items, headers,
                                                          QStringLiteral("items"));
    QList<QJsonObject> found;
    for (const QJsonObject& issue : issues)
        found.append(sourceItem(issue, issueFields, QStringLiteral("github")));
    co_return found;
}

} // namespace quillmere::research
