#include "app/QuillmereUpdates.h"

#include "base/Error.h"
#include "base/Json.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QVersionNumber>

#include <memory>
#include <stdexcept>

namespace quillmere {
namespace {

constexpr qint64 maximumFeedBytes = 64 * 1024;

class UpdateError : public Error {
public:
    using Error::Error;
};

} // namespace

std::optional<QString> QuillmereUpdates::buildFeed()
{
#ifdef QUILLMERE_UPDATE_FEED
    return QStringLiteral(QUILLMERE_UPDATE_FEED);
#else
    return std::nullopt;
#endif
}

QuillmereUpdates::QuillmereUpdates(std::optional<QString> feed, Fetch fetch, QString currentVersion, QObject* parent)
    : QObject(parent)
    , m_feed(std::move(feed))
    , m_fetch(fetch ? std::move(fetch) : Fetch(fetchUpdateFeed))
    , m_currentVersion(std::move(currentVersion))
{
}

void QuillmereUpdates::start()
{
    if (!isConfigured() || m_started)
        return;
    m_started = true;
    setCanCheck(true);
    check(false);
}

void QuillmereUpdates::checkNow()
{
    if (!m_started || !m_canCheck)
        return;
    check(true);
}

void QuillmereUpdates::setCanCheck(bool value)
{
    if (m_canCheck == value)
        return;
    m_canCheck = value;
    Q_EMIT canCheckChanged(value);
}

QCoro::Task<void> QuillmereUpdates::check(bool userInitiated)
{
    setCanCheck(false);
    // The checker may be gone when the fetch returns; nothing is touched then.
    QPointer<QuillmereUpdates> self(this);
    const QUrl feed(*m_feed, QUrl::StrictMode);
    try {
        if (!feed.isValid() || feed.scheme() != QLatin1String("https") || feed.host().isEmpty())
            throw UpdateError("The update feed address is not an https address.");
        const QByteArray bytes = co_await m_fetch(feed);
        if (!self)
            co_return;
        const auto update = parseFeed(bytes);
        if (!update)
            throw UpdateError("The update feed could not be read.");
        if (isNewer(update->version, m_currentVersion))
            Q_EMIT updateAvailable(*update);
        else if (userInitiated)
            Q_EMIT upToDate();
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        if (userInitiated)
            Q_EMIT checkFailed(QString::fromUtf8(error.what()));
    }
    setCanCheck(true);
}

bool QuillmereUpdates::isNewer(const QString& candidate, const QString& current)
{
    qsizetype suffix = 0;
    const QVersionNumber next = QVersionNumber::fromString(candidate, &suffix);
    if (next.isNull() || suffix != candidate.size())
        return false;
    return QVersionNumber::compare(next.normalized(), QVersionNumber::fromString(current).normalized()) > 0;
}

std::optional<AvailableUpdate> QuillmereUpdates::parseFeed(const QByteArray& bytes)
{
    const std::optional<QJsonObject> feed = json::parseObject(bytes);
    if (!feed)
        return std::nullopt;
    const QJsonObject& object = *feed;
    const QString version = object.value(QLatin1String("version")).toString();
    const QUrl page(object.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    // Only a web page is ever opened; the feed can name nothing to download or run.
    if (version.isEmpty() || !page.isValid() || page.scheme() != QLatin1String("https") || page.host().isEmpty())
        return std::nullopt;
    return AvailableUpdate{version, page};
}

QCoro::Task<QByteArray> fetchUpdateFeed(const QUrl& url)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(30000);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [r = reply.get()](qint64 received, qint64) {
        if (received > maximumFeedBytes)
            r->abort();
    });
    co_await reply.get();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200)
        throw UpdateError("The update feed could not be reached.");
    const QByteArray bytes = reply->read(maximumFeedBytes + 1);
    if (bytes.size() > maximumFeedBytes)
        throw UpdateError("The update feed is too large.");
    co_return bytes;
}

} // namespace quillmere
