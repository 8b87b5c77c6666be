/*
 * Opens a WebSocket to an address that has passed a check and suspends the coroutine until a
 * single outcome is known. Messages, errors, disconnection and the watchdog timer all report to
 * one ConfirmationWait, where the first report wins. After the wait the socket is torn down, and
 * the stored outcome becomes either the returned redirect or an exception.
 */
#include "social/reddit/RedditImageConfirmation.h"

#include "base/Json.h"
#include "social/SocialTransport.h"
#include "social/WrittenAuthority.h"

#include <QCoro/QCoroSignal>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <optional>

namespace quillmere::social {

namespace {

const QString unconfirmed = QStringLiteral("Reddit hasn\u2019t confirmed the image post. Check the account.");

// Says once that the wait is over; the socket's signals all end in it.
class ConfirmationWait final : public QObject {
    Q_OBJECT
public:
    enum class Outcome { waiting, confirmed, failed, unconfirmed };

    // The outcome is stored before ended() is emitted, so whoever the signal wakes reads the final
    // state. Later calls change nothing: when the watchdog closes the socket, a disconnected
    // signal may follow without harm.
    void end(Outcome outcome, QString redirect = {})
    {
        if (m_outcome != Outcome::waiting)
            return;
        m_outcome = outcome;
        m_redirect = std::move(redirect);
        Q_EMIT ended();
    }
    Outcome outcome() const { return m_outcome; }
    const QString& redirect() const { return m_redirect; }

Q_SIGNALS:
    void ended();

private:
    Outcome m_outcome = Outcome::waiting;
    QString m_redirect;
};

// An address of Reddit's media WebSocket hosts: wss, no user or password, no port but 443, and a
// host that ends in the hosts' suffix as written (QUrl lower-cases a host, so the text is read).
bool isConfirmationAddress(const QString& address, const QUrl& url)
{
    QString host = writtenAuthority(address);
    // Cuts a written port before the suffix test: "a.wss.redditmedia.com:443" would otherwise not
    // end in the suffix.
    if (const qsizetype port = host.lastIndexOf(u':'); port >= 0)
        host.truncate(port);
    return url.isValid() && url.scheme() == QLatin1String("wss") && host.endsWith(QLatin1String(redditConfirmationHostSuffix))
        && url.userName().isEmpty() && url.password().isEmpty() && (url.port() == -1 || url.port() == 443);
}

} // namespace

QCoro::Task<QString> redditImageConfirmation(QString address, ServiceEndpoints endpoints, std::chrono::milliseconds limit)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!isConfirmationAddress(address, url))
        throw SocialRequestError(QStringLiteral("Reddit returned an unexpected confirmation address."), true);

    QNetworkRequest request(url);
    // Routing comes after the address check, so the check judged the address as received, not the
    // target.
    if (const std::optional<QUrl> target = endpoints.targetFor(url.host())) {
        QUrl routed = url;
        const bool tls = target->scheme() == QLatin1String("https");
        routed.setScheme(tls ? QStringLiteral("wss") : QStringLiteral("ws"));
        routed.setHost(target->host());
        routed.setPort(target->port(tls ? 443 : 80));
        request.setUrl(routed);
        // TLS compares the certificate with the original host even though the connection goes to
        // the target.
        request.setPeerVerifyName(url.host());
    }

    QWebSocket socket;
    socket.setMaxAllowedIncomingMessageSize(quint64(redditConfirmationMessageBytes));
    socket.setMaxAllowedIncomingFrameSize(quint64(redditConfirmationMessageBytes));
    ConfirmationWait wait;
    using Outcome = ConfirmationWait::Outcome;
    // A "failed" type is tested first, so it wins over a redirect in the same message.
    // {"payload":{"redirect":"u"}} confirms with "u", while {"type":"x"} leaves the wait running.
    // Text that is no JSON object ends it as unconfirmed.
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &wait, [&wait](const QString& text) {
        const std::optional<QJsonObject> message = json::parseObject(text.toUtf8());
        if (!message) {
            wait.end(Outcome::unconfirmed);
            return;
        }
        const QJsonValue type = message->value(QLatin1String("type"));
        if (type.isString() && type.toString() == QLatin1String("failed")) {
            wait.end(Outcome::failed);
            return;
        }
        const QJsonValue redirect = message->value(QLatin1String("payload")).toObject().value(QLatin1String("redirect"));
        if (message->value(QLatin1String("payload")).isObject() && redirect.isString())
            wait.end(Outcome::confirmed, redirect.toString());
        // Any other message: keep listening.
    });
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &wait, [&wait] { wait.end(Outcome::unconfirmed); });
    QObject::connect(&socket, &QWebSocket::disconnected, &wait, [&wait] { wait.end(Outcome::unconfirmed); });
    QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &wait,
                     [&wait] { wait.end(Outcome::unconfirmed); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // A coarse Qt timer may be off by 5 percent, over two seconds of a 45-second limit.
    watchdog.setTimerType(Qt::PreciseTimer);
    QObject::connect(&watchdog, &QTimer::timeout, &wait, [&wait, &socket] {
        socket.close(QWebSocketProtocol::CloseCodeGoingAway);
        wait.end(Outcome::unconfirmed);
    });
    // Started before open(), so the time spent connecting counts towards the limit.
    watchdog.start(limit);
    socket.open(request);
    co_await qCoro(&wait, &ConfirmationWait::ended);

    watchdog.stop();
    // This is QObject::disconnect: it removes the signal connections, not the network link.
    // Signals caused by abort() therefore no longer reach `wait`.
    socket.disconnect();
    socket.abort();
    switch (wait.outcome()) {
    case Outcome::confirmed:
        co_return wait.redirect();
    case Outcome::failed:
        throw WorkspaceError(QStringLiteral("Reddit couldn\u2019t process this image post."));
    default:
        throw SocialRequestError(unconfirmed, true);
    }
}

} // namespace quillmere::social

#include "RedditImageConfirmation.moc"
