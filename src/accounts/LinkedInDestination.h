#pragma once
// Where a LinkedIn post goes: the member's profile or a company page the member administers.

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere {

class SocialTransport;
class WorkspaceRecord;
struct ManagedSocialAccount;

struct LinkedInDestination {
    QString kind; // "personal" or "organization"
    QString urn;
    QString memberId;
    QString name;

    // Nothing when the stored map is not a valid destination.
    static std::optional<LinkedInDestination> fromFields(const QJsonValue& fields);
    // The stored form, under "linkedinDestination" in drafts and publication records.
    QJsonObject fields() const;

    bool operator==(const LinkedInDestination&) const = default;
};

namespace linkedin_pages {

// Whether the account's granted scopes allow posting to company pages.
bool available(const ManagedSocialAccount& account);

// The destination a LinkedIn draft is scheduled to: the selected one, else the draft's stored one,
// else the member's profile, checked against the account. Throws WorkspaceError.
LinkedInDestination schedulingDestination(const WorkspaceRecord& draft, const ManagedSocialAccount& account,
                                          const std::optional<LinkedInDestination>& selected);

// Page roles that allow posting for a page.
inline const QStringList roles{QStringLiteral("ADMINISTRATOR"), QStringLiteral("CONTENT_ADMINISTRATOR"),
                               QStringLiteral("CONTENT_ADMIN")};

// The company pages the member may post for, as destinations ordered by URN, listed with the
// account's current token. Stores nothing. Throws WorkspaceError or the transport's failure; a
// failure returns no partial list.
QCoro::Task<QList<LinkedInDestination>> refresh(ManagedSocialAccount account, SocialTransport transport);

} // namespace linkedin_pages
} // namespace quillmere
