/*
 * Collects follower counts and posts for connected social accounts and keeps them as workspace
 * records: one state row per account, one row per account and day, and one row per post. A refresh
 * reads the state row, stores the attempt, authorizes, then fetches the profile and the posts,
 * checking after each wait that the same connection is still in place. The poll walks the
 * platforms whose automatic setting matches the current connection and refreshes those last tried
 * at least a day ago. Account lookups go through an override first, then the session's keyring.
 */
#include "audience/AccountAnalytics.h"

#include "accounts/AccountSession.h"
#include "audience/AnalyticsReport.h"
#include "audience/WorkspaceAudience.h"
#include "base/Error.h"
#include "base/UnicodeText.h"
#include "model/PlatformName.h"
#include "model/ScheduleDate.h"
#include "platform/http/ServiceEndpoints.h"
#include "social/instagram/InstagramClient.h"
#include "social/linkedin/LinkedInClient.h"
#include "social/reddit/RedditClient.h"
#include "social/tiktok/TikTokClient.h"
#include "social/x/XClient.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace quillmere::audience {

namespace {

// Workspace setting holding one object per platform, each with an enabled flag and, when switched
// on, the connection key it was switched on for.
const QString automaticKey = QStringLiteral("analyticsAutomatic");
const QLatin1StringView enabledKey{"enabled"};
const QLatin1StringView sessionKey{"session"};
const QLatin1StringView accountKeyField{"accountKey"};
const QLatin1StringView lastAttemptAt{"lastAttemptAt"};
// Written only when the newest data is asked for, and the time that throttling reads; the attempt
// time above is also written when older posts are loaded.
const QLatin1StringView lastLatestAttemptAt{"lastLatestAttemptAt"};
const QLatin1StringView profileAt{"profileAt"};
const QLatin1StringView profileError{"profileError"};
const QLatin1StringView cursorKey{"cursor"};
const QLatin1StringView postsAt{"postsAt"};
const QLatin1StringView postsError{"postsError"};
const QLatin1StringView observedAt{"observedAt"};
const QLatin1StringView postId{"postId"};

const QString accountChangedDuring = QStringLiteral("The account changed during analytics refresh.");
const QString needsPermission = QStringLiteral("This account needs analytics read permission.");

} // namespace

// The session may be null; without an override, account lookups then find nothing and
// authorization throws. A given override is used for every platform asked about and bypasses the
// session entirely.
AccountAnalytics::AccountAnalytics(Workspace& workspace, AudienceStatus& status, SocialTransport transport,
                                   accounts::AccountSession* session, std::optional<ManagedSocialAccount> accountOverride)
    : m_workspace(workspace)
    , m_status(status)
    , m_transport(std::move(transport))
    , m_session(session)
    , m_override(std::move(accountOverride))
{
}

// --- settings, state and keys ---------------------------------------------------------------------

AnalyticsCapabilities AccountAnalytics::capabilities(SocialPlatform platform, const ManagedSocialAccount& account)
{
    // Scopes may be separated by spaces, commas or both: "users.read, tweet.read" gives two
    // entries. A missing scope list gives an empty set, so no scope-based permission is granted.
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QStringList pieces = account.session.scopes.value_or(QString()).split(separators, Qt::SkipEmptyParts);
    const QSet<QString> scopes(pieces.begin(), pieces.end());
    // Each pair holds the follower permission first and the post permission second; refresh skips
    // the half that is false.
    switch (platform) {
    case SocialPlatform::x:
        return {scopes.contains(QStringLiteral("users.read")), scopes.contains(QStringLiteral("tweet.read"))};
    case SocialPlatform::linkedin:
        return {scopes.contains(QStringLiteral("r_member_profileAnalytics")), false};
    case SocialPlatform::instagram: {
        const bool basic = scopes.contains(QStringLiteral("instagram_business_basic"));
        return {basic, basic};
    }
    case SocialPlatform::reddit:
        // The scope alone is not enough here: the stored username must also pass the client's
        // account name check.
        return {false, scopes.contains(QStringLiteral("read")) && social::RedditClient::isAccountName(account.username)};
    case SocialPlatform::tiktok:
        return {scopes.contains(QStringLiteral("user.info.stats")), scopes.contains(QStringLiteral("video.list"))};
    }
    return {};
}

