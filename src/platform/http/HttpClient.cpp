#include "platform/http/HttpClient.h"

#include "base/Logging.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTimer>

namespace quillmere {

namespace {

// Keeps nothing: no cookie of one exchange is ever sent with another.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

enum class Cut { none, tooLarge, timedOut, idle, cancelled };

// Errors Qt derives from an HTTP status: the answer arrived, so it is a response. Qt files 400 and
// 418 under protocol errors and 407 under proxy errors, outside the content and server ranges.
bool isStatusError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code >= 200 && code < 300) || (code >= 400 && code < 500)
        || error == QNetworkReply::ProtocolInvalidOperationError || error == QNetworkReply::ProxyAuthenticationRequiredError;
}

} // namespace

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpClient::HttpClient(ServiceEndpoints endpoints, QObject* parent)
    : QObject(parent)
    , m_endpoints(std::move(endpoints))
{
    m_manager.setCookieJar(new NoCookies(&m_manager));
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager.setStrictTransportSecurityEnabled(false);
}

HttpClient::~HttpClient() = default;

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    const QUrl address = request.url;
    const QString host = address.host();
    const bool web = address.scheme() == QLatin1String("https") || address.scheme() == QLatin1String("http");
    if (!address.isValid() || !web || host.isEmpty())
        throw HttpError(HttpError::Kind::invalidAddress, QStringLiteral("A request was made to an address that is not a web address."));
    if (request.cancellation.isCancelled())
        throw HttpError(HttpError::Kind::cancelled, QStringLiteral("The request to %1 was cancelled.").arg(host));

    QNetworkRequest wire(address);
    for (const auto& [name, value] : request.headers)
        wire.setRawHeader(name, value);
    if (const std::optional<QUrl> target = m_endpoints.targetFor(host)) {
        // The connection goes to the loopback target; the Host header, the certificate name
        // and the caller still see the real address.
        QUrl routed = address;
        routed.setScheme(target->scheme());
        routed.setHost(target->host());
        routed.setPort(target->port(target->scheme() == QLatin1String("https") ? 443 : 80));
        wire.setUrl(routed);
        QByteArray hostHeader = address.host(QUrl::FullyEncoded).toLatin1();
        if (address.port() != -1)
            hostHeader += ':' + QByteArray::number(address.port());
        wire.setRawHeader("Host", hostHeader);
        wire.setPeerVerifyName(host);
        wire.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    }
    wire.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    wire.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    wire.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    wire.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    wire.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (!m_extraAuthorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_extraAuthorities);
        wire.setSslConfiguration(tls);
    }

    QNetworkReply* reply = m_manager.sendCustomRequest(wire, request.method, request.body);
    Cut cut = Cut::none;
    QByteArray body;
    const qint64 cap = request.maximumResponseBytes;
    // Aborting finishes the reply inside its own signal, so it is deleted later, and every
    // connection to this frame's locals ends with the frame.
    QMetaObject::Connection onCancel;
    const auto release = qScopeGuard([&] {
        QObject::disconnect(onCancel);
        reply->disconnect();
        reply->deleteLater();
    });
    const auto stop = [&cut, reply](Cut why) {
        if (cut != Cut::none || reply->isFinished())
            return;
        cut = why;
        reply->abort();
    };
    // Every sign of progress restarts the idle limit.
    QTimer idle;
    idle.setSingleShot(true);
    idle.setTimerType(Qt::PreciseTimer);
    QObject::connect(&idle, &QTimer::timeout, reply, [&] { stop(Cut::idle); });
    const auto moved = [&idle, limit = request.idleLimit] {
        if (limit.count() > 0)
            idle.start(limit);
    };
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, moved);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&, reply] {
        moved();
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > cap)
            stop(Cut::tooLarge);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&, reply] {
        moved();
        body += reply->read(cap + 1 - body.size());
        if (body.size() > cap)
            stop(Cut::tooLarge);
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] { stop(Cut::timedOut); });
    if (request.timeLimit.count() > 0)
        deadline.start(request.timeLimit);
    moved();
    onCancel = request.cancellation.onCancelled(reply, [&] { stop(Cut::cancelled); });

    co_await reply;
    deadline.stop();
    idle.stop();
    if (cut == Cut::none) {
        body += reply->read(cap + 1 - body.size());
        if (body.size() > cap)
            cut = Cut::tooLarge;
    }
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    qCDebug(logPlatformHttp) << request.method << host << "status" << status.toInt() << "error" << int(error);
    switch (cut) {
    case Cut::tooLarge:
        throw HttpError(HttpError::Kind::tooLarge,
                        QStringLiteral("The answer from %1 was larger than %2 bytes.").arg(host).arg(cap));
    case Cut::timedOut:
        throw HttpError(HttpError::Kind::timedOut, QStringLiteral("%1 did not answer within %2 seconds.")
                                                       .arg(host)
                                                       .arg(double(request.timeLimit.count()) / 1000.0));
    case Cut::idle:
        throw HttpError(HttpError::Kind::timedOut, QStringLiteral("%1 sent nothing for %2 seconds.")
                                                       .arg(host)
                                                       .arg(double(request.idleLimit.count()) / 1000.0));
    case Cut::cancelled:
        throw HttpError(HttpError::Kind::cancelled, QStringLiteral("The request to %1 was cancelled.").arg(host));
    case Cut::none:
        break;
    }
    if (!status.isValid() || (error != QNetworkReply::NoError && !isStatusError(error)))
        throw HttpError(HttpError::Kind::unreachable, QStringLiteral("%1 could not be reached.").arg(host));
    // A success whose body Qt could not deliver (a failed or refused decompression) has lost its answer.
    if (error != QNetworkReply::NoError && status.toInt() >= 200 && status.toInt() < 300)
        throw HttpError(HttpError::Kind::unreachable, QStringLiteral("The answer from %1 could not be read.").arg(host));

    HttpResponse response;
    response.status = status.toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = std::move(body);
    response.url = address;
    co_return response;
}

} // namespace quillmere
