/*
 * Checks a JSON feed for a newer version and reports the outcome through signals. start() runs one
 * quiet check, and checkNow() runs further ones for the user. Both go through check(), which
 * fetches the bytes, has parseFeed() read them and isNewer() compare them. A quiet check speaks up
 * only when an update exists; one the user asked for also reports being up to date or failing. The
 * canCheck flag is false while a check runs, which keeps checkNow() from starting a second.
 */
#include "app/QuillmereUpdates.h"

#include "base/Error.h"
#include "base/Json.h"
#include "platform/http/HttpClient.h"

#include <QJsonObject>
#include <QPointer>
#include <QVersionNumber>

#include <chrono>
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

// The closure keeps a reference to `client`, so the client must outlive this object and a fetch
// still under way.
QuillmereUpdates::QuillmereUpdates(HttpClient& client, std::optional<QString> feed, QString currentVersion, QObject* parent)
    : QuillmereUpdates(std::move(feed), Fetch([&client](const QUrl& url) { return fetchUpdateFeed(client, url); }),
                       std::move(currentVersion), parent)
{
}

QuillmereUpdates::QuillmereUpdates(std::optional<QString> feed, Fetch fetch, QString currentVersion, QObject* parent)
    : QObject(parent)
    , m_feed(std::move(feed))
    , m_fetch(std::move(fetch))
    , m_currentVersion(std::move(currentVersion))
{
}

void QuillmereUpdates::start()
{
    // Without a feed nothing starts, and checkNow() then stays without effect because it needs
    // m_started. A second call returns here too.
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
    // The feed is dereferenced without a test: start() has checked isConfigured(), and checkNow()
    // requires start() to have got past that. The URL is a local of the coroutine, so it stays
    // alive while the fetch that refers to it is suspended.
    const QUrl feed(*m_feed, QUrl::StrictMode);
    try {
        if (!feed.isValid() || feed.scheme() != QLatin1String("https") || feed.host().isEmpty())
            throw UpdateError("The update feed address is not an https address.");
        if (!m_fetch)
            throw UpdateError("The update feed could not be reached.");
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
        // A failed fetch resumes here without passing the test after the co_await, so the object's
        // survival is tested again before a signal is sent.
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
    // The whole candidate must be a version number: "2.0-beta" stops at index 3 of 8 and is never
    // offered.
    if (next.isNull() || suffix != candidate.size())
        return false;
    // Parts compare as numbers, so 1.10 is newer than 1.9. Normalising drops trailing zeros, so
    // 1.2.0 does not count as newer than 1.2.
    return QVersionNumber::compare(next.normalized(), QVersionNumber::fromString(current).normalized()) > 0;
}

std::optional<AvailableUpdate> QuillmereUpdates::parseFeed(const QByteArray& bytes)
{
    const std::optional<QJsonObject> feed = json::parseObject(bytes);
    if (!feed)
        return std::nullopt;
    const QJsonObject& object = *feed;
    // A missing or non-text value reads as an empty string and is refused below. The version's
    // form is not checked here; isNewer() turns down one it cannot read in full.
    const QString version = object.value(QLatin1String("version")).toString();
    const QUrl page(object.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    // Only a web page is ever opened; the feed can name nothing to download or run.
    if (version.isEmpty() || !page.isValid() || page.scheme() != QLatin1String("https") || page.host().isEmpty())
        return std::nullopt;
    return AvailableUpdate{version, page};
}

QCoro::Task<QByteArray> fetchUpdateFeed(HttpClient& client, const QUrl& url)
{
    HttpRequest request;
    request.url = url;
    request.maximumResponseBytes = maximumFeedBytes;
    request.timeLimit = std::chrono::seconds(30);
    try {
        const HttpResponse response = co_await client.send(request);
        if (response.status != 200)
            throw UpdateError("The update feed could not be reached.");
        co_return response.body;
    } catch (const HttpError& error) {
        // Size has its own message; other transport errors share the one for a status other than
        // 200. The UpdateError thrown above is not an HttpError, so it passes this handler
        // unchanged.
        if (error.kind() == HttpError::Kind::tooLarge)
            throw UpdateError("The update feed is too large.");
        throw UpdateError("The update feed could not be reached.");
    }
}

} // namespace quillmere