// Hashes "platform:id" and keeps the first 16 bytes of the digest, giving 32 hex characters. The
// platform prefix keeps equal ids on two platforms apart. Stored row ids are built from this
// value, so changing the recipe would orphan the rows already saved.
QString AccountAnalytics::accountKey(SocialPlatform platform, const QString& id)
{
    const QByteArray digest = QCryptographicHash::hash((rawValue(platform) + QLatin1Char(':') + id).toUtf8(),
                                                       QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(16).toHex());
}

std::optional<WorkspaceRecord> AccountAnalytics::state(SocialPlatform platform, const QString& accountID) const
{
    const QString id = QStringLiteral("analytics-state-") + accountKey(platform, accountID);
    // Before the lists are read (the daily poll at start) the record is read by its id, as the
    // lists would show it.
    if (!m_workspace.recordsRead()) {
        // A successful read settles the answer, even when it finds nothing, another kind or a
        // trashed row. Only a read that throws falls through to the in-memory lists below.
        try {
            const std::optional<WorkspaceRecord> stored = m_workspace.storedRecord(id);
            if (!stored || stored->kind != RecordKind::analyticsState || Workspace::isInTrash(*stored))
                return std::nullopt;
            return stored;
        } catch (const std::exception&) {
        }
    }
    if (const WorkspaceRecord* found = lookup::find(m_workspace.records(), RecordKind::analyticsState, id))
        return *found;
    return std::nullopt;
}

// Gives the time of the last request for newest data. A missing row, or a value that can't be read
// as a time, counts as the year 1, so the account is treated as long overdue rather than blocked.
QDateTime AccountAnalytics::attempt(const std::optional<WorkspaceRecord>& state)
{
    const QDateTime distantPast = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    if (!state)
        return distantPast;
    const QJsonValue value = state->fields.value(lastLatestAttemptAt);
    // Both forms are accepted: a number is taken as milliseconds since the epoch in UTC, and text
    // goes through the date parser.
    if (value.isDouble()) {
        const double milliseconds = value.toDouble();
        // Checked before the cast below, because converting a non-finite or out-of-range double to
        // an integer is undefined.
        if (!std::isfinite(milliseconds) || std::abs(milliseconds) > 8.64e15)
            return distantPast;
        return QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), Qt::UTC);
    }
    return scheduleDate(value.toString()).value_or(distantPast);
}

QCoro::Task<QMap<SocialPlatform, ManagedSocialAccount>> AccountAnalytics::savedConnections(SecretStore& secrets)
{
    QMap<SocialPlatform, ManagedSocialAccount> found;
    for (SocialPlatform platform : allSocialPlatforms) {
        std::optional<ManagedSocialAccount> account;
        try {
            // Each platform is read in its own try, so one unreadable entry leaves the others in
            // the result.
            account = co_await social_account_keychain::savedAccount(secrets, platform);
        } catch (const std::exception&) {
            account.reset();
        }
        if (account)
            found.insert(platform, *account);
    }
    co_return found;
}

QCoro::Task<std::optional<ManagedSocialAccount>> AccountAnalytics::currentAccount(SocialPlatform platform) const
{
    // The override is returned without touching the keyring, whichever platform was asked for.
    if (m_override)
        co_return m_override;
    if (!m_session)
        co_return std::nullopt;
    std::optional<ManagedSocialAccount> saved;
    try {
        saved = co_await social_account_keychain::savedAccount(m_session->secrets(), platform);
    } catch (const std::exception&) {
        // A keyring that cannot be read counts as no connection.
        saved.reset();
    }
    co_return saved;
}

