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
#include <limits>

namespace quillmere::audience {

namespace {

const QString automaticKey = QStringLiteral("analyticsAutomatic");
const QLatin1StringView enabledKey{"enabled"};
const QLatin1StringView sessionKey{"session"};
const QLatin1StringView accountKeyField{"accountKey"};
const QLatin1StringView lastAttemptAt{"lastAttemptAt"};
const QLatin1StringView lastLatestAttemptAt{"lastLatestAttemptAt"};
const QLatin1StringView profileAt{"profileAt"};
const QLatin1StringView profileError{"profileError"};
const QLatin1StringView cursorKey{"cursor"};
const QLatin1StringView postsAt{"postsAt"};
const QLatin1StringView postsError{"postsError"};
const QLatin1StringView observedAt{"observedAt"};
const QLatin1StringView postId{"postId"};
const QLatin1StringView metricsKey{"metrics"};
const QLatin1StringView dataKey{"data"};
const QLatin1StringView errorsKey{"errors"};

constexpr int pageLimit = 25;
constexpr qsizetype longestCursor = 4000;
constexpr qsizetype longestPostID = 100;
constexpr qsizetype longestContent = 5000;

const QString accountChangedDuring = QStringLiteral("The account changed during analytics refresh.");
const QString needsPermission = QStringLiteral("This account needs analytics read permission.");

QJsonObject objectAt(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    return value.isObject() ? value.toObject() : QJsonObject();
}

// The array of objects at `value`; none when it is not an array or holds anything but objects.
std::optional<QList<QJsonObject>> objects(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> list;
    for (const QJsonValue& entry : value.toArray()) {
        if (!entry.isObject())
            return std::nullopt;
        list.append(entry.toObject());
    }
    return list;
}

bool sameText(const QJsonValue& value, const QString& text)
{
    return value.isString() && value.toString() == text;
}

// The first of `keys` present in `object`, read as a whole number; later keys are not consulted
// once one is present, whatever it holds.
std::optional<qint64> firstPresent(const QJsonObject& object, std::initializer_list<const char*> keys, bool isSigned = false)
{
    for (const char* key : keys) {
        const QString name = QString::fromLatin1(key);
        if (object.contains(name))
            return AnalyticsReport::integerMetric(object.value(name), isSigned);
    }
    return std::nullopt;
}

WorkspaceError incomplete(const QString& what)
{
    return WorkspaceError(QStringLiteral("Incomplete ") + what + QLatin1Char('.'));
}

QString postLink(const QJsonObject& item, SocialPlatform platform, const QString& id)
{
    QString candidate;
    if (platform == SocialPlatform::x) {
        QUrl url = ServiceEndpoints::base(ServiceEndpoints::Service::xWebsite);
        url.setPath(QStringLiteral("/i/web/status/") + id);
        candidate = url.toString();
    } else if (platform == SocialPlatform::reddit) {
        // Without a path of its own a Reddit item has no link: the site's front page is none.
        const QJsonValue permalink = item.value(QStringLiteral("permalink"));
        if (!permalink.isString() || !permalink.toString().startsWith(QLatin1Char('/')))
            return QString();
        candidate = ServiceEndpoints::base(ServiceEndpoints::Service::redditWebsite).toString() + permalink.toString();
    } else {
        const QJsonValue permalink = item.value(QStringLiteral("permalink"));
        const QJsonValue shareURL = item.value(QStringLiteral("share_url"));
        candidate = permalink.isString() ? permalink.toString() : shareURL.isString() ? shareURL.toString() : QString();
    }
    const QUrl url(candidate, QUrl::StrictMode);
    return AccountAnalytics::isPostLink(platform, url) ? url.toString(QUrl::FullyEncoded) : QString();
}

std::optional<QDateTime> publicationTime(const QJsonObject& item)
{
    for (const char* key : {"created_at", "timestamp"}) {
        const QJsonValue value = item.value(QString::fromLatin1(key));
        if (value.isString())
            return scheduleDate(value.toString());
    }
    for (const char* key : {"create_time", "created_utc"}) {
        const QJsonValue value = item.value(QString::fromLatin1(key));
        if (!value.isDouble())
            continue;
        const double seconds = value.toDouble();
        if (!std::isfinite(seconds) || seconds < 0 || seconds > 9'000'000'000.0)
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(seconds * 1000.0)), Qt::UTC);
    }
    return std::nullopt;
}

} // namespace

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
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QStringList pieces = account.session.scopes.value_or(QString()).split(separators, Qt::SkipEmptyParts);
    const QSet<QString> scopes(pieces.begin(), pieces.end());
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
        return {false, scopes.contains(QStringLiteral("read")) && social::RedditClient::isAccountName(account.username)};
    case SocialPlatform::tiktok:
        return {scopes.contains(QStringLiteral("user.info.stats")), scopes.contains(QStringLiteral("video.list"))};
    }
    return {};
}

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

