/*
 * Turns one query on one platform into a list of source items in a single JSON shape. liveSearch
 * picks the route: news goes to fetchNews, X with a read token to the X API, and the rest to
 * apifySearch, which builds the actor's input, sends it and hands the answer on. Each JSON answer
 * passes through its own reader, xSearchItems or apifyItems, which refuses a broken answer as a
 * whole but drops single entries that lack a usable link, text or time. Both readers end in
 * sourceItem, so their items differ only in values. Nothing is kept between searches.
 */
#include "research/LiveSearch.h"

#include "base/UnicodeText.h"
#include "model/PlatformName.h"
#include "platform/http/JsonExchange.h"
#include "platform/http/ServiceEndpoints.h"
#include "providers/ProviderKey.h"
#include "research/NewsSearch.h"
#include "research/sources/SourceRequests.h"
#include "social/x/XClient.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace quillmere::research {

namespace {

// Every entry of a list that must hold objects only; none when the value is no such list.
std::optional<QList<QJsonObject>> objects(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue& entry : array) {
        // One entry that is no object voids the whole list. An empty array gives an empty list,
        // not none, and apifyItems relies on that difference: it throws for none and returns no
        // items for empty.
        if (!entry.isObject())
            return std::nullopt;
        list.append(entry.toObject());
    }
    return list;
}

QJsonObject objectAt(const QJsonObject& object, QLatin1StringView key)
{
    // A missing key or a value that is no object gives an empty object, so nested lookups chain
    // without checks and simply end in undefined.
    return object.value(key).toObject();
}

// An id as text: text as it is, a whole number in digits; none for anything else.
std::optional<QString> idText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        // An id may come as 42 in one place and "42" in another; both become the text "42" and so
        // compare equal.
        const std::optional<qint64> number = metric(value);
        if (number)
            return QString::number(*number);
    }
    return std::nullopt;
}

// The value of the first place (an object and a key) that has its key, whatever that value is;
// undefined when none has. A later place never stands in for a value of the wrong type.
QJsonValue firstPresent(std::initializer_list<std::pair<const QJsonObject*, QLatin1StringView>> places)
{
    for (const auto& [object, key] : places) {
        // A JSON null counts as present. With "content": null and "text": "hi" the result is null,
        // and apifyItem then drops the entry for having no text.
        const auto found = object->constFind(key);
        if (found != object->constEnd())
            return *found;
    }
    return QJsonValue(QJsonValue::Undefined);
}

// What every route writes the same way: the cut texts, the link, the route, the topic, the time,
// the two flags and the counts the service gave.
QJsonObject sourceItem(const QString& text, const QString& url, const QJsonValue& author, const QString& origin,
                       const QString& topic, const QDateTime& posted, bool isReply, bool isRepost,
                       const QJsonValue& likes, const QJsonValue& reposts, const QJsonValue& replies)
{
    // Title and text are cuts of the same string. An author that is missing or no string reads as
    // empty text, so the item is kept without a name.
    QJsonObject item{{QStringLiteral("title"), unicodeText::leadingCharacters(text, 100)},
                     {QStringLiteral("text"), unicodeText::leadingCharacters(text, 7500)},
                     {QStringLiteral("url"), url},
                     {QStringLiteral("author"), unicodeText::leadingCharacters(author.toString(), 150)},
                     {QStringLiteral("origin"), origin},
                     {QStringLiteral("topic"), topic},
                     {QStringLiteral("postedAt"), workspaceTimestamp(posted)},
                     {QStringLiteral("isReply"), isReply},
                     {QStringLiteral("isRepost"), isRepost}};
    for (const auto& [key, value] : {std::pair{QStringLiteral("likes"), likes}, std::pair{QStringLiteral("reposts"), reposts},
                                     std::pair{QStringLiteral("replies"), replies}}) {
        // A count that cannot be read leaves its key out instead of storing 0, so an unknown count
        // stays distinct from a real zero.
        if (const std::optional<qint64> count = metric(value))
            item.insert(key, QJsonValue(*count));
    }
    return item;
}

// Only a JSON true counts; the text "true" and the number 1 both read as false.
bool isTrue(const QJsonValue& value) { return value.isBool() && value.toBool(); }

// The "type" the LinkedIn actor gives a post of the author's own; any other type (a repost, for
// example) answers another post. A word of the actor's data, not one of our post formats.
const QLatin1StringView linkedInOwnPost("post");

