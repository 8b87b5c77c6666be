#include "publishing/tiktok/TikTokPhotoHost.h"

#include "platform/http/ServiceEndpoints.h"
#include "publishing/tiktok/TikTokPublishing.h"
#include "workspace/WorkspaceError.h"

#include <QJsonObject>

#include <chrono>

namespace quillmere::publishing {

namespace {

constexpr std::chrono::seconds hostTimeout{45};
constexpr qsizetype longestKey = 200;
const QString hostedPrefix = QStringLiteral("/tiktok-media/");

QUrl endpoint(const QString& path)
{
    QUrl address = ServiceEndpoints::base(ServiceEndpoints::Service::connectionService);
    address.setPath(path);
    return address;
}

// A plain https address on the service's own host (no subdomain, user, password or port) whose
// path stays below the media folder.
bool isHostedAddress(const QUrl& address)
{
    return address.isValid() && address.scheme() == QLatin1String("https")
        && address.host() == ServiceEndpoints::base(ServiceEndpoints::Service::connectionService).host()
        && address.userName().isEmpty() && address.password().isEmpty() && address.port() == -1
        && address.adjusted(QUrl::NormalizePathSegments).path().startsWith(hostedPrefix);
}

} // namespace

TikTokPhotoHost connectionServicePhotoHost(SocialTransport transport)
{
    return {[transport](QString path, std::optional<QString> expectedHash, QString token) {
                return hostTikTokPhoto(transport, std::move(path), std::move(expectedHash), std::move(token));
            },
            [transport](HostedPhoto photo) { return deleteHostedPhoto(transport, std::move(photo)); }};
}

QCoro::Task<HostedPhoto> hostTikTokPhoto(SocialTransport transport, QString path, std::optional<QString> expectedHash,
                                         QString token)
{
    SocialRequest call;
    call.url = endpoint(QStringLiteral("/api/desktop/media"));
    call.method = "POST";
    call.body = tikTokPhotoJpeg(path, expectedHash);
    // The connection service issued this account's token through the managed sign-in and checks it
    // here; the transport's bearer rule keeps tokens on the platform's own hosts, so this one call
    // names the header itself.
    call.headers = {{"Authorization", "Bearer " + token.toUtf8()}, {"Content-Type", "image/jpeg"}};
    call.timeout = hostTimeout;
    // Sent once: a connection that ends before the answer fails the hosting (nothing went to TikTok
    // yet) rather than placing the photo a second time under a key we never learn.
    call.sendOnce = true;
    const SocialResponse answer = co_await transport.request(std::move(call));

    const QJsonValue url = answer.value.value(QLatin1String("url"));
    const QJsonValue key = answer.value.value(QLatin1String("deleteKey"));
    const QUrl address(url.toString(), QUrl::StrictMode);
    const qsizetype keyBytes = key.toString().toUtf8().size();
    if (!url.isString() || !isHostedAddress(address) || !key.isString() || keyBytes < 1 || keyBytes > longestKey)
        throw WorkspaceError(QStringLiteral("The TikTok photo host returned an unexpected address."));
    HostedPhoto hosted{address, key.toString()};
    co_return hosted;
}

QCoro::Task<void> deleteHostedPhoto(SocialTransport transport, HostedPhoto photo)
{
    SocialRequest call;
    call.url = endpoint(QStringLiteral("/api/desktop/media/delete"));
    call.method = "POST";
    call.json = QJsonObject{{QStringLiteral("url"), photo.url.toString(QUrl::FullyEncoded)},
                            {QStringLiteral("deleteKey"), photo.key}};
    call.timeout = hostTimeout;
    co_await transport.request(std::move(call));
}

} // namespace quillmere::publishing
