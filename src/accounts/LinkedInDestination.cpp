#include "accounts/LinkedInDestination.h"

#include "accounts/ManagedSocialAccount.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"

#include <QRegularExpression>

namespace quillmere {

namespace {

QStringList scopePieces(const ManagedSocialAccount& account)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    return account.session.scopes.value_or(QString()).split(separators, Qt::SkipEmptyParts);
}

} // namespace

std::optional<LinkedInDestination> LinkedInDestination::fromFields(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject map = value.toObject();
    for (const char* key : {"kind", "urn", "memberId", "name"}) {
        if (!map.value(QLatin1String(key)).isString())
            return std::nullopt;
    }
    LinkedInDestination destination{map.value(QLatin1String("kind")).toString(),
                                    map.value(QLatin1String("urn")).toString(),
                                    map.value(QLatin1String("memberId")).toString(),
                                    map.value(QLatin1String("name")).toString()};
    if (destination.name.isEmpty() || destination.name.size() > 300)
        return std::nullopt;
    static const QRegularExpression member(QStringLiteral("\\A[A-Za-z0-9_-]{1,200}\\z"));
    if (!member.match(destination.memberId).hasMatch())
        return std::nullopt;
    if (destination.kind == QLatin1String("personal")) {
        if (destination.urn != QLatin1String("urn:li:person:") + destination.memberId)
            return std::nullopt;
    } else if (destination.kind == QLatin1String("organization")) {
        static const QRegularExpression page(QStringLiteral("\\Aurn:li:organization:[0-9]{1,24}\\z"));
        if (!page.match(destination.urn).hasMatch())
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return destination;
}

QJsonObject LinkedInDestination::fields() const
{
    return QJsonObject{{QStringLiteral("kind"), kind},
                       {QStringLiteral("urn"), urn},
                       {QStringLiteral("memberId"), memberId},
                       {QStringLiteral("name"), name}};
}

namespace linkedin_pages {

bool available(const ManagedSocialAccount& account)
{
    const QStringList pieces = scopePieces(account);
    return pieces.contains(QStringLiteral("w_organization_social"))
        && (pieces.contains(QStringLiteral("r_organization_admin"))
            || pieces.contains(QStringLiteral("rw_organization_admin")));
}

LinkedInDestination schedulingDestination(const WorkspaceRecord& draft, const ManagedSocialAccount& account,
                                          const std::optional<LinkedInDestination>& selected)
{
    const LinkedInDestination profile{QStringLiteral("personal"), QStringLiteral("urn:li:person:") + account.id,
                                      account.id, account.name};
    const QJsonObject fields = draft.fields;
    const bool hasStoredField = fields.contains(QStringLiteral("linkedinDestination"));
    const auto stored = LinkedInDestination::fromFields(fields.value(QStringLiteral("linkedinDestination")));
    if (!selected && hasStoredField && !stored)
        throw WorkspaceError(QStringLiteral("Choose a valid LinkedIn destination before scheduling."));
    const LinkedInDestination chosen = selected ? *selected : stored ? *stored : profile;

    QList<LinkedInDestination> candidates{profile};
    if (available(account) && account.linkedInPages)
        candidates += *account.linkedInPages;

    const LinkedInDestination* match = nullptr;
    if (chosen.memberId == account.id) {
        for (const LinkedInDestination& candidate : candidates) {
            if (candidate.urn == chosen.urn && candidate.memberId == account.id) {
                match = &candidate;
                break;
            }
        }
    }
    if (!match)
        throw WorkspaceError(QStringLiteral(
            "Choose your current LinkedIn profile or refresh the company pages in Connections before scheduling."));
    const LinkedInDestination result = *match;
    if (result.kind == QLatin1String("personal")) {
        const QStringList pieces = scopePieces(account);
        if (!pieces.isEmpty() && !pieces.contains(QStringLiteral("w_member_social")))
            throw WorkspaceError(QStringLiteral("Reconnect LinkedIn with permission to publish to your profile."));
    }
    return result;
}

} // namespace linkedin_pages
} // namespace quillmere