std::optional<QJsonObject> xPostItem(const QJsonObject& post, const QList<QJsonObject>& users, const QString& topic)
{
    // The id goes into the status link, so the whole string must be 1 to 25 digits. Unlike "$",
    // "\z" does not match before a final line feed. An id given as a JSON number is refused here,
    // although idText accepts one for authors.
    static const QRegularExpression postID(QStringLiteral("\\A[0-9]{1,25}\\z"));
    const QJsonValue id = post.value(QLatin1StringView("id"));
    if (!id.isString() || !postID.match(id.toString()).hasMatch())
        return std::nullopt;
    // The long text wins whenever it is a string, even an empty one, in which case the post is
    // dropped below rather than falling back to its short text.
    const QJsonValue longText = objectAt(post, QLatin1StringView("note_tweet")).value(QLatin1StringView("text"));
    const QJsonValue text = longText.isString() ? longText : post.value(QLatin1StringView("text"));

    // The author is the first user whose id is the post's author id; without both ids, none.
    QJsonValue author;
    const std::optional<QString> authorID = idText(post.value(QLatin1StringView("author_id")));
    for (const QJsonObject& user : users) {
        if (authorID && idText(user.value(QLatin1StringView("id"))) == authorID) {
            author = user.value(QLatin1StringView("username"));
            break;
        }
    }

    bool isReply = false;
    bool isRepost = false;
    // One post can carry both flags, and a reference of any other type sets neither. A malformed
    // list reads as no references. The flags only mark the item; nothing is filtered out here.
    for (const QJsonObject& reference : objects(post.value(QLatin1StringView("referenced_tweets"))).value_or(QList<QJsonObject>{})) {
        const QJsonValue type = reference.value(QLatin1StringView("type"));
        isReply = isReply || (type.isString() && type.toString() == QLatin1StringView("replied_to"));
        isRepost = isRepost || (type.isString() && type.toString() == QLatin1StringView("retweeted"));
    }
    if (!text.isString() || text.toString().isEmpty())
        return std::nullopt;
    const std::optional<QDateTime> posted = parseDate(post.value(QLatin1StringView("created_at")));
    if (!posted)
        return std::nullopt;
    // Without metrics this is an empty object, so the three counts come out undefined and
    // sourceItem leaves them out.
    const QJsonObject metrics = objectAt(post, QLatin1StringView("public_metrics"));
    return sourceItem(text.toString(), xStatusLink(id.toString()), author, QStringLiteral("X · Direct API"), topic,
                      *posted, isReply, isRepost, metrics.value(QLatin1StringView("like_count")),
                      metrics.value(QLatin1StringView("retweet_count")), metrics.value(QLatin1StringView("reply_count")));
}

// Reads an entry of any actor by trying the field names they use in a fixed order. Link, text and
// time are required and a failure of any drops the entry; author and counts are optional.
std::optional<QJsonObject> apifyItem(const QJsonObject& item, ResearchPlatform platform, const QString& topic)
{
    const QJsonObject engagement = objectAt(item, QLatin1StringView("engagement"));
    const QJsonObject author = objectAt(item, QLatin1StringView("author"));
    const QJsonObject posted = objectAt(item, QLatin1StringView("postedAt"));

    std::optional<QString> link;
    for (QLatin1StringView key : {QLatin1StringView("linkedinUrl"), QLatin1StringView("url")}) {
        const QJsonValue value = item.value(key);
        // The first string wins for good: if canonical refuses it below, neither the other key nor
        // the id is tried.
        if (!link && value.isString())
            link = value.toString();
    }
    if (!link && platform == ResearchPlatform::x && item.value(QLatin1StringView("id")).isString())
        link = xStatusLink(item.value(QLatin1StringView("id")).toString());
    if (!link && platform == ResearchPlatform::instagram && item.value(QLatin1StringView("shortCode")).isString())
        link = instagramPostLink(item.value(QLatin1StringView("shortCode")).toString());
    // The item stores the form canonical returns, not the link as the actor wrote it; a link it
    // refuses for this platform drops the entry.
    const std::optional<QString> url = link ? canonical(*link, platform) : std::nullopt;
    if (!url)
        return std::nullopt;

    const QJsonValue text = firstPresent({{&item, QLatin1StringView("content")},
                                          {&item, QLatin1StringView("fullText")},
                                          {&item, QLatin1StringView("text")},
                                          {&item, QLatin1StringView("caption")}});
    const QLatin1StringView authorName(platform == ResearchPlatform::x ? "userName" : "name");
    const QJsonValue authorValue = firstPresent({{&author, authorName},
                                                 {&author, QLatin1StringView("publicIdentifier")},
                                                 {&item, QLatin1StringView("ownerUsername")}});
    const QJsonValue time = firstPresent({{&posted, QLatin1StringView("date")},
                                          {&posted, QLatin1StringView("timestamp")},
                                          {&item, QLatin1StringView("createdAt")},
                                          {&item, QLatin1StringView("timestamp")},
                                          {&item, QLatin1StringView("takenAt")}});
    const QJsonValue likes = firstPresent({{&engagement, QLatin1StringView("likes")},
                                           {&item, QLatin1StringView("likeCount")},
                                           {&item, QLatin1StringView("likesCount")}});
    const QJsonValue reposts =
        firstPresent({{&engagement, QLatin1StringView("shares")}, {&item, QLatin1StringView("retweetCount")}});
    const QJsonValue replies = firstPresent({{&engagement, QLatin1StringView("comments")},
                                             {&item, QLatin1StringView("replyCount")},
                                             {&item, QLatin1StringView("commentsCount")}});

    const QJsonValue type = item.value(QLatin1StringView("type"));
    // On LinkedIn a type other than "post" marks a reply, but an entry with no type, or one that
    // is no string, does not.
    const bool isReply = isTrue(item.value(QLatin1StringView("isReply")))
        || (platform == ResearchPlatform::linkedin && type.isString() && type.toString() != linkedInOwnPost);
    const bool isRepost = isTrue(item.value(QLatin1StringView("isRetweet"))) || isTrue(item.value(QLatin1StringView("isRepost")));
    if (!text.isString() || text.toString().isEmpty())
        return std::nullopt;
    const std::optional<QDateTime> when = parseDate(time);
    if (!when)
        return std::nullopt;
    return sourceItem(text.toString(), *url, authorValue, platformName(rawValue(platform)) + QStringLiteral(" · Apify"),
                      topic, *when, isReply, isRepost, likes, reposts, replies);
}

