/*
 * Fetches an X account's mentions one page at a time, turns them into reply inbox records, and
 * lists those records with a mark on the ones already answered. A poll passes through pollOrThrow,
 * which checks that monitoring is on and the spacing has passed, then refresh, which sends the
 * request, and readPage, which checks the answer and works out the next sync state; rows and state
 * are then saved together. That state, kept in the workspace settings per connection key, carries
 * the cursors from one refresh to the next. The busy flag in AudienceStatus lets one refresh run
 * at a time, and the connection is compared again after the waits so that a page is not stored
 * under another one.
 */
#include "audience/ReplyInbox.h"

#include "accounts/AccountSession.h"
#include "audience/AudienceStatus.h"
#include "audience/WorkspaceAudience.h"
#include "base/Error.h"
#include "base/UnicodeText.h"
#include "model/PublicationStatus.h"
#include "model/ScheduleDate.h"
#include "model/SocialPlatform.h"
#include "social/x/XQuoteComposer.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quillmere::audience {

namespace {

// Holds an object with "enabled" and, while monitoring is on, "session": the connection key it was
// turned on for.
const QString monitoringKey = QStringLiteral("replyMonitoringX");
// Holds an object of sync states, one per connection key.
const QString syncKey = QStringLiteral("replyInboxSync");
const QString connectToRead = QStringLiteral("Connect X with read permission in Connections.");
const QString incompletePage = QStringLiteral("X returned an incomplete reply page. Refresh again.");
// How long after an attempt the poll tries again.
constexpr qint64 pollSpacingSeconds = 300;

// The text under `key`, the empty text for anything else.
QString textOf(const QJsonObject& object, const QString& key)
{
    // A missing key and a value of another type both come back as empty text, so callers test for
    // emptiness alone.
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// The objects of a list; none when the value is no list.
QList<QJsonObject> objectsOf(const QJsonValue& value)
{
    // Entries that are not objects are dropped silently. Use this only where a lost entry does no
    // harm; readPage walks the mentions themselves with its own strict loop.
    QList<QJsonObject> objects;
    for (const QJsonValue& entry : value.toArray()) {
        if (entry.isObject())
            objects.append(entry.toObject());
    }
    return objects;
}

// A JSON number that is a whole number.
std::optional<qint64> integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The limit lies just under 2^53, so a double still holds each whole number in range exactly
    // and the cast cannot overflow. 25.0 gives 25; 2.5 gives nothing.
    if (number != std::floor(number) || std::abs(number) > 9e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// The greater of two X ids: the longer, or of the same length the later in character order.
bool higherID(const QString& a, const QString& b)
{
    // Comparing by length first orders decimal ids without leading zeros by value and needs no
    // integer type: "100" is above "99", although plain text order says the opposite.
    return a.size() != b.size() ? a.size() > b.size() : a > b;
}

[[noreturn]] void incomplete() { throw WorkspaceError(incompletePage); }

// Clears the busy flag however the refresh ends.
struct RefreshingFlag {
    AudienceStatus& status;
    explicit RefreshingFlag(AudienceStatus& s)
        : status(s)
    {
        status.setRefreshingReplies(true);
    }
    ~RefreshingFlag() { status.setRefreshingReplies(false); }
    // A copy would clear the flag when it is destroyed, while the refresh is still running.
    RefreshingFlag(const RefreshingFlag&) = delete;
    RefreshingFlag& operator=(const RefreshingFlag&) = delete;
};

} // namespace

// Workspace, status and session are held by reference and must outlive the inbox and its
// unfinished tasks. An account override replaces the stored account throughout: refresh then
// neither asks the session for authorization nor rereads the keyring.
ReplyInbox::ReplyInbox(Workspace& workspace, AudienceStatus& status, accounts::AccountSession& session,
                       social::XClient x, std::optional<ManagedSocialAccount> accountOverride)
    : m_workspace(workspace)
    , m_status(status)
    , m_session(session)
    , m_x(std::move(x))
    , m_override(std::move(accountOverride))
{
}

QCoro::Task<std::optional<ManagedSocialAccount>> ReplyInbox::account() const
{
    if (m_override)
        co_return m_override;
    // A keyring failure leaves here as an exception. pollOrThrow treats it as no account, while
    // setMonitoring and refresh pass it on.
    std::optional<ManagedSocialAccount> saved
        = co_await social_account_keychain::savedAccount(m_session.secrets(), SocialPlatform::x);
    co_return saved;
}

bool ReplyInbox::canRead(const ManagedSocialAccount& account)
{
    // The scopes may be separated by spaces, commas or both. The split compares whole entries, so
    // a longer scope that merely contains "tweet.read" does not count, and an account without
    // stored scopes cannot read.
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    return account.session.scopes.value_or(QString())
        .split(separators, Qt::SkipEmptyParts)
        .contains(QStringLiteral("tweet.read"));
}

QJsonObject ReplyInbox::state(const Workspace& workspace, const ManagedSocialAccount& account)
{
    const QJsonValue setting = workspace.settings().value(syncKey);
    if (!setting.isObject())
        return {};
    const QJsonObject states = setting.toObject();
    // One entry that is no object makes the whole setting count as unreadable. The account then
    // has an empty state, and its next refresh proceeds like a first one.
    for (const QJsonValue& entry : states) {
        if (!entry.isObject())
            return {};
    }
    return states.value(account.connectionKey()).toObject();
}

QString ReplyInbox::publicLink(const QString& id)
{
    // The id goes into the link as it is, so callers pass ids that XClient::isID has accepted.
    return QStringLiteral("https://") + QLatin1String(x_quote_composer::currentHost) + QStringLiteral("/i/web/status/") + id;
}

std::optional<QUrl> ReplyInbox::shownLink(const QString& url)
{
    const QUrl link(url, QUrl::StrictMode);
    // Only a plain https link to exactly this host passes. User info or an explicit port refuses
    // it, even port 443; port() is -1 when the link names none.
    if (!link.isValid() || link.scheme() != QLatin1String("https")
        || link.host() != QLatin1String(x_quote_composer::currentHost) || !link.userInfo().isEmpty() || link.port() != -1)
        return std::nullopt;
    return link;
}

std::optional<QString> ReplyInbox::pollKey(const Workspace& workspace)
{
    // Works from the settings alone, without the keyring, so the job can ask on each pass at
    // little cost. Whether the account is still connected and may read is settled later, in
    // monitoring().
    const QJsonObject setting = workspace.settings().value(monitoringKey).toObject();
    if (setting.value(QStringLiteral("enabled")) != QJsonValue(true))
        return std::nullopt;
    // The text before the first colon is taken as the account id: "123:abc" gives "123". The
    // returned key has the "platform:account" form of accountRunKey, from which the job takes the
    // id again for the lane.
    const QString accountID = textOf(setting, QStringLiteral("session")).section(QLatin1Char(':'), 0, 0);
    if (!social::XClient::isID(accountID))
        return std::nullopt;
    return rawValue(SocialPlatform::x) + QLatin1Char(':') + accountID;
}

QList<ReplyRow> ReplyInbox::rows(const Workspace& workspace, const std::optional<ManagedSocialAccount>& account)
{
    // The inbox rows and the receipts alone, picked by the store from the summaries where it can:
    // listing the inbox never reads every record of the workspace.
    static const QList<WorkspaceDatabase::SummaryPick> picks{
        {.kind = RecordKind::replyInbox, .scheduleStates = {}, .longFormStates = {}},
        {.kind = RecordKind::publication, .scheduleStates = {}, .longFormStates = {}}};
    const QList<WorkspaceRecord> records = pickedOrListedRecords(workspace, picks);
    QSet<QString> answered;
    // Without an account nothing is collected here, so the rows of all accounts are listed and
    // none is marked as replied.
    if (account) {
        for (const WorkspaceRecord& record : records) {
            if (record.kind != RecordKind::publication)
                continue;
            const QJsonValue accountID = record.fields.value(RecordField::accountId);
            // Only a published receipt of this very account answers a mention. A reply with any
            // other status leaves the row open.
            if (fromRaw<SocialPlatform>(textOf(record.fields, QStringLiteral("platform"))) == SocialPlatform::x
                && fromRaw<PublicationStatus>(textOf(record.fields, RecordField::status)) == PublicationStatus::published
                && accountID.isString() && accountID.toString() == account->id)
                answered.insert(textOf(record.fields, QStringLiteral("replyToId")));
        }
    }
    QList<ReplyRow> listed;
    for (const WorkspaceRecord& record : records) {
        if (record.kind != RecordKind::replyInbox)
            continue;
        const QJsonValue accountID = record.fields.value(RecordField::accountId);
        // A row whose account id is not text is treated as belonging to another account.
        if (account && (!accountID.isString() || accountID.toString() != account->id))
            continue;
        ReplyRow row{record, record.replyStatus(), false, scheduleDate(textOf(record.fields, RecordField::createdAt))};
        // Ignored wins over replied: an ignored row is not marked as replied even when a receipt
        // for it exists.
        row.replied = !row.ignored() && answered.contains(textOf(record.fields, QStringLiteral("postId")));
        listed.append(std::move(row));
    }
    // Newest first, with undated rows at the end. Two undated rows compare as equal, as the sort
    // requires, and the stable sort keeps rows of equal rank in the order the store gave them.
    std::stable_sort(listed.begin(), listed.end(), [](const ReplyRow& a, const ReplyRow& b) {
        if (!b.createdAt)
            return a.createdAt.has_value();
        return a.createdAt && *a.createdAt > *b.createdAt;
    });
    return listed;
}

bool ReplyInbox::monitoring(const Workspace& workspace, const std::optional<ManagedSocialAccount>& account)
{
    if (!account || !canRead(*account))
        return false;
    const QJsonValue setting = workspace.settings().value(monitoringKey);
    if (!setting.isObject())
        return false;
    const QJsonObject object = setting.toObject();
    const QJsonValue session = object.value(QStringLiteral("session"));
    // The stored session must equal the current connection key, so monitoring turned on for one
    // connection does not carry over to another. It has to be turned on again there.
    return object.value(QStringLiteral("enabled")) == QJsonValue(true) && session.isString()
        && session.toString() == account->connectionKey();
}

std::optional<QDateTime> ReplyInbox::lastChecked(const Workspace& workspace,
                                                 const std::optional<ManagedSocialAccount>& account)
{
    if (!account)
        return std::nullopt;
    // refresh records an attempt before its request, but only readPage sets this time, so a failed
    // refresh leaves it unchanged.
    return scheduleDate(textOf(state(workspace, *account), QStringLiteral("lastSuccessAt")));
}

bool ReplyInbox::hasOlder(const Workspace& workspace, const std::optional<ManagedSocialAccount>& account)
{
    // An empty cursor stands both for a history never opened and for one read to its end.
    return account && !textOf(state(workspace, *account), QStringLiteral("historyCursor")).isEmpty();
}

QCoro::Task<void> ReplyInbox::setMonitoring(bool on)
{
    // Turning off needs no account, so it works with an unreadable keyring too. It also drops the
    // stored session.
    if (!on) {
        m_workspace.set(monitoringKey, QJsonObject{{QStringLiteral("enabled"), false}});
        co_return;
    }
    const std::optional<ManagedSocialAccount> inUse = co_await account();
    if (!inUse || !canRead(*inUse))
        throw WorkspaceError(QStringLiteral("Connect X with read permission before enabling monitoring."));
    // Binds monitoring to the connection in use; monitoring() compares this key later.
    m_workspace.set(monitoringKey,
                    QJsonObject{{QStringLiteral("enabled"), true}, {QStringLiteral("session"), inUse->connectionKey()}});
}

QCoro::Task<void> ReplyInbox::poll(QDateTime now)
{
    try {
        co_await pollOrThrow(std::move(now));
    } catch (const std::exception&) {
        // The notice already tells it.
    }
}

QCoro::Task<void> ReplyInbox::pollOrThrow(QDateTime now)
{
    std::optional<ManagedSocialAccount> inUse;
    try {
        inUse = co_await account();
    } catch (const std::exception&) {
        co_return; // an unreadable keyring reads as no account
    }
    // This also returns for a missing account, which is what allows *inUse to be dereferenced
    // below.
    if (!monitoring(m_workspace, inUse))
        co_return;
    // The spacing counts from the last attempt, failed or not. After an attempt at 12:00:00, a
    // pass at 12:04:59 is 299 seconds later and does nothing; one at 12:05:00 refreshes.
    const std::optional<QDateTime> last = scheduleDate(textOf(state(m_workspace, *inUse), QStringLiteral("lastAttemptAt")));
    if (last && last->secsTo(now) < pollSpacingSeconds)
        co_return;
    try {
        co_await refresh(false, now);
    } catch (const std::exception& error) {
        m_workspace.setNotice(errorDescription(error));
        // The notice informs the user, and the rethrow lets the job see the run as failed. poll()
        // swallows the exception instead.
        throw;
    }
}

// Fetches one page: the next older one, or the next of the recent ones. A call made while another
// refresh runs is dropped with 0, not queued. Otherwise the result is what saveReplyPage returns.
QCoro::Task<int> ReplyInbox::refresh(bool older, QDateTime now)
{
    if (m_status.refreshingReplies())
        co_return 0;
    // What is stored now, by this process or another: the poll reads the settings and each reply
    // by its id, never every record.
    m_workspace.catchUp();
    const std::optional<ManagedSocialAccount> inUse = co_await account();
    // Another refresh may have begun while the keyring answered.
    if (m_status.refreshingReplies())
        co_return 0;
    // Throws before the flag is set and the attempt recorded, so a missing permission does not use
    // up the poll's spacing.
    if (!inUse || !canRead(*inUse) || !social::XClient::isID(inUse->id))
        throw WorkspaceError(connectToRead);
    QJsonObject syncState = state(m_workspace, *inUse);
    const QString sinceID = textOf(syncState, QStringLiteral("sinceId"));
    // Each direction has its own cursor. The recent one is filled only while a catch-up of several
    // pages is unfinished; the history one while older pages remain.
    const QString cursor = textOf(syncState, older ? QStringLiteral("historyCursor") : QStringLiteral("recentCursor"));
    if (older && cursor.isEmpty())
        co_return 0;

    // There is no wait between the last check of the flag and this line, so no other refresh on
    // this thread can slip in between. The early returns above leave the flag untouched.
    RefreshingFlag busy(m_status);
    const QString session = inUse->connectionKey();
    // The attempt is recorded before the request, so a failing refresh is tried again only once the
    // poll's spacing has passed.
    syncState.insert(QStringLiteral("lastAttemptAt"), workspaceTimestamp(now));
    // An empty row list saves the state alone. The cursors in it are still the stored ones, so a
    // failure after this point repeats the same page.
    saveReplyPage(m_workspace, {}, session, syncState);

    ManagedSocialAccount authorized;
    if (m_override) {
        authorized = *m_override;
    } else {
        authorized = co_await m_session.authorized(SocialPlatform::x);
        // The connection can change during the wait. Going on would store another connection's
        // mentions under the first one's key.
        if (authorized.connectionKey() != session)
            throw WorkspaceError(QStringLiteral("The X connection changed. Refresh again."));
    }
    // Plain locals for the call: GCC 12 mishandles temporaries of a conditional inside co_await.
    std::optional<QString> since;
    // Older pages lie below the sinceId that the first page set, so sending it as the lower bound
    // would shut them out.
    if (!older)
        since = sinceID;
    QString accountID = authorized.id;
    QString token = authorized.session.accessToken;
    const QJsonObject answer = co_await m_x.mentions(std::move(accountID), std::move(since), cursor, std::move(token));
    // Nothing of the answer is saved until the whole page has been read. If readPage throws, the
    // stored cursors stay where they were.
    const Page page = readPage(answer, authorized, syncState, older, now, m_workspace.now());
    if (!m_override) {
        const std::optional<ManagedSocialAccount> again
            = co_await social_account_keychain::savedAccount(m_session.secrets(), SocialPlatform::x);
        // The request was another wait, so the keyring is read once more before anything is saved.
        if (!again || again->connectionKey() != session)
            throw WorkspaceError(QStringLiteral("The X connection changed before replies could be saved."));
    }
    co_return saveReplyPage(m_workspace, page.rows, session, page.state);
}

// Checks the whole page first, then builds the rows, then the next state. A refused page throws
// and yields no part of itself. `attempt` dates the sync state, `clock` the new records.
ReplyInbox::Page ReplyInbox::readPage(const QJsonObject& page, const ManagedSocialAccount& account,
                                      const QJsonObject& state, bool older, const QDateTime& attempt,
                                      const QDateTime& clock)
{
    const QJsonObject meta = page.value(QStringLiteral("meta")).toObject();
    const std::optional<qint64> resultCount = integerOf(meta.value(QStringLiteral("result_count")));
    QList<QJsonObject> data;
    if (page.contains(QStringLiteral("data"))) {
        const QJsonValue list = page.value(QStringLiteral("data"));
        if (!list.isArray())
            incomplete();
        for (const QJsonValue& entry : list.toArray()) {
            // A malformed mention refuses the page rather than being skipped: the cursors would
            // move past it and it would not be fetched again.
            if (!entry.isObject())
                incomplete();
            data.append(entry.toObject());
        }
    } else if (resultCount != 0) {
        incomplete();
    }
    if (data.size() > 25)
        incomplete();
    // The ids go into record ids and links below, so they are checked here, before any row is
    // built.
    for (const QJsonObject& entry : data) {
        if (!social::XClient::isID(textOf(entry, QStringLiteral("id")))
            || !social::XClient::isID(textOf(entry, QStringLiteral("author_id")))
            || !entry.value(QStringLiteral("text")).isString())
            incomplete();
    }
    // What comes with the mentions is read leniently: a missing author or answered post costs only
    // a name or the quoted parent.
    const QJsonObject includes = page.value(QStringLiteral("includes")).toObject();
    const QList<QJsonObject> users = objectsOf(includes.value(QStringLiteral("users")));
    const QList<QJsonObject> tweets = objectsOf(includes.value(QStringLiteral("tweets")));
    const QList<QJsonObject> errors = objectsOf(page.value(QStringLiteral("errors")));
    if (!errors.isEmpty()) {
        // Errors may only concern what comes with the mentions (an author, a post answered), never
        // a mention itself.
        if (data.isEmpty() || resultCount != data.size())
            incomplete();
        QSet<QString> mentionIDs;
        QSet<QString> relatedIDs;
        for (const QJsonObject& entry : data) {
            mentionIDs.insert(textOf(entry, QStringLiteral("id")));
            relatedIDs.insert(textOf(entry, QStringLiteral("author_id")));
            for (const QJsonObject& reference : objectsOf(entry.value(QStringLiteral("referenced_tweets"))))
                relatedIDs.insert(textOf(reference, QStringLiteral("id")));
        }
        for (const QJsonObject& tweet : tweets)
            relatedIDs.insert(textOf(tweet, QStringLiteral("author_id")));
        // For mention 50 by author 7 answering post 40, errors about 7 or 40 are accepted and one
        // about 50 is refused. An id that is both a mention and an answered post counts as a
        // mention.
        for (const QJsonObject& error : errors) {
            const QString reference = error.value(QStringLiteral("resource_id")).isString()
                ? textOf(error, QStringLiteral("resource_id"))
                : textOf(error, QStringLiteral("value"));
            if (!relatedIDs.contains(reference) || mentionIDs.contains(reference))
                incomplete();
        }
    }

    const QString attemptText = workspaceTimestamp(attempt);
    Page result;
    for (const QJsonObject& entry : data) {
        const QString mentionID = textOf(entry, QStringLiteral("id"));
        const QString authorID = textOf(entry, QStringLiteral("author_id"));
        // The account's own posts get no row, but their ids still count toward the highest id
        // below.
        if (authorID == account.id)
            continue;
        const auto user = std::find_if(users.begin(), users.end(), [&](const QJsonObject& candidate) {
            const QJsonValue id = candidate.value(QStringLiteral("id"));
            return id.isString() && id.toString() == authorID;
        });
        QString author = QStringLiteral("X member");
        if (user != users.end()) {
            // The user name is preferred to the display name. "X member" stays when X sent no such
            // user or neither name as text.
            if (user->value(QStringLiteral("username")).isString())
                author = textOf(*user, QStringLiteral("username"));
            else if (user->value(QStringLiteral("name")).isString())
                author = textOf(*user, QStringLiteral("name"));
        }
        WorkspaceRecord row = WorkspaceRecord::newRecord(RecordKind::replyInbox, QString(), clock);
        // The id is built from account and mention, "reply-x-7-50" for mention 50 of account 7, so
        // fetching the mention again yields the same record id. The account belongs in it because
        // one post can mention two accounts.
        row.setText(RecordField::id, QStringLiteral("reply-x-") + account.id + QLatin1Char('-') + mentionID);
        row.setText(RecordField::accountId, account.id);
        row.setText(QStringLiteral("postId"), mentionID);
        row.setText(QStringLiteral("platform"), rawValue(SocialPlatform::x));
        row.setText(RecordField::author, unicodeText::leadingCharacters(author, 150));
        row.setText(RecordField::text, unicodeText::leadingCharacters(textOf(entry, QStringLiteral("text")), 12'500));
        row.setText(RecordField::url, publicLink(mentionID));
        const QJsonValue repliedTo = entry.value(QStringLiteral("in_reply_to_user_id"));
        row.setText(QStringLiteral("kind"), repliedTo.isString() && repliedTo.toString() == account.id
                                                ? QStringLiteral("reply")
                                                : QStringLiteral("mention"));
        // Without a readable time the attempt's time stands in; otherwise rows() would sort the
        // mention to the end.
        const std::optional<QDateTime> posted = scheduleDate(textOf(entry, QStringLiteral("created_at")));
        row.setText(RecordField::createdAt, posted ? workspaceTimestamp(*posted) : attemptText);

        const QList<QJsonObject> references = objectsOf(entry.value(QStringLiteral("referenced_tweets")));
        const auto answers = std::find_if(references.begin(), references.end(), [](const QJsonObject& reference) {
            return reference.value(QStringLiteral("type")) == QJsonValue(QStringLiteral("replied_to"));
        });
        if (answers != references.end() && social::XClient::isID(textOf(*answers, QStringLiteral("id")))) {
            const QString parentID = textOf(*answers, QStringLiteral("id"));
            const auto parent = std::find_if(tweets.begin(), tweets.end(), [&](const QJsonObject& tweet) {
                const QJsonValue id = tweet.value(QStringLiteral("id"));
                return id.isString() && id.toString() == parentID;
            });
            // The parent is stored only when X sent its text along, so a reply's row may have
            // none.
            if (parent != tweets.end() && parent->value(QStringLiteral("text")).isString())
                row.fields.insert(QStringLiteral("parent"),
                                  QJsonObject{{RecordField::text, unicodeText::leadingCharacters(
                                                                      textOf(*parent, QStringLiteral("text")), 20'000)},
                                              {RecordField::url, publicLink(parentID)}});
        }
        result.rows.append(row);
    }

    // The cursors: the history opens behind the first page; a catch-up keeps its range until its
    // last page, which moves the range's start to the highest id seen.
    const QString next = unicodeText::leadingCharacters(textOf(meta, QStringLiteral("next_token")), 4'000);
    const QString storedSince = textOf(state, QStringLiteral("sinceId"));
    // The stored start is among the candidates, so the range never moves back and an empty page
    // leaves it in place. recentHighId brings in the highest id from earlier pages of the same
    // catch-up.
    QStringList candidates{storedSince, textOf(state, QStringLiteral("recentHighId")),
                           textOf(meta, QStringLiteral("newest_id"))};
    for (const QJsonObject& entry : data)
        candidates.append(textOf(entry, QStringLiteral("id")));
    QString highest;
    for (const QString& candidate : candidates) {
        if (social::XClient::isID(candidate) && (highest.isEmpty() || higherID(candidate, highest)))
            highest = candidate;
    }
    // Starts from a copy, so fields not set below survive.
    result.state = state;
    result.state.insert(QStringLiteral("lastAttemptAt"), attemptText);
    result.state.insert(QStringLiteral("lastSuccessAt"), attemptText);
    if (older) {
        // Going back in history leaves sinceId and the recent cursor alone. An empty token ends
        // the history, and hasOlder then turns false.
        result.state.insert(QStringLiteral("historyCursor"), next);
    } else if (storedSince.isEmpty()) {
        // The first page sets the start of the range. If it held no id, sinceId stays empty and
        // the next refresh counts as the first again.
        result.state.insert(QStringLiteral("sinceId"), highest);
        result.state.insert(QStringLiteral("historyCursor"), next);
    } else if (!next.isEmpty()) {
        // Moving sinceId now would lose the pages still to come. From 100, a page up to 130 with a
        // token stores 130 as recentHighId and keeps sinceId at 100.
        result.state.insert(QStringLiteral("recentCursor"), next);
        result.state.insert(QStringLiteral("recentHighId"), highest);
    } else {
        // The last page closes the catch-up. In that example, a final page with ids 101 to 115
        // still gives 130 as the highest, which becomes sinceId, and both helper fields are
        // emptied for the next round.
        result.state.insert(QStringLiteral("recentCursor"), QString());
        result.state.insert(QStringLiteral("recentHighId"), QString());
        result.state.insert(QStringLiteral("sinceId"), highest);
    }
    return result;
}

} // namespace quillmere::audience
