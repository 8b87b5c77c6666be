// The instance lock against a second process that holds it: a later launch waits for the holder
// and never becomes a second instance, and the lock passes on once the holder has ended.
#include "platform/instance/SingleInstance.h"

#include "support/LockHolder.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quillmere {
namespace {

// A child process that takes the instance lock and, when asked, listens on the socket without
// ever accepting: an instance too busy to answer.
std::unique_ptr<test::LockHolder> holder(const SingleInstance& instance, bool listening)
{
    const QByteArray socketPath = QFile::encodeName(instance.socketPath());
    return std::make_unique<test::LockHolder>(QFile::encodeName(instance.lockPath()), [listening, socketPath] {
        if (!listening)
            return true;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.constData(), sizeof(address.sun_path) - 1);
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::unlink(socketPath.constData());
        return server >= 0 && ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
            && ::listen(server, 8) == 0;
    });
}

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
        const auto held = holder(later, listening);
        ASSERT_TRUE(held->holding());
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
        const auto held = holder(later, true);
        ASSERT_TRUE(held->holding());
        held->stop();
    }
    ASSERT_TRUE(QFileInfo::exists(later.socketPath()));
    EXPECT_EQ(later.claim(launch, 300), SingleInstance::Launch::first);
    // It answers at the same path now.
    QLocalSocket client;
    client.connectToServer(later.socketPath());
    EXPECT_TRUE(client.waitForConnected(1000));

    // While it runs, the lock is held against other processes too.
    SingleInstance another(key);
    const auto refused = holder(another, false);
    EXPECT_FALSE(refused->holding());
}

} // namespace
} // namespace quillmere
