/*
 * Builds TikTok requests and judges their answers, while the transport does the sending. The
 * posting calls share postingCall, which adds the path prefix, turns error codes into readable
 * sentences and hands back the "data" object. For a video the pieces fit together as initVideo, a
 * publish ID taken from its data, chunks put to an upload address, and status queries by that ID.
 * The client's methods are const and keep no progress between calls, so the caller carries the ID,
 * address and offsets along.
 */
#include "social/tiktok/TikTokClient.h"

#include <QJsonValue>

namespace quillmere::social {

namespace {

const QString postingBase = QStringLiteral("/v2/post/publish/");

// The code of an "error" object other than "ok", or none.
std::optional<QString> failingCode(const QJsonObject& answer)
{
    // toObject() gives an empty object for a value of another type, so a missing or odd "error"
    // leads to no code. {"error":{"code":"ok"}} also gives none.
    const QJsonValue error = answer.value(QLatin1String("error"));
    const QJsonValue code = error.toObject().value(QLatin1String("code"));
    if (!error.isObject() || !code.isString() || code.toString() == QLatin1String("ok"))
        return std::nullopt;
    return code.toString();
}

} // namespace

QCoro::Task<QJsonObject> TikTokClient::identity(QString token, std::chrono::milliseconds timeout) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("fields"), QStringLiteral("open_id,display_name,avatar_url"));
    // The caller chooses the timeout here, unlike the posting calls with their fixed 45 seconds.
    co_return co_await get(QStringLiteral("/v2/user/info/"), query, std::move(token), timeout);
}

QString TikTokClient::failureMessage(const QString& code)
{
    static const QMap<QString, QString> sentences{
        {QStringLiteral("unaudited_client_can_only_post_to_private_accounts"),
         QStringLiteral("TikTok requires a Direct Post audit for this developer app before it can publish publicly.")},
        {QStringLiteral("access_token_invalid"), QStringLiteral("Reconnect TikTok in Connections and allow video publishing.")},
        {QStringLiteral("scope_not_authorized"), QStringLiteral("Reconnect TikTok in Connections and allow video publishing.")},
        {QStringLiteral("privacy_level_option_mismatch"),
         QStringLiteral("TikTok no longer offers the chosen audience. Open the review and choose an available audience.")},
        {QStringLiteral("spam_risk_too_many_posts"),
         QStringLiteral("TikTok reports that this account reached its daily posting limit.")},
        {QStringLiteral("spam_risk_user_banned_from_posting"),
         QStringLiteral("TikTok reports that this account is restricted from publishing.")},
        {QStringLiteral("reached_active_user_cap"),
         QStringLiteral("TikTok reports that this developer app reached its daily limit for creators.")},
        {QStringLiteral("rate_limit_exceeded"), QStringLiteral("TikTok reached its request limit. Wait before retrying.")},
        {QStringLiteral("url_ownership_unverified"),
         QStringLiteral("TikTok requires this developer app to verify the media hosting domain.")},
    };
    // A code that is not in the table still gets a sentence, so callers can pass on whatever
    // TikTok sends.
    return sentences.value(code,
                           QStringLiteral("TikTok declined the request. Check account permissions and posting options."));
}

// Errors can arrive in two ways: thrown by the transport with a provider code, or inside an answer
// that the transport accepted. Both end in failureMessage(), so the same code reads the same
// either way.
QCoro::Task<QJsonObject> TikTokClient::postingCall(QString path, QString token, QJsonObject fields, bool publishes) const
{
    SocialRequest call;
    call.url = address(postingBase + path);
    call.token = std::move(token);
    call.method = "POST";
    call.json = std::move(fields);
    call.headers = {{"Content-Type", "application/json; charset=UTF-8"}};
    call.publishes = publishes;
    call.timeout = std::chrono::seconds(45);
    std::optional<SocialResponse> answer;
    std::optional<SocialRequestError> refused;
    try {
        answer = co_await transport().request(std::move(call));
    } catch (const SocialRequestError& error) {
        const std::optional<QString>& code = error.providerCode();
        // Without a telling code there is nothing to translate, and the transport's error goes on
        // unchanged.
        if (!code || *code == QLatin1String("ok"))
            throw;
        refused.emplace(error.restated(failureMessage(*code)));
    }
    if (refused)
        throw *refused;
    if (const std::optional<QString> code = failingCode(answer->value))
        throw SocialRequestError(failureMessage(*code), false, std::nullopt, code);
    const QJsonValue data = answer->value.value(QLatin1String("data"));
    // A publishing call may have taken effect although its answer is unusable, so it is reported
    // as uncertain; a query is not.
    if (!data.isObject())
        throw SocialRequestError(QStringLiteral("TikTok did not confirm the request."), publishes);
    co_return data.toObject();
}