QDateTime AccountAnalytics::attempt(const std::optional<WorkspaceRecord>& state)
{
    const QDateTime distantPast = QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    if (!state)
        return distantPast;
    const QJsonValue value = state->fields.value(lastLatestAttemptAt);
    if (value.isDouble()) {
        const double milliseconds = value.toDouble();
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
    const QJsonObject settings = m_workspace.settings();
    const std::optional<ManagedSocialAccount> account = co_await currentAccount(platform);
    co_return automaticFor(settings, platform, account);
}

QCoro::Task<void> AccountAnalytics::setAutomatic(bool enabled, SocialPlatform platform) const
{
    // The keyring is read before the transaction, which never waits.
    std::optional<ManagedSocialAccount> account;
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
        setting.insert(rawValue(platform), enabled ? QJsonObject{{enabledKey, true}, {sessionKey, account->connectionKey()}}
                                                   : QJsonObject{{enabledKey, false}});
        m_workspace.set(automaticKey, setting);
    });
}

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
    if (m_override)
        co_return *m_override;
    if (!m_session)
        throw WorkspaceError(accounts::connectFirstSentence(platform));
    co_return co_await m_session->authorized(platform);
}

QCoro::Task<bool> AccountAnalytics::stillConnected(SocialPlatform platform, QString connectionKey) const
{
    const std::optional<ManagedSocialAccount> account = co_await currentAccount(platform);
    co_return account && account->connectionKey() == connectionKey;
}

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
    std::optional<WorkspaceRecord> stored = state(platform, started->id);
    const QJsonValue storedCursor = stored ? stored->fields.value(cursorKey) : QJsonValue();
    const QString cursor = storedCursor.isString() ? storedCursor.toString() : QString();
    if (!older && attempt(stored).secsTo(now) < 60)
        co_return QStringList();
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
    if (!older)
        stateRow.setText(lastLatestAttemptAt, stamp);
    saveAnalyticsRows(m_workspace, {stateRow});

    const ManagedSocialAccount account = co_await authorize(platform);
    if (account.connectionKey() != startedKey)
        throw WorkspaceError(QStringLiteral("The account changed. Refresh again."));

    QStringList warnings;
    if (can.followers && !older) {
        bool failed = false;
        try {
            QJsonObject observation = co_await profile(platform, account);
            observation.insert(RecordField::at, stamp);
            const bool connected = co_await stillConnected(platform, startedKey);
            if (!connected)
                throw WorkspaceError(accountChangedDuring);
            const QString dayID = QStringLiteral("analytics-day-") + key + QLatin1Char('-') + stamp.left(10);
            // The day's row so far, read by its id: the daily poll at start never reads every record.
            const std::optional<WorkspaceRecord> known = listedRecordOf(m_workspace, RecordKind::analyticsDay, dayID);
            WorkspaceRecord day = known ? *known : WorkspaceRecord::newRecord(RecordKind::analyticsDay, QString(), now);
            day.fields.remove(RecordField::projectId);
            day.setText(RecordField::id, dayID);
            day.setText(RecordField::platform, rawValue(platform));
            day.setText(RecordField::accountId, started->id);
            day.setText(accountKeyField, key);
            if (!day.fields.contains(QStringLiteral("first")))
                day.fields.insert(QStringLiteral("first"), observation);
            day.fields.insert(QStringLiteral("last"), observation);
            stateRow.setText(profileAt, stamp);
            stateRow.setText(profileError, QString());
            saveAnalyticsRows(m_workspace, {day, stateRow});
        } catch (const std::exception&) {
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
            const QString pageCursor = older ? cursor : QString();
            const AnalyticsPostPage page = co_await posts(platform, account, pageCursor);
            const bool connected = co_await stillConnected(platform, startedKey);
            if (!connected)
                throw WorkspaceError(accountChangedDuring);
            QList<WorkspaceRecord> rows;
            for (const QJsonObject& row : page.rows) {
                WorkspaceRecord record(RecordKind::analyticsPost, row);
                record.setText(RecordField::id, QStringLiteral("analytics-post-") + key + QLatin1Char('-')
                                                    + accountKey(platform, row.value(postId).toString()));
                record.setText(accountKeyField, key);
                record.setText(RecordField::accountId, started->id);
                record.setText(RecordField::platform, rawValue(platform));
                record.setText(observedAt, stamp);
                rows.append(record);
            }
            stateRow.setText(cursorKey, page.cursor);
            stateRow.setText(postsAt, stamp);
            stateRow.setText(postsError, QString());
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

    const bool connected = co_await stillConnected(platform, startedKey);
    if (!connected)
        throw WorkspaceError(accountChangedDuring);
    saveAnalyticsRows(m_workspace, {stateRow});
    co_return warnings;
}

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
        if (attempt(state(platform, account->id)).secsTo(now) < 86'400)
            continue;
        try {
            if (refreshOne) {
                co_await refreshOne(platform, account->id);
            } else {
                const QStringList dropped = co_await refresh(platform, false, now);
                Q_UNUSED(dropped);
            }
        } catch (const std::exception&) {
            // The poll drops every error: the day's attempt is stored, so it tries again a day later.
        }
    }
}