// Automatic refresh belongs to one connection, not just to a platform: the stored session must
// equal the current connection key. If the account is replaced by one with another key, the
// setting reads as off until it is switched on again. Only a JSON true counts as enabled; 1 or
// "true" does not.
bool AccountAnalytics::automaticFor(const QJsonObject& settings, SocialPlatform platform,
                                    const std::optional<ManagedSocialAccount>& connection)
{
    const QJsonObject entry = settings.value(automaticKey).toObject().value(rawValue(platform)).toObject();
    const QJsonValue session = entry.value(sessionKey);
    return connection && entry.value(enabledKey) == QJsonValue(true) && session.isString()
           && session.toString() == connection->connectionKey();
}

QCoro::Task<bool> AccountAnalytics::automatic(SocialPlatform platform) const
{
    // The settings are taken before the wait, so a change made while the keyring is being read
    // does not affect this answer.
    const QJsonObject settings = m_workspace.settings();
    const std::optional<ManagedSocialAccount> account = co_await currentAccount(platform);
    co_return automaticFor(settings, platform, account);
}

QCoro::Task<void> AccountAnalytics::setAutomatic(bool enabled, SocialPlatform platform) const
{
    // The keyring is read before the transaction, which never waits.
    std::optional<ManagedSocialAccount> account;
    // Only switching on needs a connected account with some analytics permission; switching off
    // also works after the account has been disconnected.
    if (enabled) {
        account = co_await currentAccount(platform);
        if (!account)
            throw WorkspaceError(QStringLiteral("Connect the account first."));
        if (!capabilities(platform, *account).any())
            throw WorkspaceError(needsPermission);
    }
    m_workspace.requireDatabase();
    m_workspace.withChanges([&] {
        // Read after the transaction's reload, so another process's change to another platform stays.
        QJsonObject setting = m_workspace.settings().value(automaticKey).toObject();
        // The account is dereferenced only in the enabled branch, where the checks above have
        // ensured it exists. Switching off replaces the whole entry, which drops the stored
        // connection key as well.
        setting.insert(rawValue(platform), enabled ? QJsonObject{{enabledKey, true}, {sessionKey, account->connectionKey()}}
                                                   : QJsonObject{{enabledKey, false}});
        m_workspace.set(automaticKey, setting);
    });
}

