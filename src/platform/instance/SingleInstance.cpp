#include "platform/instance/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

namespace quillmere {
namespace {

constexpr qint64 maximumMessageBytes = 16 * 1024;
const QByteArray activateLine = "activate";
const QByteArray urlPrefix = "url ";

// Only the same user may talk to the running instance.
bool peerIsThisUser(QLocalSocket* socket)
{
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    const int fd = static_cast<int>(socket->socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == getuid();
}

} // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent)
    : QObject(parent)
{
    // The runtime folder is private to the user (0700), unlike the shared temporary folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    m_path = QDir(folder).filePath(QStringLiteral("quillmere-") + QString::fromLatin1(digest) + QStringLiteral(".sock"));
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

QList<QUrl> SingleInstance::appUrls(const QStringList& arguments)
{
    QList<QUrl> urls;
    for (const QString& argument : arguments.mid(1)) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == QLatin1String("quillmere"))
            urls << url;
    }
    return urls;
}

bool SingleInstance::forwardToRunning(const QStringList& arguments, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message = activateLine + '\n';
    for (const QUrl& url : appUrls(arguments))
        message += urlPrefix + url.toEncoded() + '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance answers once it has read the request.
    return socket.waitForReadyRead(timeoutMs) && socket.readAll().startsWith("ok");
}

bool SingleInstance::listen()
{
    if (m_server.listen(m_path))
        return true;
    // A socket left behind by a crashed instance: nobody answers on it, so it may go.
    QLocalSocket probe;
    probe.connectToServer(m_path);
    if (probe.waitForConnected(500))
        return false;
    QLocalServer::removeServer(m_path);
    return m_server.listen(m_path);
}

void SingleInstance::serve(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(socket)) {
        socket->abort();
        return;
    }
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        if (buffer->size() > maximumMessageBytes) {
            socket->abort();
            return;
        }
        // The client sends every line at once; the request is complete when it ends in a newline.
        if (!buffer->endsWith('\n'))
            return;
        socket->write("ok\n");
        socket->flush();
        handle(*buffer);
        buffer->clear();
    });
}

void SingleInstance::handle(const QByteArray& message)
{
    for (const QByteArray& line : message.split('\n')) {
        if (line == activateLine) {
            Q_EMIT activationRequested();
        } else if (line.startsWith(urlPrefix)) {
            const QUrl url = QUrl::fromEncoded(line.mid(urlPrefix.size()), QUrl::StrictMode);
            if (url.isValid() && url.scheme() == QLatin1String("quillmere"))
                Q_EMIT urlReceived(url);
        }
    }
}

} // namespace quillmere
