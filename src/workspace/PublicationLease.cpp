/*
 * Takes and gives back an exclusive lock on the workspace's publishing lock file. A lease first
 * claims its path in a process-wide set and then locks the file, so a second holder is refused in
 * this process as well as in another. Moving a lease hands its descriptor over, and a descriptor
 * of -1 marks a lease that holds nothing.
 */
#include "workspace/PublicationLease.h"

#include "base/PosixFile.h"

#include <QDir>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <unistd.h>

namespace quillmere {

namespace {

// A lock file's descriptor is per open, but a second holder inside this process must be
// refused as well, whatever descriptor it opens.
QMutex heldMutex;
QSet<QString> heldPaths;

} // namespace

PublicationLease::PublicationLease(const QString& directory)
{
    const QString path = QDir(directory).absoluteFilePath(QStringLiteral(".publication.lock"));
    {
        QMutexLocker lock(&heldMutex);
        if (heldPaths.contains(path))
            throw PublicationLeaseBusy();
        heldPaths.insert(path);
    }
    const int descriptor = posix::lockFile(QFile::encodeName(path));
    if (descriptor < 0) {
        // Saved at once, since later calls may change errno. A constructor that throws gets no
        // destructor call, so the claimed path is removed here by hand.
        const int reason = errno;
        QMutexLocker lock(&heldMutex);
        heldPaths.remove(path);
        if (reason == EWOULDBLOCK)
            throw PublicationLeaseBusy();
        throw WorkspaceError(QStringLiteral("Couldn’t lock the publishing workspace."));
    }
    m_descriptor = descriptor;
    m_path = path;
}

PublicationLease::~PublicationLease() { release(); }

PublicationLease::PublicationLease(PublicationLease&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_path(std::move(other.m_path))
{
}

PublicationLease& PublicationLease::operator=(PublicationLease&& other) noexcept
{
    if (this != &other) {
        release();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

void PublicationLease::release() noexcept
{
    // A moved-from lease stops here and leaves the path to its new owner.
    if (m_descriptor < 0)
        return;
    ::close(m_descriptor);
    m_descriptor = -1;
    // The path is freed after the close: the other way round, a new lease could claim it and still
    // find the file locked.
    QMutexLocker lock(&heldMutex);
    heldPaths.remove(m_path);
}

} // namespace quillmere