// One run of the platform's Apify actor with the Apify key, its dataset read into source items.
// Apify is no social platform: the key goes through the plain JSON exchange, to the Apify API only.
QCoro::Task<QList<QJsonObject>> apifySearch(const LiveSearchServices& services, ResearchPlatform platform, QString query,
                                            QString topic, int days, QDateTime now)
{
    // Keyring and key are settled before the call is built, so a missing one ends the search with
    // nothing sent.
    if (!services.secrets)
        throw WorkspaceError(providers::noKeyringSentence);
    const QString key = co_await providers::readProviderKey(*services.secrets, ProviderKey::apify);
    JsonCall call;
    call.url = ServiceEndpoints::address(ServiceEndpoints::Service::apifyApi,
                                         QStringLiteral("/v2/acts/") + apifyActor(platform)
                                             + QStringLiteral("/run-sync-get-dataset-items"),
                                         {{QStringLiteral("timeout"), QStringLiteral("120")}});
    call.method = "POST";
    call.token = key;
    call.json = apifyInput(platform, query, now, days);
    call.acceptsArray = true;
    // Each run is paid for: a lost connection fails the search rather than starting a second run.
    call.sendOnce = true;
    // Ten seconds more than the 120 the actor is given, so the service can still report a run that
    // uses its full time before this side stops waiting.
    call.timeout = std::chrono::seconds(130);
    const JsonExchange exchange(services.http);
    std::optional<JsonExchangeError> failed;
    try {
        const JsonAnswer answer = co_await exchange.exchange(std::move(call));
        co_return apifyItems(answer.value, platform, topic);
    } catch (const JsonExchangeError& error) {
        failed = error;
    }
    // Only failures of the exchange are reworded here. A refusal thrown by apifyItems leaves the
    // try block unchanged.
    throw SocialTransport::failure(*failed, false, {});
}

} // namespace

// The parameters are taken by value so they last across each suspension, and apifySearch may
// borrow services because it is awaited here. The HTTP client is only referenced and must outlive
// the search.
QCoro::Task<QList<QJsonObject>> liveSearch(LiveSearchServices services, ResearchPlatform platform, QString query,
                                           QString topic, int days, QDateTime now, bool preferApify)
{
    if (platform == ResearchPlatform::news)
        co_return co_await fetchNews(services.http, std::move(query), std::move(topic), days);
    if (platform == ResearchPlatform::x && !preferApify) {
        std::optional<QString> token;
        // An unset reader, no token and an empty token all lead on to Apify. An error from the
        // reader or from the X search goes to the caller instead, so a failed X search never
        // starts a paid run.
        if (services.xReadToken)
            token = co_await services.xReadToken();
        if (token && !token->isEmpty()) {
            const social::XClient x{SocialTransport(services.http)};
            const QJsonObject answer = co_await x.searchRecent(query, *token);
            co_return xSearchItems(answer, topic);
        }
    }
    co_return co_await apifySearch(services, platform, std::move(query), std::move(topic), days, std::move(now));
}