QCoro::Task<QJsonObject> TikTokClient::creatorInfo(QString token) const
{
    const QString path = QStringLiteral("creator_info/query/");
    // A query that publishes nothing, so a missing "data" object is not uncertain.
    co_return co_await postingCall(path, std::move(token), QJsonObject(), false);
}

QCoro::Task<QJsonObject> TikTokClient::initVideo(QJsonObject body, QString token) const
{
    const QString path = QStringLiteral("video/init/");
    co_return co_await postingCall(path, std::move(token), std::move(body), true);
}

QCoro::Task<QJsonObject> TikTokClient::initPhoto(QJsonObject body, QString token) const
{
    const QString path = QStringLiteral("content/init/");
    co_return co_await postingCall(path, std::move(token), std::move(body), true);
}

QCoro::Task<QJsonObject> TikTokClient::publishStatus(QString publishID, QString token) const
{
    const QString path = QStringLiteral("status/fetch/");
    QJsonObject fields;
    fields.insert(QStringLiteral("publish_id"), publishID);
    co_return co_await postingCall(path, std::move(token), std::move(fields), false);
}

QString TikTokClient::publishID(const QJsonObject& data)
{
    const QJsonValue id = data.value(QLatin1String("publish_id"));
    // The length is counted in UTF-8 bytes, not characters: 40 two-byte letters make 80 bytes and
    // are refused. A value that is no string counts as 0 and fails the same test.
    const qsizetype bytes = id.isString() ? id.toString().toUtf8().size() : 0;
    if (bytes < 1 || bytes > 64)
        throw SocialRequestError(QStringLiteral("TikTok did not return a publish ID. Check the account."), true);
    return id.toString();
}

bool TikTokClient::isUploadAddress(const QUrl& address) const
{
    const QString apiHost = base().host().toLower();
    const qsizetype dot = apiHost.indexOf(QLatin1Char('.'));
    // Keeps the leading dot: "open.api.example" gives ".api.example", which admits
    // "upload.api.example" but not "otherapi.example". A host without a dot gives an empty parent,
    // and that is refused below because every string ends with an empty one.
    const QString parent = dot < 0 ? QString() : apiHost.mid(dot);
    return !parent.isEmpty() && address.isValid() && address.scheme() == QLatin1String("https")
        && address.host().toLower().endsWith(parent) && address.userName().isEmpty() && address.password().isEmpty()
        && address.port() == -1;
}

QCoro::Task<void> TikTokClient::putChunk(Chunk chunk) const
{
    const qint64 length = chunk.end - chunk.first;
    SocialRequest call;
    call.url = chunk.address;
    call.method = "PUT";
    call.body = std::move(chunk.bytes);
    // `end` is exclusive but Content-Range counts inclusively, hence the minus one. With first
    // 100, end 200 and total 250 the headers say length 100 and "bytes 100-199/250".
    call.headers = {{"Content-Type", chunk.type.toUtf8()},
                    {"Content-Length", QByteArray::number(length)},
                    {"Content-Range", "bytes " + QByteArray::number(chunk.first) + '-' + QByteArray::number(chunk.end - 1)
                                          + '/' + QByteArray::number(chunk.total)}};
    call.publishes = true;
    call.expectsJSON = false;
    call.timeout = std::chrono::seconds(300);
    const SocialResponse answer = co_await transport().request(std::move(call));
    // With a total of 250, the range ending at 200 expects 206 and the one ending at 250 expects
    // 201. A 201 that comes early is an error too.
    const int expected = chunk.end == chunk.total ? 201 : 206;
    if (answer.response.status != expected)
        throw SocialRequestError(QStringLiteral("TikTok didn\u2019t confirm the video upload. Check Publishing history."),
                                 true);
}

} // namespace quillmere::social
