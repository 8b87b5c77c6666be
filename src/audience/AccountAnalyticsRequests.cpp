// The account analytics' requests to each platform and the reading of its answers: the account's
// audience figures, one page of its own posts, and one platform item as a post row, every answer
// checked before anything of it is kept.
#include "audience/AccountAnalytics.h"

#include "audience/AnalyticsReport.h"
#include "base/Error.h"
#include "base/UnicodeText.h"
#include "model/ScheduleDate.h"
#include "platform/http/ServiceEndpoints.h"
#include "social/instagram/InstagramClient.h"
#include "social/linkedin/LinkedInClient.h"
#include "social/reddit/RedditClient.h"
#include "social/tiktok/TikTokClient.h"
#include "social/x/XClient.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>

namespace quillmere::audience {

namespace {

const QLatin1StringView postId{"postId"};
const QLatin1StringView metricsKey{"metrics"};
const QLatin1StringView dataKey{"data"};
const QLatin1StringView errorsKey{"errors"};

// A page with more rows than this is refused whole by posts, not cut to size: 25 rows pass, 26
// fail.
constexpr int pageLimit = 25;
// This and the post id limit are measured in UTF-8 bytes, so a text with characters outside ASCII
// reaches them sooner than its length suggests.
constexpr qsizetype longestCursor = 4000;
constexpr qsizetype longestPostID = 100;
// Longer text is cut to this many leading characters, while an overlong post id makes the whole
// post fail.
constexpr qsizetype longestContent = 5000;

// A missing key and a value of another type both give an empty object, so lookups can be chained
// without checks between them. A caller that must tell missing from empty has to test isObject
// itself, as the Reddit branch of posts does.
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
        // One entry of another type refuses the whole list; skipping it would pass off a shortened
        // page as a complete one.
        if (!entry.isObject())
            return std::nullopt;
        list.append(entry.toObject());
    }
    return list;
}

// Compares without conversion: the number 123 does not match the text "123", and a missing value
// matches nothing, not even an empty text.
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

// A post id as text. A number counts only while it stands for one whole number exactly (up to
// 2^53); beyond that, or with a fraction, two posts could share it, and it is refused (empty).
QString postID(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    constexpr double exactLimit = 9007199254740992.0; // 2^53
    const double number = value.toDouble(-1);
    // The range test is written as a negated "inside" so that NaN, which fails every comparison,
    // is refused as well. For example 42.0 gives "42", while 42.5 and -1 give an empty id.
    if (!value.isDouble() || !(number >= 0 && number <= exactLimit) || std::trunc(number) != number)
        return QString();
    return QString::number(qint64(number));
}

WorkspaceError incomplete(const QString& what)
{
    return WorkspaceError(QStringLiteral("Incomplete ") + what + QLatin1Char('.'));
}

// Builds a candidate link in the platform's own way and passes it through isPostLink. A link that
// fails gives an empty text rather than an error, so the post itself is still kept.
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
        // The path is joined to the site's address as plain text, so it must begin with a slash;
        // without one it could run on from the host name.
        if (!permalink.isString() || !permalink.toString().startsWith(QLatin1Char('/')))
            return QString();
        candidate = ServiceEndpoints::base(ServiceEndpoints::Service::redditWebsite).toString() + permalink.toString();
    } else {
        const QJsonValue permalink = item.value(QStringLiteral("permalink"));
        const QJsonValue shareURL = item.value(QStringLiteral("share_url"));
        // A permalink that is text wins even when it is empty; share_url is consulted only when
        // permalink is missing or not text.
        candidate = permalink.isString() ? permalink.toString() : shareURL.isString() ? shareURL.toString() : QString();
    }
    // Strict parsing makes a malformed candidate an invalid URL instead of a repaired one, and
    // isPostLink then turns it away.
    const QUrl url(candidate, QUrl::StrictMode);
    return AccountAnalytics::isPostLink(platform, url) ? url.toString(QUrl::FullyEncoded) : QString();
}

