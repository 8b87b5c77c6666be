#include "accounts/LinkedInDestination.h"

#include "accounts/ManagedSocialAccount.h"
#include "social/linkedin/LinkedInClient.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

#include <set>

namespace quillmere::linkedin_pages {

namespace {

constexpr int pageSize = 100;
constexpr int lastOffset = 900;

// The longest prefix of whole characters (grapheme clusters: a letter with its accents, an emoji
// sequence) with at most `limit` UTF-16 code units.
QString leadingUnits(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    boundaries.setPosition(limit);
    const qsizetype cut = boundaries.isAtBoundary() ? limit : boundaries.toPreviousBoundary();
    return text.left(std::max<qsizetype>(cut, 0));
}

} // namespace

QCoro::Task<QList<LinkedInDestination>> refresh(ManagedSocialAccount account, SocialTransport transport)
{
    if (!available(account))
        throw WorkspaceError(QStringLiteral("Reconnect a LinkedIn developer app with company-page access."));
    const social::LinkedInClient client(std::move(transport));
    const QString token = account.session.accessToken;
    const QString member = QStringLiteral("urn:li:person:") + account.id;
    static const QRegularExpression organization(QStringLiteral("\\Aurn:li:organization:[0-9]{1,24}\\z"));

    // std::set orders the URNs as plain strings, unit by unit.
    std::set<QString> urns;
    for (int offset = 0;; offset += pageSize) {
        const QJsonObject answer = co_await client.organizationAcls(token, offset);
        const QJsonValue elements = answer.value(QStringLiteral("elements"));
        const QJsonArray list = elements.toArray();
        const bool allObjects = std::all_of(list.begin(), list.end(), [](const QJsonValue& v) { return v.isObject(); });
        if (!elements.isArray() || list.size() > pageSize || !allObjects)
            throw WorkspaceError(QStringLiteral("LinkedIn returned an unreadable company-page list."));
        for (const QJsonValue& value : list) {
            const QJsonObject element = value.toObject();
            const QJsonValue state = element.value(QStringLiteral("state"));
            const QJsonValue assignee = element.value(QStringLiteral("roleAssignee"));
            const QJsonValue role = element.value(QStringLiteral("role"));
            const QJsonValue page = element.value(QStringLiteral("organization"));
            if (state.toString() == QLatin1String("APPROVED") && state.isString() && assignee.isString()
                && assignee.toString() == member && role.isString() && roles.contains(role.toString())
                && page.isString() && organization.match(page.toString()).hasMatch())
                urns.insert(page.toString());
        }
        if (list.size() < pageSize)
            break;
        if (offset == lastOffset)
            throw WorkspaceError(QStringLiteral("LinkedIn returned too many company-page roles."));
    }

    QList<LinkedInDestination> pages;
    for (const QString& urn : urns) {
        const QString pageID = urn.section(QLatin1Char(':'), -1);
        const QJsonObject answer = co_await client.organization(token, pageID);
        const QJsonValue id = answer.value(QStringLiteral("id"));
        const QJsonValue name = answer.value(QStringLiteral("localizedName"));
        const bool sameID = (id.isString() && id.toString() == pageID)
            || (id.isDouble() && QString::number(id.toInteger()) == pageID);
        if (!sameID || !name.isString() || name.toString().trimmed().isEmpty())
            throw WorkspaceError(QStringLiteral("LinkedIn didn’t identify the company page."));
        pages << LinkedInDestination{QStringLiteral("organization"), urn, account.id, leadingUnits(name.toString(), 300)};
    }
    co_return pages;
}

} // namespace quillmere::linkedin_pages