// --- requests -------------------------------------------------------------------------------------

QCoro::Task<QJsonObject> AccountAnalytics::profile(SocialPlatform platform, ManagedSocialAccount account) const
{
    const QString token = account.session.accessToken;
    QJsonObject figures;
    switch (platform) {
    case SocialPlatform::reddit:
        throw WorkspaceError(QStringLiteral("Reddit doesn\u2019t provide follower counts for this connection."));
    case SocialPlatform::x: {
        const social::XClient client(m_transport);
        const QJsonObject answer = co_await client.userMetrics(account.id, token);
        const QJsonObject data = objectAt(answer, dataKey);
        if (!sameText(data.value(RecordField::id), account.id) || answer.contains(errorsKey))
            throw incomplete(QStringLiteral("X profile"));
        figures = objectAt(data, QLatin1StringView("public_metrics"));
        break;
    }
    case SocialPlatform::linkedin: {
        // The follower count names no member, so the token's holder is asked first: the figures
        // count only when the token still belongs to this account.
        const social::LinkedInClient linkedIn(m_transport);
        const std::chrono::milliseconds identityLimit = std::chrono::seconds(45);
        const QJsonObject holder = co_await linkedIn.identity(token, identityLimit);
        if (!sameText(holder.value(QStringLiteral("sub")), account.id))
            throw incomplete(QStringLiteral("LinkedIn profile"));
        const QJsonObject answer = co_await linkedIn.memberFollowersCount(token);
        const std::optional<QList<QJsonObject>> elements = objects(answer.value(QStringLiteral("elements")));
        if (elements && !elements->isEmpty())
            figures = elements->first();
        break;
    }
    case SocialPlatform::instagram: {
        const social::InstagramClient client(m_transport);
        const QJsonObject answer = co_await client.profileCounts(account.id, token);
        if (!sameText(answer.value(RecordField::id), account.id))
            throw incomplete(QStringLiteral("Instagram profile"));
        figures = answer;
        break;
    }
    case SocialPlatform::tiktok: {
        const social::TikTokClient client(m_transport);
        const QJsonObject answer = co_await client.userCounts(token);
        figures = objectAt(objectAt(answer, dataKey), QLatin1StringView("user"));
        if (!sameText(figures.value(QStringLiteral("open_id")), account.id))
            throw incomplete(QStringLiteral("TikTok profile"));
        break;
    }
    }

    const auto followers = firstPresent(figures, {"followers_count", "follower_count", "memberFollowersCount"});
    if (!followers)
        throw WorkspaceError(QStringLiteral("Follower count unavailable."));
    QJsonObject observation{{QStringLiteral("followers"), QJsonValue(*followers)}};
    if (const auto following = firstPresent(figures, {"following_count", "follows_count"}))
        observation.insert(QStringLiteral("following"), QJsonValue(*following));
    if (const auto count = firstPresent(figures, {"tweet_count", "post_count", "media_count", "video_count"}))
        observation.insert(QStringLiteral("accountPosts"), QJsonValue(*count));
    if (const auto likes = firstPresent(figures, {"likes_count"}))
        observation.insert(QStringLiteral("totalLikes"), QJsonValue(*likes));
    co_return observation;
}

