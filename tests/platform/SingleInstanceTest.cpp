// The instance lock against a second process that holds it: a later launch waits for the holder
// and never becomes a second instance, and the lock passes on once the holder has ended.
#include "platform/instance/SingleInstance.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmere {
namespace {

// A child process that takes the instance lock and, when asked, listens on the socket without
// ever accepting: an instance too busy to answer.
class Holder {
public:
    Holder(const SingleInstance& instance, bool listening)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        const QByteArray lock = QFile::encodeName(instance.lockPath());
        const QByteArray socketPath = QFile::encodeName(instance.socketPath());
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            bool ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (ok && listening) {
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::strncpy(address.sun_path, socketPath.constData(), sizeof(address.sun_path) - 1);
                const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
                ::unlink(socketPath.constData());
                ok = server >= 0 && ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
                    && ::listen(server, 8) == 0;
            }
            const char answer = ok ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        m_holding = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~Holder() { stop(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    bool holding() const { return m_holding; }
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    bool m_holding = false;
};

class Instance : public ::testing::Test {
protected:
    test::TempFolder scratch;
    QString key = scratch.file(QStringLiteral("workspace"));
    const QStringList launch{QStringLiteral("/usr/bin/quillmere"), QStringLiteral("quillmere://oauth/x?code=1")};
};

TEST_F(Instance, ALaterLaunchNeverBecomesASecondInstanceWhileTheLockIsHeld)
{
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "the holder is busy" : "the holder is not listening yet");
        SingleInstance later(key);
        Holder holder(later, listening);
        ASSERT_TRUE(holder.holding());
        EXPECT_EQ(later.claim(launch, 300), SingleInstance::Launch::unanswered);
        EXPECT_FALSE(later.listen());
        // The holder's socket is left alone: it is busy, not gone.
        EXPECT_EQ(QFileInfo::exists(later.socketPath()), listening);
    }
}

TEST_F(Instance, TheLockPassesOnWhenItsHolderEnds)
{
    SingleInstance later(key);
    {
        // A holder that ended leaves its socket behind, and the lock free.
        Holder holder(later, true);
        ASSERT_TRUE(holder.holding());
        holder.stop();
    }
    ASSERT_TRUE(QFileInfo::exists(later.socketPath()));
    EXPECT_EQ(later.claim(launch, 300), SingleInstance::Launch::first);
    // It answers at the same path now.
    QLocalSocket client;
    client.connectToServer(later.socketPath());
    EXPECT_TRUE(client.waitForConnected(1000));

    // While it runs, the lock is held against other processes too.
    SingleInstance another(key);
    Holder refused(another, false);
    EXPECT_FALSE(refused.holding());
}

} // namespace
} // namespace quillmere
