#pragma once
// The X replies inbox: the posts in which other X users mention or answer the writer's connected X
// account, kept as "reply-inbox" records. A refresh fetches one page of mentions (the newest, going
// on with a catch-up under way, or the next older page) and stores it with its cursors in one
// transaction; the poll refreshes the newest page at most every five minutes while monitoring is
// on. The read side lists the rows newest first, with the mentions the account answered through a
// published X reply shown as replied, and tells whether monitoring is on, when the inbox was last
// checked and whether an older page is left. An inbox is made per use; it keeps nothing of its own:
// everything lives in the settings "replyMonitoringX" and "replyInboxSync", the records and the
// status object's busy flag. Every token comes from the account session.

#include "accounts/ManagedSocialAccount.h"
#include "model/InboxStatuses.h"
#include "social/x/XClient.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace quillmere {
class Workspace;
namespace accounts {
class AccountSession;
}
} // namespace quillmere

namespace quillmere::audience {

class AudienceStatus;

// One listed mention: its record (shared with the workspace's copy), its stored status read once,
// whether a published X reply of the account answers it, and when it was posted.
struct ReplyRow {
    WorkspaceRecord record;
    std::optional<ReplyStatus> status;
    // Shown as replied; never stored. An ignored mention stays ignored.
    bool replied = false;
    std::optional<QDateTime> createdAt;

    bool ignored() const { return status == ReplyStatus::archived; }
};

class ReplyInbox {
public:
    // `accountOverride`, when given, is the account everywhere: no keyring read, no token refresh.
    ReplyInbox(Workspace& workspace, AudienceStatus& status, accounts::AccountSession& session, social::XClient x,
               std::optional<ManagedSocialAccount> accountOverride = std::nullopt);

    // The account in use: the override, else the saved own-app X connection; the keyring's failure
    // passes on.
    QCoro::Task<std::optional<ManagedSocialAccount>> account() const;

    // Refreshes the newest page when monitoring is on and the last attempt is at least five minutes
    // before `now`. Never fails: a failed refresh is the workspace's notice.
    QCoro::Task<void> poll(QDateTime now);
    // The same, passing a failed refresh on (after putting it in the notice), for the keyed job
    // that backs the account off after a failure.
    QCoro::Task<void> pollOrThrow(QDateTime now);
    // Fetches one page (`older`: the next older page of the history) and stores it; the number of
    // mentions stored for the first time. 0 without a request while another refresh runs, and for
    // an older page when the history is exhausted.
    QCoro::Task<int> refresh(bool older, QDateTime now);

    // Switches monitoring on for the account in use ("Connect X with read permission before
    // enabling monitoring." without an account that may read) or off.
    QCoro::Task<void> setMonitoring(bool on);

    // The read side, over the account in use as account() gave it (none: no account).
    static QList<ReplyRow> rows(const Workspace& workspace, const std::optional<ManagedSocialAccount>& account);
    static bool monitoring(const Workspace& workspace, const std::optional<ManagedSocialAccount>& account);
    static std::optional<QDateTime> lastChecked(const Workspace& workspace,
                                                const std::optional<ManagedSocialAccount>& account);
    static bool hasOlder(const Workspace& workspace, const std::optional<ManagedSocialAccount>& account);

    // The session's scopes hold "tweet.read" (split at white space and commas).
    static bool canRead(const ManagedSocialAccount& account);
    // The account's sync state in "replyInboxSync"; an empty object when there is none.
    static QJsonObject state(const Workspace& workspace, const ManagedSocialAccount& account);
    // The public web link of an X post id.
    static QString publicLink(const QString& id);
    // A stored link as it may be shown and opened: https on X's own web host exactly, with no
    // user, password or port; none otherwise. Checked whenever a link is shown, not only stored.
    static std::optional<QUrl> shownLink(const QString& url);

    // The keyed poll's key of a monitored account ("x:<account id>"), from the setting alone (no
    // keyring read); none while monitoring is switched off.
    static std::optional<QString> pollKey(const Workspace& workspace);

    // The rows of one page of mentions for `account` (its own posts left out), and the sync state
    // after it; throws "X returned an incomplete reply page. Refresh again." when the page does not
    // hold together. `attempt` is the refresh time.
    struct Page {
        QList<WorkspaceRecord> rows;
        QJsonObject state;
    };
    static Page readPage(const QJsonObject& page, const ManagedSocialAccount& account, const QJsonObject& state,
                         bool older, const QDateTime& attempt, const QDateTime& clock);

private:
    Workspace& m_workspace;
    AudienceStatus& m_status;
    accounts::AccountSession& m_session;
    social::XClient m_x;
    std::optional<ManagedSocialAccount> m_override;
};

} // namespace quillmere::audience