QCoro::Task<AnalyticsPostPage> AccountAnalytics::posts(SocialPlatform platform, ManagedSocialAccount account, QString cursor) const
{
    if (platform == SocialPlatform::linkedin)
        co_return AnalyticsPostPage{};
    const QString token = account.session.accessToken;
    const WorkspaceError incompletePage = incomplete(QStringLiteral("analytics page"));

    std::optional<qint64> tikTokCursor;
    if (platform == SocialPlatform::tiktok && !cursor.isEmpty()) {
        static const QRegularExpression decimal(QStringLiteral("\\A[+-]?[0-9]+\\z"));
        bool ok = false;
        const qint64 value = cursor.toLongLong(&ok);
        if (!decimal.match(cursor).hasMatch() || !ok || value < 0)
            throw WorkspaceError(QStringLiteral("Invalid TikTok analytics cursor."));
        tikTokCursor = value;
    }

    // Each client is a local: a temporary inside an awaited expression that throws would be
    // destroyed twice by GCC 12.
    const social::XClient x(m_transport);
    const social::InstagramClient instagram(m_transport);
    const social::RedditClient reddit(m_transport);
    const social::TikTokClient tiktok(m_transport);
    QJsonObject answer;
    switch (platform) {
    case SocialPlatform::x:
        answer = co_await x.ownPosts(account.id, cursor, token);
        break;
    case SocialPlatform::instagram:
        answer = co_await instagram.mediaPage(account.id, cursor, token);
        break;
    case SocialPlatform::reddit:
        answer = co_await reddit.submittedPage(account.username, cursor, token);
        break;
    case SocialPlatform::tiktok:
        answer = co_await tiktok.videoPage(tikTokCursor, token);
        break;
    case SocialPlatform::linkedin:
        break;
    }

    const QJsonObject data = objectAt(answer, dataKey);
    const QJsonObject meta = objectAt(answer, QLatin1StringView("meta"));
    const QJsonObject paging = objectAt(answer, QLatin1StringView("paging"));
    std::optional<QList<QJsonObject>> items;
    QString next;
    auto textAt = [](const QJsonObject& object, const char* key) {
        const QJsonValue value = object.value(QString::fromLatin1(key));
        return value.isString() ? value.toString() : QString();
    };
    switch (platform) {
    case SocialPlatform::x:
        if (answer.contains(errorsKey))
            throw incomplete(QStringLiteral("X analytics page"));
        items = objects(answer.value(dataKey));
        if (!items && meta.value(QStringLiteral("result_count")) == QJsonValue(0))
            items = QList<QJsonObject>();
        next = textAt(meta, "next_token");
        break;
    case SocialPlatform::instagram:
        items = objects(answer.value(dataKey));
        if (paging.value(QStringLiteral("next")).isString())
            next = textAt(objectAt(paging, QLatin1StringView("cursors")), "after");
        break;
    case SocialPlatform::reddit: {
        const std::optional<QList<QJsonObject>> children = objects(data.value(QStringLiteral("children")));
        if (children) {
            items = QList<QJsonObject>();
            for (const QJsonObject& child : *children) {
                const QJsonValue author = objectAt(child, dataKey).value(QStringLiteral("author"));
                if (!sameText(child.value(QStringLiteral("kind")), QStringLiteral("t3")) || !child.value(dataKey).isObject()
                    || !author.isString() || author.toString().compare(account.username, Qt::CaseInsensitive) != 0)
                    throw incomplete(QStringLiteral("Reddit analytics page"));
                items->append(child.value(dataKey).toObject());
            }
        }
        next = textAt(data, "after");
        break;
    }
    case SocialPlatform::tiktok:
        items = objects(data.value(QStringLiteral("videos")));
        if (data.value(QStringLiteral("has_more")) == QJsonValue(true) && data.value(QStringLiteral("cursor")).isDouble())
            next = QString::number(qint64(data.value(QStringLiteral("cursor")).toDouble()));
        break;
    case SocialPlatform::linkedin:
        break;
    }
    if (!items || items->size() > pageLimit || next.toUtf8().size() > longestCursor)
        throw incompletePage;

    AnalyticsPostPage page;
    page.cursor = next;
    for (const QJsonObject& item : *items)
        page.rows.append(post(item, platform));
    co_return page;
}

