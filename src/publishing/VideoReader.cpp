/*
 * Opens a post video once and hands its bytes out front to back, adding each returned piece to a
 * running SHA-256 and byte count. The caller reads every piece in turn and then calls verify(),
 * which compares both totals with the checked video and probes for trailing bytes.
 */
#include "publishing/VideoReader.h"

#include "workspace/WorkspaceError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

const QString changedMessage = QStringLiteral("The video changed during upload. Attach it again before publishing.");

} // namespace

VideoReader::VideoReader(PostVideo video)
    : m_video(std::move(video))
{
    m_fd = ::open(QFile::encodeName(m_video.path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // A constructor that throws runs no destructor, so a descriptor that did open must be
        // closed here.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        throw WorkspaceError(
            QStringLiteral("The attached video is missing or has changed. Attach it again before publishing."));
    }
}

VideoReader::~VideoReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray VideoReader::read(qint64 count)
{
    if (count <= 0)
        throw WorkspaceError(changedMessage);
    QByteArray bytes(count, Qt::Uninitialized);
    qint64 got = 0;
    // One ::read may return fewer bytes than asked: for a count of 10, a first read of 6 leaves
    // `got` at 6 and the next asks for 4.
    while (got < count) {
        const ssize_t n = ::read(m_fd, bytes.data() + got, size_t(count - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw WorkspaceError(QStringLiteral("The attached video couldn’t be read: %1.")
                                     .arg(QString::fromLocal8Bit(strerror(errno))));
        if (n == 0)
            throw WorkspaceError(changedMessage);
        got += n;
    }
    m_size += count;
    m_digest.addData(bytes);
    return bytes;
}

void VideoReader::verify()
{
    // result() is compared as lowercase hex, the form toHex() gives.
    if (m_size != m_video.size || QString::fromLatin1(m_digest.result().toHex()) != m_video.hash)
        throw WorkspaceError(changedMessage);
    char extra = 0;
    ssize_t n = 0;
    do {
        n = ::read(m_fd, &extra, 1);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        throw WorkspaceError(QStringLiteral("The attached video couldn’t be read: %1.")
                                 .arg(QString::fromLocal8Bit(strerror(errno))));
    if (n > 0)
        throw WorkspaceError(changedMessage);
}

} // namespace quillmere
