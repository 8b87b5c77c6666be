/*
 * Receives one browser sign-in return over HTTP on this computer. wait() opens the listener,
 * starts the timer and then the browser; accept() takes connections, receive() gathers a request's
 * head, parse() decides whether it is the expected return, and reply() answers it. An accepted
 * address is handed on in closed(), after its connection has ended. Every ending, timeout and
 * destruction included, goes through finishWith(), which closes the sockets and then settles
 * m_pending for wait(). A refused request leaves the listener running for the real return.
 */
#include "accounts/oauth/LoopbackOAuth.h"

#include "accounts/oauth/ReturnAddress.h"
#include "accounts/oauth/SignInValues.h"
#include "platform/browser/Browser.h"
#include "workspace/WorkspaceError.h"

#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace quillmere {

namespace {

// Endings are reported from timer and socket slots, where a throw would pass through Qt's event
// loop; the exception travels through m_pending to wait() instead.
std::exception_ptr failure(const char16_t* sentence)
{
    return std::make_exception_ptr(WorkspaceError(QString::fromUtf16(sentence)));
}

QString trimmedOfBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start).toString();
}

// The page's own address holds the code, so the headers keep it from being cached or sent on as a
// referrer.
QByteArray answer(bool accepted)
{
    const QByteArray message = accepted ? QByteArrayLiteral("Return to Quillmere to finish connecting.")
                                        : QByteArrayLiteral("The sign-in return was not accepted.");
    const QByteArray body = "<!doctype html><title>Quillmere</title><p>" + message + "</p>";
    return "HTTP/1.1 " + (accepted ? QByteArrayLiteral("200 OK") : QByteArrayLiteral("400 Bad Request"))
        + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
          "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'\r\nConnection: close\r\n\r\n"
        + body;
}

} // namespace

LoopbackOAuth::LoopbackOAuth(QUrl callback, QString state, Browser& browser, QObject* parent)
    : QObject(parent)
    , m_callback(std::move(callback))
    , m_state(std::move(state))
    , m_browser(browser)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { finish(failure(u"Sign-in timed out. Connect again.")); });
}

LoopbackOAuth::~LoopbackOAuth()
{
    finish(std::make_exception_ptr(SignInCancelled()));
}

QCoro::Task<QString> LoopbackOAuth::wait(QUrl address)
{
    if (m_waiting)
        throw WorkspaceError(QStringLiteral("Finish the current sign-in first."));
    m_waiting = true;
    // A sign-in that ended before wait() was called opens neither port nor browser and passes its
    // result straight on.
    if (!m_pending.isResolved()) {
        auto* listener = new QTcpServer(this);
        const int port = m_callback.port();
        if (port <= 0 || !listener->listen(QHostAddress(QHostAddress::LocalHost), quint16(port))) {
            const bool taken = listener->serverError() == QAbstractSocket::AddressInUseError;
            delete listener;
            finish(taken ? failure(u"The local sign-in port is unavailable. Finish any other Quillmere sign-in and try again.")
                         : failure(u"Couldn’t open the local sign-in callback."));
        } else {
            m_listener = listener;
            connect(listener, &QTcpServer::newConnection, this, &LoopbackOAuth::accept);
            m_timer.start(m_limit);
            // The listener is ready before the browser can come back to it.
            if (!m_browser.open(address))
                finish(failure(u"Couldn’t open the browser."));
        }
    }
    // The pending state outlives this object, so nothing here touches it after resuming.
    const QString returned = co_await m_pending.wait();
    co_return returned;
}

void LoopbackOAuth::finish(std::exception_ptr error)
{
    finishWith(std::nullopt, std::move(error));
}

void LoopbackOAuth::finishWith(std::optional<QString> address, std::exception_ptr error)
{
    m_timer.stop();
    if (m_listener) {
        m_listener->disconnect(this);
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        // Disconnected before abort(), whose signals would otherwise reach closed() and change
        // m_connections during this loop.
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
    }
    m_connections.clear();
    // Comes last: settling may resume the waiting code, which may destroy this object.
    if (address)
        m_pending.resolve(*address);
    else
        m_pending.fail(std::move(error));
}

