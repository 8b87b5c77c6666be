#pragma once
// Another process holding a lock file, for the tests of locks across processes (the publishing lock,
// the instance lock).

#include <QFile>
#include <QString>

#include <csignal>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmere::test {

// A second process that takes a lock file the way every holder does, then does `andThen` (when
// given) with the lock held, reports whether both worked, and keeps the lock until it is killed.
class LockHolder {
public:
    // The workspace's publishing lock in `folder`.
    explicit LockHolder(const QString& folder)
        : LockHolder(QFile::encodeName(folder + QStringLiteral("/.publication.lock")), {})
    {
    }
    LockHolder(const QByteArray& path, const std::function<bool()>& andThen)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            const char answer = locked && (!andThen || andThen()) ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        m_holding = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() { stop(SIGKILL); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool holding() const { return m_holding; }
    void stop(int signal = SIGKILL)
    {
        if (m_pid > 0) {
            ::kill(m_pid, signal);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    bool m_holding = false;
};

} // namespace quillmere::test
