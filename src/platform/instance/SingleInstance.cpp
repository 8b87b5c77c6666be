#include "platform/instance/SingleInstance.h"

#include "base/PosixFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

#include <sys/socket.h>
#include <unistd.h>

namespace quillmere {
namespace {

const QByteArray activateLine = "activate";
const QByteArray urlPrefix = "url ";
const QByteArray takenAnswer = "ok\n";
const QByteArray tooLongAnswer = "too-long\n";
// The activation line and one address of the longest length taken; a longer request is refused
// as a whole, never read in part.
const qint64 maximumMessageBytes = activateLine.size() + 1 + urlPrefix.size() + SingleInstance::longestAddressBytes + 1;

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

// An address of this app's own scheme, in any case (the strict checks downstream refuse all but
// the exact one), and on one line, since each request line carries one address.
bool isAppAddress(QStringView text)
{
    static const QString scheme = QStringLiteral("quillmere:");
    return text.startsWith(scheme, Qt::CaseInsensitive)
        && std::none_of(text.begin(), text.end(), [](QChar c) { return c == u'\n' || c == u'\r' || c == u'\0'; });
}

int remainingMs(const QDeadlineTimer& deadline)
{
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, 1 << 30));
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
    const QString stem = QDir(folder).filePath(QStringLiteral("quillmere-") + QString::fromLatin1(digest));
    m_path = stem + QStringLiteral(".sock");
    m_lockPath = stem + QStringLiteral(".lock");
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

QStringList SingleInstance::appAddresses(const QStringList& arguments)
{
    QStringList addresses;
    for (const QString& argument : arguments.mid(1))
        if (isAppAddress(argument))
            addresses << argument;
    return addresses;
}

SingleInstance::~SingleInstance()
{
    m_server.close();
    if (m_lock >= 0)
        ::close(m_lock);
}

bool SingleInstance::takeLock()
{
    if (m_lock >= 0)
        return true;
    // The lock is the file's flock, which the system drops when its holder ends in any way, so a
    // crashed instance never keeps later launches out.
    const int fd = posix::lockFile(QFile::encodeName(m_lockPath));
    if (fd < 0)
        return false;
    m_lock = fd;
    return true;
}

SingleInstance::Launch SingleInstance::claim(const QStringList& arguments, int patienceMs)
{
    const QDeadlineTimer deadline(patienceMs);
    for (;;) {
        if (takeLock()) {
            listen();
            return Launch::first;
        }
        // Another process holds the lock: it is the instance, busy or not.
        const Forwarded forwarded = forward(arguments, deadline);
        if (forwarded == Forwarded::answered)
            return Launch::handedOver;
        if (forwarded == Forwarded::tooLong)
            return Launch::tooLong;
        // A request that was sent is never sent twice; the instance reads it once it is free.
        if (forwarded == Forwarded::unanswered || deadline.hasExpired())
            return Launch::unanswered;
        // Not listening yet (still starting) or just quitting: look again shortly.
        QThread::msleep(50);
    }
}

SingleInstance::Forwarded SingleInstance::forward(const QStringList& arguments, const QDeadlineTimer& deadline) const
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(remainingMs(deadline)))
        return Forwarded::nobodyListening;
    QByteArray message = activateLine + '\n';
    for (const QString& address : appAddresses(arguments))
        message += urlPrefix + address.toUtf8() + '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(remainingMs(deadline)))
        return Forwarded::unanswered;
    // The running instance answers once it has read the request, however long it was busy.
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (!socket.waitForReadyRead(remainingMs(deadline)))
            return Forwarded::unanswered;
        answer += socket.readAll();
    }
    if (answer.startsWith(tooLongAnswer))
        return Forwarded::tooLong;
    return answer.startsWith(takenAnswer) ? Forwarded::answered : Forwarded::unanswered;
}

bool SingleInstance::listen()
{
    if (m_server.isListening())
        return true;
    if (!takeLock())
        return false;
    // Holding the lock, any socket left at the path belongs to an instance that ended.
    if (m_server.listen(m_path))
        return true;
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
    auto refused = std::make_shared<bool>(false);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, refused] {
        if (*refused) {
            socket->readAll();
            return;
        }
        buffer->append(socket->readAll());
        // A request too long to take is told so, and the rest of it is read and dropped until the
        // client goes, so that it can finish writing and read the answer.
        if (buffer->size() > maximumMessageBytes) {
            *refused = true;
            buffer->clear();
            socket->write(tooLongAnswer);
            socket->flush();
            return;
        }
        // The client sends every line at once; the request is complete when it ends in a newline.
        if (!buffer->endsWith('\n'))
            return;
        socket->write(takenAnswer);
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
            const QString address = QString::fromUtf8(line.mid(urlPrefix.size()));
            if (isAppAddress(address))
                Q_EMIT addressReceived(address);
        }
    }
}

} // namespace quillmere