// Looks for a date in text first and for seconds since 1970 second. The first key holding the
// right type decides: an unreadable created_at text gives none even if create_time is also there.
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
        // The bounds keep the product below within qint64: the largest accepted value becomes
        // 9,000,000,000,000 milliseconds. Fractions of a second survive to the millisecond, so
        // 1700000000.5 becomes 1700000000500.
        if (!std::isfinite(seconds) || seconds < 0 || seconds > 9'000'000'000.0)
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(seconds * 1000.0)), Qt::UTC);
    }
    return std::nullopt;
}

} // namespace

// Each case asks its platform, checks that the answer is about this account and leaves the raw
// counts in `figures`; the shared part after the switch reads them under whichever name the
// platform uses. Reddit fails before any request is made.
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
        // An answer that carries errors is refused even when it also names the right account,
        // because its figures may be partial.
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
        // Missing, malformed or empty elements leave `figures` empty, which ends in the "Follower
        // count unavailable." error below.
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
        // The id sits in the same object as the counts, so the figures are picked first and
        // checked before anything reads them.
        if (!sameText(figures.value(QStringLiteral("open_id")), account.id))
            throw incomplete(QStringLiteral("TikTok profile"));
        break;
    }
    }

    // The follower count is the one figure that must be there. A count of 0 is valid and kept;
    // only a missing or unusable value fails.
    const auto followers = firstPresent(figures, {"followers_count", "follower_count", "memberFollowersCount"});
    if (!followers)
        throw WorkspaceError(QStringLiteral("Follower count unavailable."));
    QJsonObject observation{{QStringLiteral("followers"), QJsonValue(*followers)}};
    // The remaining figures are optional: an unusable one is left out of the observation instead
    // of being stored as 0.
    if (const auto following = firstPresent(figures, {"following_count", "follows_count"}))
        observation.insert(QStringLiteral("following"), QJsonValue(*following));
    if (const auto count = firstPresent(figures, {"tweet_count", "post_count", "media_count", "video_count"}))
        observation.insert(QStringLiteral("accountPosts"), QJsonValue(*count));
    if (const auto likes = firstPresent(figures, {"likes_count"}))
        observation.insert(QStringLiteral("totalLikes"), QJsonValue(*likes));
    co_return observation;
}

