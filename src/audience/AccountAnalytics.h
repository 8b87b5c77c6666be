#pragma once
// Account analytics: for each connected social account, one record of its audience figures per
// UTC day and the latest metrics of its own posts, kept in three record kinds: "analytics-state"
// (the bookkeeping of refreshes: attempts, errors, the cursor of the next older page),
// "analytics-day" (the day's first and last follower observation) and "analytics-post" (one
// post's text, link and metrics at its last refresh). A refresh records its attempt, takes one
// observation of the audience and one page of posts, and remembers where the next older page
// begins; the poll refreshes each platform whose daily snapshot is on at most once a day.
// A value made per use around the workspace: the application passes the live transport, its
// account session and no override; tests may hand an account of their own. Tokens come only from
// the account session.

#include "accounts/ManagedSocialAccount.h"
#include "audience/AudienceStatus.h"
#include "social/SocialTransport.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {
class SecretStore;
class Workspace;
namespace accounts {
class AccountSession;
}
} // namespace quillmere

namespace quillmere::audience {

struct AnalyticsCapabilities {
    bool followers = false;
    bool posts = false;
    bool any() const { return followers || posts; }
    bool operator==(const AnalyticsCapabilities&) const = default;
};

// One page of the account's own posts: the rows in the platform's order and the next cursor
// (empty: no further page).
struct AnalyticsPostPage {
    QList<QJsonObject> rows;
    QString cursor;
};

// The warnings a refresh returns when one of its steps failed; the step's stored records stay.
inline const QString followersUnavailable =
    QStringLiteral("Follower counts were unavailable. Previously saved observations were kept.");
inline const QString postsUnavailable = QStringLiteral("Post metrics were unavailable. Previously saved observations were kept.");

class AccountAnalytics {
public:
    AccountAnalytics(Workspace& workspace, AudienceStatus& status, SocialTransport transport,
                     accounts::AccountSession* session, std::optional<ManagedSocialAccount> accountOverride = std::nullopt);

    // --- settings, state and keys (no network) ------------------------------------------------
    // Which reads the connection's granted scopes allow.
    static AnalyticsCapabilities capabilities(SocialPlatform platform, const ManagedSocialAccount& account);
    // 32 lower-case hexadecimal digits: the first 16 bytes of SHA-256 of "<platform>:<id>".
    static QString accountKey(SocialPlatform platform, const QString& id);
    // The account's state record among the workspace's records, or none.
    std::optional<WorkspaceRecord> state(SocialPlatform platform, const QString& accountID) const;
    // The last latest-page attempt of a state record; the distant past when there is none.
    static QDateTime attempt(const std::optional<WorkspaceRecord>& state);
    // Whether the daily snapshot is on for the platform's current connection.
    QCoro::Task<bool> automatic(SocialPlatform platform) const;
    // The same for a connection already read: the stored entry is on and was turned on for it.
    static bool automaticFor(const QJsonObject& settings, SocialPlatform platform,
                             const std::optional<ManagedSocialAccount>& connection);
    // Turns the daily snapshot on for the current connection, or off. Fails with "Connect the
    // account first.", "This account needs analytics read permission." or the workspace's error;
    // the stored setting is then unchanged.
    QCoro::Task<void> setAutomatic(bool enabled, SocialPlatform platform) const;

    // --- refresh and poll ---------------------------------------------------------------------
    // Brings the platform's analytics up to date (the latest page, or the next older page) and
    // returns its warnings; a refresh that found nothing to do returns none and writes nothing.
    QCoro::Task<QStringList> refresh(SocialPlatform platform, bool older, QDateTime now) const;
    // Refreshes, one after another, each platform whose daily snapshot is on and whose last
    // latest-page attempt is a day old. Drops every warning and error. `refreshOne` runs each
    // platform's refresh with the poll's own time (the job passes one that paces it on the
    // account's lane); none: refresh.
    using RefreshOne = std::function<QCoro::Task<void>(SocialPlatform platform, QString accountID, QDateTime now)>;
    QCoro::Task<void> poll(QDateTime now, RefreshOne refreshOne = {}, std::function<bool()> cancelled = {}) const;

    // --- requests -----------------------------------------------------------------------------
    // The account's audience figures: "followers" and, where valid, "following", "accountPosts",
    // "totalLikes". Every platform's answer must be about this account.
    QCoro::Task<QJsonObject> profile(SocialPlatform platform, ManagedSocialAccount account) const;
    // One page of the account's own posts from `cursor` (empty: the newest page).
    QCoro::Task<AnalyticsPostPage> posts(SocialPlatform platform, ManagedSocialAccount account, QString cursor) const;
    // One platform item as a post row: postId, publishedAt, content, url, metrics.
    static QJsonObject post(const QJsonObject& item, SocialPlatform platform);
    // Whether a post link of the platform may be stored and shown: https on that platform's own web
    // host, no user, password or port. LinkedIn has no post rows, so no link of it passes.
    static bool isPostLink(SocialPlatform platform, const QUrl& url);

    // Every platform's saved connection (for X only one made with the writer's own developer app);
    // a platform whose keyring item cannot be read counts as not connected.
    static QCoro::Task<QMap<SocialPlatform, ManagedSocialAccount>> savedConnections(SecretStore& secrets);

    // The platform's current connection: the override, else the saved one; none on any failure.
    QCoro::Task<std::optional<ManagedSocialAccount>> currentAccount(SocialPlatform platform) const;

private:
    QCoro::Task<ManagedSocialAccount> authorize(SocialPlatform platform) const;
    QCoro::Task<bool> stillConnected(SocialPlatform platform, QString connectionKey) const;

    Workspace& m_workspace;
    AudienceStatus& m_status;
    SocialTransport m_transport;
    accounts::AccountSession* m_session;
    std::optional<ManagedSocialAccount> m_override;
};

// The daily snapshot switched as a page's switch does it: a failure's sentence goes to the
// workspace's error; the switch shows the stored setting again afterwards.
QCoro::Task<void> switchAutomatic(AccountAnalytics analytics, Workspace* workspace, bool enabled, SocialPlatform platform);

} // namespace quillmere::audience
