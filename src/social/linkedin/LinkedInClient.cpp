#include "social/linkedin/LinkedInClient.h"

#include "workspace/WorkspaceError.h"

#include <QRegularExpression>

namespace quillmere::social {

HttpHeaders LinkedInClient::restHeaders()
{
    return {{"LinkedIn-Version", "202609"}, {"X-Restli-Protocol-Version", "2.0.0"}};
}

QCoro::Task<QJsonObject> LinkedInClient::identity(QString token, std::chrono::milliseconds timeout) const
{
    co_return co_await get(QStringLiteral("/v2/userinfo"), {}, std::move(token), timeout);
}

QCoro::Task<QJsonObject> LinkedInClient::organizationAcls(QString token, int start) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("q"), QStringLiteral("roleAssignee"));
    query.addQueryItem(QStringLiteral("state"), QStringLiteral("APPROVED"));
    query.addQueryItem(QStringLiteral("start"), QString::number(start));
    query.addQueryItem(QStringLiteral("count"), QStringLiteral("100"));
    co_return co_await get(QStringLiteral("/rest/organizationAcls"), query, std::move(token), std::chrono::seconds(45),
                           restHeaders());
}

QCoro::Task<QJsonObject> LinkedInClient::organization(QString token, QString pageID) const
{
    // The id becomes a path component, so nothing but page digits may go there.
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]{1,24}\\z"));
    if (!digits.match(pageID).hasMatch())
        throw WorkspaceError(QStringLiteral("LinkedIn didn’t identify the company page."));
    co_return co_await get(QStringLiteral("/rest/organizations/") + pageID, {}, std::move(token),
                           std::chrono::seconds(45), restHeaders());
}

} // namespace quillmere::social