// Checks the cursor, asks the platform for one page, reduces the answer to `items` and `next`,
// applies the shared limits and turns each item into a row. Since post throws on an item without a
// usable id or time, one such item fails the whole page.
QCoro::Task<AnalyticsPostPage> AccountAnalytics::posts(SocialPlatform platform, ManagedSocialAccount account, QString cursor) const
{
    // LinkedIn gets an empty page without a request; its cases in the switches below only keep
    // them complete.
    if (platform == SocialPlatform::linkedin)
        co_return AnalyticsPostPage{};
    const QString token = account.session.accessToken;
    const WorkspaceError incompletePage = incomplete(QStringLiteral("analytics page"));

    std::optional<qint64> tikTokCursor;
    if (platform == SocialPlatform::tiktok && !cursor.isEmpty()) {
        static const QRegularExpression decimal(QStringLiteral("\\A[+-]?[0-9]+\\z"));
        bool ok = false;
        const qint64 value = cursor.toLongLong(&ok);
        // The pattern admits nothing but digits with an optional sign, the conversion catches
        // numbers too large for 64 bits, and the last test refuses negative ones: "+5" passes as
        // 5, "-1" fails. An empty cursor never gets here and leaves the value unset, which asks
        // for the newest page.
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
        // Reddit is asked by user name rather than by id, which is why each returned item's author
        // is checked further down.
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
    // A cursor that is missing or not text becomes empty, which callers read as "no further page".
    auto textAt = [](const QJsonObject& object, const char* key) {
        const QJsonValue value = object.value(QString::fromLatin1(key));
        return value.isString() ? value.toString() : QString();
    };
    // `items` stays unset when the rows are missing or malformed, and the check after the switch
    // refuses that. An empty list is different: it is a valid page without posts.
    switch (platform) {
    case SocialPlatform::x:
        if (answer.contains(errorsKey))
            throw incomplete(QStringLiteral("X analytics page"));
        items = objects(answer.value(dataKey));
        // An X answer without a data array is accepted as an empty page only when its result_count
        // says 0; otherwise the missing rows count as a broken answer.
        if (!items && meta.value(QStringLiteral("result_count")) == QJsonValue(0))
            items = QList<QJsonObject>();
        next = textAt(meta, "next_token");
        break;
    case SocialPlatform::instagram:
        items = objects(answer.value(dataKey));
        // An "after" cursor alone does not prove that another page exists, so it is taken only
        // while paging also has a "next" link.
        if (paging.value(QStringLiteral("next")).isString())
            next = textAt(objectAt(paging, QLatin1StringView("cursors")), "after");
        break;
    case SocialPlatform::reddit: {
        const std::optional<QList<QJsonObject>> children = objects(data.value(QStringLiteral("children")));
        if (children) {
            items = QList<QJsonObject>();
            for (const QJsonObject& child : *children) {
                const QJsonValue author = objectAt(child, dataKey).value(QStringLiteral("author"));
                // Every child must be a link post (kind t3) written by this account, compared
                // without regard to case as Reddit user names ignore it. A single foreign item
                // refuses the page, so nobody else's post is counted as the account's own.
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
        // The numeric cursor is turned into decimal text, the form the check at the top of this
        // method accepts when the cursor is handed back. Unless has_more is true, the cursor is
        // ignored and paging ends.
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

// The id and the publication time are required and their absence throws. Everything else is
// lenient: missing text or a refused link becomes empty, and an unusable metric is left out.
QJsonObject AccountAnalytics::post(const QJsonObject& item, SocialPlatform platform)
{
    const QJsonValue idValue = item.value(platform == SocialPlatform::reddit ? QStringLiteral("name") : QStringLiteral("id"));
    const QString id = postID(idValue);
    const std::optional<QDateTime> published = publicationTime(item);
    if (id.isEmpty() || id.toUtf8().size() > longestPostID || !published)
        throw incomplete(QStringLiteral("analytics post"));

    QString content;
    for (const char* key : {"text", "caption", "video_description", "title"}) {
        const QJsonValue value = item.value(QString::fromLatin1(key));
        // The first key that holds text wins, even an empty one. Unlike in firstPresent, a key
        // with another type is passed over, so a null caption still lets title be used.
        if (value.isString()) {
            content = unicodeText::leadingCharacters(value.toString(), longestContent);
            break;
        }
    }

    const QJsonObject publicMetrics = objectAt(item, QLatin1StringView("public_metrics"));
    // A count nested in public_metrics takes precedence over one on the item itself. Once the
    // nested key exists the plain names are not tried, even if its value is unusable.
    auto inMetricsOrItem = [&](const char* nested, std::initializer_list<const char*> plain) -> std::optional<qint64> {
        const QString key = QString::fromLatin1(nested);
        if (publicMetrics.contains(key))
            return AnalyticsReport::integerMetric(publicMetrics.value(key), false);
        return firstPresent(item, plain);
    };
    QJsonObject metrics;
    // An absent metric gets no entry, so that "unknown" stays distinct from a measured 0.
    auto put = [&metrics](const char* key, std::optional<qint64> value) {
        if (value)
            metrics.insert(QString::fromLatin1(key), QJsonValue(*value));
    };
    put("likes", inMetricsOrItem("like_count", {"like_count"}));
    put("replies", inMetricsOrItem("reply_count", {"comments_count", "comment_count", "num_comments"}));
    if (platform == SocialPlatform::x) {
        const auto reposts = firstPresent(publicMetrics, {"retweet_count", "repost_count"});
        const auto quotes = firstPresent(publicMetrics, {"quote_count"});
        // On X, shares are reposts plus quotes: 3 and 2 give 5, and 3 with no quote count gives 3.
        // With neither present nothing is stored. The sum passes integerMetric again, since two
        // valid counts can add up to more than it allows.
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
    // The host list stays empty here, so the test below fails for every URL.
    case SocialPlatform::linkedin:
        break;
    }
    // QUrl lower-cases scheme and host, so plain comparison is enough. The whole host must match,
    // not just its ending. Port -1 means that none was written, so even an explicit ":443" is
    // refused.
    return url.isValid() && url.scheme() == QLatin1String("https") && hosts.contains(url.host())
           && url.userName().isEmpty() && url.password().isEmpty() && url.port() == -1;
}

} // namespace quillmere::audience