void LoopbackOAuth::accept()
{
    // One signal can stand for several connections, and m_listener is tested each round because an
    // answer inside the loop can end the sign-in and clear it.
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket* socket = m_listener->nextPendingConnection();
        // The server owns its sockets by default and would delete them together with itself.
        socket->setParent(this);
        if (m_pending.isResolved() || m_completing || m_connections.size() >= maximumConnections) {
            // Closed without an answer.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_connections.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { receive(socket); });
        // The peer finished sending, or the line failed: what arrived is all there is.
        const auto ended = [this, socket] {
            // Bytes can still be unread when the line ends. If they complete a request, receive()
            // answers it and the refusal after it does nothing.
            receive(socket);
            reply(socket, std::nullopt);
        };
        connect(socket, &QTcpSocket::readChannelFinished, this, ended);
        connect(socket, &QTcpSocket::errorOccurred, this, ended);
        // Data that arrived before the signals were connected may give no readyRead of its own.
        receive(socket);
    }
}

void LoopbackOAuth::receive(QTcpSocket* socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end() || it->answered)
        return;
    QByteArray& head = it->head;
    if (head.size() < maximumHeadBytes)
        head += socket->read(maximumHeadBytes - head.size());
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end >= 0) {
        // Invalid UTF-8 is replaced, never a reason of its own to refuse.
        reply(socket, parse(QString::fromUtf8(head.left(end))));
        return;
    }
    if (head.size() >= maximumHeadBytes && socket->bytesAvailable() > 0)
        reply(socket, std::nullopt);
}

std::optional<QString> LoopbackOAuth::parse(const QString& head) const
{
    const QStringList lines = head.split(QStringLiteral("\r\n"));
    const QStringList request = lines.front().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (request.size() != 3 || request[0] != QLatin1String("GET") || !request[1].startsWith(QLatin1String("/oauth/"))
        || (request[2] != QLatin1String("HTTP/1.0") && request[2] != QLatin1String("HTTP/1.1")))
        return std::nullopt;
    const QString authority = QStringLiteral("127.0.0.1:") + QString::number(m_callback.port());
    const QString address = QStringLiteral("http://") + authority + request[1];
    const auto parts = oauth::splitAddress(address);
    if (!parts || parts->path != m_callback.path(QUrl::FullyEncoded) || parts->fragment
        || !oauth::carriesOnlyState(*parts, m_state))
        return std::nullopt;
    int hosts = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        QStringList pieces;
        for (const QString& piece : {colon < 0 ? line : line.left(colon), colon < 0 ? QString() : line.mid(colon + 1)}) {
            if (!piece.isEmpty())
                pieces << trimmedOfBlanks(piece);
        }
        if (pieces.isEmpty())
            continue;
        // Browsers add Origin to requests a page's script makes to another site, not to a plain
        // GET navigation, so a request with it is not taken as the sign-in return.
        if (pieces[0].compare(QLatin1String("origin"), Qt::CaseInsensitive) == 0)
            return std::nullopt;
        if (pieces[0].compare(QLatin1String("host"), Qt::CaseInsensitive) == 0) {
            ++hosts;
            // Even "localhost:43821" is refused: a page under another name that resolves to this
            // computer would send that name here.
            if (pieces.size() != 2 || pieces[1] != authority)
                return std::nullopt;
        }
    }
    if (hosts != 1)
        return std::nullopt;
    return address;
}

void LoopbackOAuth::reply(QTcpSocket* socket, std::optional<QString> address)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end() || it->answered)
        return;
    it->answered = true;
    // The first accepted return wins; a second one is refused while the first is still closing.
    const bool accepted = address && !m_completing;
    if (accepted)
        m_completing = true;
    // The address waits for the connection to close, because finishWith() aborts the sockets and
    // would cut off the page still being written.
    const std::optional<QString> handed = accepted ? address : std::nullopt;
    connect(socket, &QTcpSocket::disconnected, this, [this, socket, handed] { closed(socket, handed); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket, handed] { closed(socket, handed); });
    socket->write(answer(accepted));
    // Closes once everything was written; a line that is already gone closes at once.
    socket->disconnectFromHost();
    // Queued so that the callers finish with the socket first; if closed() already ran, the second
    // call finds no entry.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        QMetaObject::invokeMethod(this, [this, socket, handed] { closed(socket, handed); }, Qt::QueuedConnection);
}

void LoopbackOAuth::closed(QTcpSocket* socket, std::optional<QString> accepted)
{
    // Several signals can report the same end; removing the entry makes only the first count.
    if (!m_connections.remove(socket))
        return;
    socket->disconnect(this);
    socket->deleteLater();
    if (accepted)
        finishWith(accepted, nullptr);
}

} // namespace quillmere