QJsonObject AccountAnalytics::post(const QJsonObject& item, SocialPlatform platform)
{
    const QJsonValue idValue = item.value(platform == SocialPlatform::reddit ? QStringLiteral("name") : QStringLiteral("id"));
    // A numeric id counts only as a whole number within 64 bits.
    constexpr qint64 notWhole = std::numeric_limits<qint64>::min();
    const qint64 number = idValue.isDouble() ? idValue.toInteger(notWhole) : notWhole;
    const QString id = idValue.isString()  ? idValue.toString()
                       : number != notWhole ? QString::number(number)
                                            : QString();
    const std::optional<QDateTime> published = publicationTime(item);
    if (id.isEmpty() || id.toUtf8().size() > longestPostID || !published)
        throw incomplete(QStringLiteral("analytics post"));

    QString content;
    for (const char* key : {"text", "caption", "video_description", "title"}) {
        const QJsonValue value = item.value(QString::fromLatin1(key));
        if (value.isString()) {
            content = unicodeText::leadingCharacters(value.toString(), longestContent);
            break;
        }
    }

    const QJsonObject publicMetrics = objectAt(item, QLatin1StringView("public_metrics"));
    auto inMetricsOrItem = [&](const char* nested, std::initializer_list<const char*> plain) -> std::optional<qint64> {
        const QString key = QString::fromLatin1(nested);
        if (publicMetrics.contains(key))
            return AnalyticsReport::integerMetric(publicMetrics.value(key), false);
        return firstPresent(item, plain);
    };
    QJsonObject metrics;
    auto put = [&metrics](const char* key, std::optional<qint64> value) {
        if (value)
            metrics.insert(QString::fromLatin1(key), QJsonValue(*value));
    };
    put("likes", inMetricsOrItem("like_count", {"like_count"}));
    put("replies", inMetricsOrItem("reply_count", {"comments_count", "comment_count", "num_comments"}));
    if (platform == SocialPlatform::x) {
        const auto reposts = firstPresent(publicMetrics, {"retweet_count", "repost_count"});
        const auto quotes = firstPresent(publicMetrics, {"quote_count"});
        if (reposts || quotes) {
            const auto sum = AnalyticsReport::integerMetric(double(reposts.value_or(0)) + double(quotes.value_or(0)), false);
            put("shares", sum);
        }
    } else {
        put("shares", firstPresent(item, {"share_count"}));
    }
    put("views", inMetricsOrItem("impression_count", {"view_count"}));
    if (platform == SocialPlatform::reddit)
        put("score", firstPresent(item, {"score"}, true));

    return QJsonObject{{postId, id},
                       {RecordField::publishedAt, workspaceTimestamp(*published)},
                       {RecordField::content, content},
                       {RecordField::url, postLink(item, platform, id)},
                       {metricsKey, metrics}};
}

bool AccountAnalytics::isPostLink(SocialPlatform platform, const QUrl& url)
{
    using Service = ServiceEndpoints::Service;
    // The site's bare host and its "www." form.
    auto bareAndWWW = [](Service service) {
        const QString host = ServiceEndpoints::base(service).host();
        const QString bare = host.startsWith(QLatin1String("www.")) ? host.mid(4) : host;
        return QStringList{bare, QStringLiteral("www.") + bare};
    };
    QStringList hosts;
    switch (platform) {
    case SocialPlatform::x:
        hosts << ServiceEndpoints::base(Service::xWebsite).host();
        break;
    case SocialPlatform::instagram:
        hosts << bareAndWWW(Service::instagramWebsite);
        break;
    case SocialPlatform::tiktok:
        hosts << bareAndWWW(Service::tiktokWebsite);
        break;
    case SocialPlatform::reddit:
        hosts << ServiceEndpoints::base(Service::redditWebsite).host();
        break;
    case SocialPlatform::linkedin:
        break;
    }
    return url.isValid() && url.scheme() == QLatin1String("https") && hosts.contains(url.host())
           && url.userName().isEmpty() && url.password().isEmpty() && url.port() == -1;
}

} // namespace quillmere::audience