// The result becomes one segment of the request path, where "~" stands between the actor's owner
// and its name.
QString apifyActor(ResearchPlatform platform)
{
    switch (platform) {
    case ResearchPlatform::x:
        return QStringLiteral("apidojo~twitter-scraper-lite");
    case ResearchPlatform::instagram:
        return QStringLiteral("apify~instagram-hashtag-scraper");
    case ResearchPlatform::linkedin:
        return QStringLiteral("harvestapi~linkedin-post-search");
    case ResearchPlatform::news:
        break;
    }
    return {};
}

QJsonObject apifyInput(ResearchPlatform platform, const QString& query, const QDateTime& now, int days)
{
    switch (platform) {
    case ResearchPlatform::x: {
        // The day is counted in UTC: 01:00 on the 10th at UTC+2 is 23:00 on the 9th, so 7 days
        // back starts on the 2nd. The product is taken in 64 bits because 32 would overflow beyond
        // 24,855 days.
        const QString since = startDay(now.toUTC().addSecs(-qint64(days) * 86400));
        // The filters ask for no reposts or replies, yet apifyItem still reads both flags from
        // what comes back. The 20 here and in the other inputs is written apart from
        // liveSearchLimit, so a change to one needs the other.
        return {{QStringLiteral("searchTerms"),
                 QJsonArray{QString(query + QStringLiteral(" since:") + since + QStringLiteral(" -filter:retweets -filter:replies"))}},
                {QStringLiteral("maxItems"), 20},
                {QStringLiteral("sort"), QStringLiteral("Top")}};
    }
    case ResearchPlatform::instagram:
        // The whole query is sent as a single hashtag, without splitting. The day count has no
        // effect on this input.
        return {{QStringLiteral("hashtags"), QJsonArray{query}},
                {QStringLiteral("resultsType"), QStringLiteral("posts")},
                {QStringLiteral("resultsLimit"), 20}};
    case ResearchPlatform::linkedin:
        // The time window is always a week, whatever day count the caller passes.
        return {{QStringLiteral("searchQueries"), QJsonArray{query}},
                {QStringLiteral("maxPosts"), 20},
                {QStringLiteral("postedLimit"), QStringLiteral("week")},
                {QStringLiteral("sortBy"), QStringLiteral("relevance")},
                {QStringLiteral("scrapeComments"), false},
                {QStringLiteral("scrapeReactions"), false}};
    case ResearchPlatform::news:
        break;
    }
    return {};
}

QList<QJsonObject> xSearchItems(const QJsonObject& answer, const QString& topic)
{
    const QJsonValue resultCount = objectAt(answer, QLatin1StringView("meta")).value(QLatin1StringView("result_count"));
    const bool noResults = answer.value(QLatin1StringView("meta")).isObject() && resultCount.isDouble()
        && resultCount.toDouble() == 0;
    // An answer holding only a result count of 0 is a normal empty search; an empty object throws.
    // Only the presence of "data" is tested, so one of the wrong shape gives no items rather than
    // an error.
    if (!answer.contains(QLatin1StringView("data")) && !noResults)
        throw WorkspaceError(QStringLiteral("X returned an unreadable search result."));
    // An unreadable user list costs the posts their author names, not their place in the result.
    const QList<QJsonObject> users =
        objects(objectAt(answer, QLatin1StringView("includes")).value(QLatin1StringView("users"))).value_or(QList<QJsonObject>{});
    const QList<QJsonObject> posts = objects(answer.value(QLatin1StringView("data"))).value_or(QList<QJsonObject>{});
    QList<QJsonObject> items;
    // The cut comes before the reading, so dropped posts are not replaced: of 25 posts with 3
    // unreadable among the first 20, 17 items come back.
    for (const QJsonObject& post : posts.mid(0, liveSearchLimit)) {
        if (std::optional<QJsonObject> item = xPostItem(post, users, topic))
            items.append(std::move(*item));
    }
    return items;
}

QList<QJsonObject> apifyItems(const QJsonObject& answer, ResearchPlatform platform, const QString& topic)
{
    const std::optional<QList<QJsonObject>> entries = objects(answer.value(QLatin1StringView("items")));
    // Every entry is checked, including those past the limit, and a single "error" key, whatever
    // its value, fails the answer. Testing for no list first keeps the search from reading an
    // empty optional.
    const bool failed = !entries || std::any_of(entries->begin(), entries->end(), [](const QJsonObject& entry) {
        return entry.contains(QLatin1StringView("error"));
    });
    if (failed)
        throw WorkspaceError(QStringLiteral("Apify couldn\u2019t return search posts. Check the actor and its API access."));
    QList<QJsonObject> items;
    for (const QJsonObject& entry : entries->mid(0, liveSearchLimit)) {
        if (std::optional<QJsonObject> item = apifyItem(entry, platform, topic))
            items.append(std::move(*item));
    }
    return items;
}

} // namespace quillmere::research