// Takes the analytics object by value so the coroutine holds its own copy while it waits. The
// workspace is only pointed to and must outlive the task. Failures become the workspace error
// instead of reaching the caller.
QCoro::Task<void> switchAutomatic(AccountAnalytics analytics, Workspace* workspace, bool enabled, SocialPlatform platform)
{
    std::optional<QString> failure;
    try {
        co_await analytics.setAutomatic(enabled, platform);
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    if (failure)
        workspace->setError(*failure);
}

// --- refresh and poll -----------------------------------------------------------------------------

QCoro::Task<ManagedSocialAccount> AccountAnalytics::authorize(SocialPlatform platform) const
{
    // Unlike currentAccount, this throws when there is no session instead of returning nothing, so
    // the caller can rely on getting an account.
    if (m_override)
        co_return *m_override;
    if (!m_session)
        throw WorkspaceError(accounts::connectFirstSentence(platform));
    co_return co_await m_session->authorized(platform);
}

// The key is passed by value so it stays valid across the wait. A disconnected account and an
// unreadable keyring both count as no longer connected.
QCoro::Task<bool> AccountAnalytics::stillConnected(SocialPlatform platform, QString connectionKey) const
{
    const std::optional<ManagedSocialAccount> account = co_await currentAccount(platform);
    co_return account && account->connectionKey() == connectionKey;
}

// Fetches the newest data, or with older set the next page of earlier posts. A failed profile or
// post fetch becomes a warning in the result, while a missing account, missing permission or
// changed connection throws. An empty result can also mean that nothing was fetched.
QCoro::Task<QStringList> AccountAnalytics::refresh(SocialPlatform platform, bool older, QDateTime now) const
{
    if (m_status.refreshingAnalytics().contains(platform))
        co_return QStringList();
    // The platform is marked at once, before the first wait, so a second refresh of it never
    // starts meanwhile; every way out takes the mark away again.
    std::set<SocialPlatform> marked = m_status.refreshingAnalytics();
    marked.insert(platform);
    m_status.setRefreshingAnalytics(marked);
    struct Unmark {
        AudienceStatus& status;
        SocialPlatform platform;
        ~Unmark()
        {
            // Reads the set afresh instead of restoring the earlier copy: if a second platform was
            // marked during this refresh, its mark must survive.
            std::set<SocialPlatform> left = status.refreshingAnalytics();
            left.erase(platform);
            status.setRefreshingAnalytics(left);
        }
    } unmark{m_status, platform};

    const std::optional<ManagedSocialAccount> started = co_await currentAccount(platform);
    if (!started)
        throw WorkspaceError(QStringLiteral("Connect ") + platformName(rawValue(platform)) + QStringLiteral(" first."));
    const AnalyticsCapabilities can = capabilities(platform, *started);
    if (!can.any())
        throw WorkspaceError(needsPermission);

    const QString key = accountKey(platform, started->id);
    // Made before any wait: GCC 12 mishandles temporaries inside an awaited expression.
    const QString startedKey = started->connectionKey();
    // Everything from here on is tied to the account found at the start; its key is compared again
    // after later waits.
    std::optional<WorkspaceRecord> stored = state(platform, started->id);
    const QJsonValue storedCursor = stored ? stored->fields.value(cursorKey) : QJsonValue();
    const QString cursor = storedCursor.isString() ? storedCursor.toString() : QString();
    // Newest-data requests within a minute of the last one are dropped: 59 seconds after it
    // returns here, 60 goes on. Loading older posts skips this limit.
    if (!older && attempt(stored).secsTo(now) < 60)
        co_return QStringList();
    // Without a stored cursor there is no earlier page to continue from.
    if (older && cursor.isEmpty())
        co_return QStringList();

    const QString stamp = workspaceTimestamp(now);
    WorkspaceRecord stateRow = stored ? *stored : WorkspaceRecord::newRecord(RecordKind::analyticsState, QString(), now);
    stateRow.fields.remove(RecordField::projectId);
    stateRow.setText(RecordField::id, QStringLiteral("analytics-state-") + key);
    stateRow.setText(RecordField::platform, rawValue(platform));
    stateRow.setText(RecordField::accountId, started->id);
    stateRow.setText(accountKeyField, key);
    stateRow.setText(lastAttemptAt, stamp);
    // Left alone when loading older posts, so paging back does not postpone the next refresh or
    // daily poll.
    if (!older)
        stateRow.setText(lastLatestAttemptAt, stamp);
    // Saved before authorization and the network requests, so an attempt that fails in them still
    // counts towards the throttling.
    saveAnalyticsRows(m_workspace, {stateRow});

    const ManagedSocialAccount account = co_await authorize(platform);
    if (account.connectionKey() != startedKey)
        throw WorkspaceError(QStringLiteral("The account changed. Refresh again."));

    QStringList warnings;
    // Follower counts exist only for the present, so paging back through posts does not record
    // one.
    if (can.followers && !older) {
        bool failed = false;
        try {
            QJsonObject observation = co_await profile(platform, account);
            observation.insert(RecordField::at, stamp);
            const bool connected = co_await stillConnected(platform, startedKey);
            if (!connected)
                throw WorkspaceError(accountChangedDuring);
            // The day is the first ten characters of the stamp, so later refreshes with the same
            // date update one row instead of adding more.
            const QString dayID = QStringLiteral("analytics-day-") + key + QLatin1Char('-') + stamp.left(10);
            // The day's row so far, read by its id: the daily poll at start never reads every record.
            const std::optional<WorkspaceRecord> known = listedRecordOf(m_workspace, RecordKind::analyticsDay, dayID);
            WorkspaceRecord day = known ? *known : WorkspaceRecord::newRecord(RecordKind::analyticsDay, QString(), now);
            day.fields.remove(RecordField::projectId);
            day.setText(RecordField::id, dayID);
            day.setText(RecordField::platform, rawValue(platform));
            day.setText(RecordField::accountId, started->id);
            day.setText(accountKeyField, key);
            // The first observation of the day is kept and the last is overwritten: counts of 100,
            // 104 and 103 leave first at 100 and last at 103.
            if (!day.fields.contains(QStringLiteral("first")))
                day.fields.insert(QStringLiteral("first"), observation);
            day.fields.insert(QStringLiteral("last"), observation);
            stateRow.setText(profileAt, stamp);
            stateRow.setText(profileError, QString());
            saveAnalyticsRows(m_workspace, {day, stateRow});
        } catch (const std::exception&) {
            // A changed account is caught here too and looks like a failed fetch for the moment;
            // the connection check at the end then throws for it.
            failed = true;
        }
        if (failed) {
            warnings.append(followersUnavailable);
            stateRow.setText(profileError, followersUnavailable);
        }
    }

    if (can.posts) {
        bool failed = false;
        try {
            // A newest-data refresh starts from the first page even when a cursor is stored.
            const QString pageCursor = older ? cursor : QString();
            const AnalyticsPostPage page = co_await posts(platform, account, pageCursor);
            const bool connected = co_await stillConnected(platform, startedKey);
            if (!connected)
                throw WorkspaceError(accountChangedDuring);
            QList<WorkspaceRecord> rows;
            for (const QJsonObject& row : page.rows) {
                WorkspaceRecord record(RecordKind::analyticsPost, row);
                // Built from the account key and a hash of the post's id, so a post fetched again
                // gets the same row id and not a second row.
                record.setText(RecordField::id, QStringLiteral("analytics-post-") + key + QLatin1Char('-')
                                                    + accountKey(platform, row.value(postId).toString()));
                record.setText(accountKeyField, key);
                record.setText(RecordField::accountId, started->id);
                record.setText(RecordField::platform, rawValue(platform));
                record.setText(observedAt, stamp);
                rows.append(record);
            }
            // A newest-data refresh replaces the cursor too, so paging back starts over from the
            // page after the newest one, even if older pages were loaded before.
            stateRow.setText(cursorKey, page.cursor);
            stateRow.setText(postsAt, stamp);
            stateRow.setText(postsError, QString());
            // The cursor is handed over in the same save as the posts it follows, so the two are
            // written by one call.
            rows.append(stateRow);
            saveAnalyticsRows(m_workspace, rows);
        } catch (const std::exception&) {
            failed = true;
        }
        if (failed) {
            warnings.append(postsUnavailable);
            stateRow.setText(postsError, postsUnavailable);
        }
    }

    // Checked once more before the final save, so warnings are not written or returned for a
    // connection that has been replaced meanwhile.
    const bool connected = co_await stillConnected(platform, startedKey);
    if (!connected)
        throw WorkspaceError(accountChangedDuring);
    // The failure branches change the state row only in memory; this save is what makes their
    // messages last.
    saveAnalyticsRows(m_workspace, {stateRow});
    co_return warnings;
}

// Handles platforms one after another. Cancellation is asked about only between platforms, before
// an enabled one is looked at; a refresh already running is not interrupted by it.
QCoro::Task<void> AccountAnalytics::poll(QDateTime now, RefreshOne refreshOne, std::function<bool()> cancelled) const
{
    for (SocialPlatform platform : allSocialPlatforms) {
        const bool on = co_await automatic(platform);
        if (!on)
            continue;
        if (cancelled && cancelled())
            co_return;
        const std::optional<ManagedSocialAccount> account = co_await currentAccount(platform);
        if (!account)
            continue;
        // Any newest-data attempt counts, including a manual or failed one: after a refresh at
        // 09:00, a poll at 08:59 the next day skips the account and one at 09:00 goes ahead.
        if (attempt(state(platform, account->id)).secsTo(now) < 86'400)
            continue;
        try {
            // A supplied callback replaces the built-in refresh and gets the account id found
            // here; errors from either are handled the same way.
            if (refreshOne) {
                co_await refreshOne(platform, account->id, now);
            } else {
                const QStringList dropped = co_await refresh(platform, false, now);
                Q_UNUSED(dropped);
            }
        } catch (const std::exception&) {
            // The poll drops every error: the day's attempt is stored, so it tries again a day later.
        }
    }
}

} // namespace quillmere::audience
