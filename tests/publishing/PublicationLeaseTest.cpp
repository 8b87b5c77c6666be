/*
 * Checks the lock that keeps two publishing attempts out of one workspace folder. Leases are
 * claimed in this process while a first lease or a forked child holds the lock, and again once it
 * is let go. The outcome is judged by the exception type or by the sentence it carries, so a busy
 * lock and a folder that can't be locked at all stay distinct.
 */
#include "publishing/PublicationLease.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillmere;

namespace {

// Gives an empty string when the action finishes without throwing, so comparing with a sentence
// also proves that it threw. An exception that is not a WorkspaceError passes through and fails
// the test.
QString messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const WorkspaceError& error) {
        return error.errorDescription();
    }
    return QString();
}

// A second process that takes the lock the way every holder does, reports that it holds it, and
// keeps it until it is killed.
class LockHolder {
public:
    explicit LockHolder(const QString& folder)
    {
        // The parent waits on this pipe until the child has tried the lock, so holding() is
        // settled when the constructor returns and no test needs to sleep.
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        // Encoded before the fork, so the child makes only plain system calls and allocates
        // nothing.
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/.publication.lock"));
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            // Without LOCK_NB, a lock held elsewhere would stall the child before it answers, and
            // the parent with it.
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            const char answer = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            // The child must never return from here, or it would run the remaining tests as a
            // second copy. Its open descriptor is what keeps the lock.
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        // The parent's write end is closed first, so a failed fork or a dead child gives end of
        // file, read as not holding, instead of an endless wait.
        m_holding = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() { stop(SIGKILL); }

    bool holding() const { return m_holding; }
    // The signal must end the child, because waitpid blocks until it has gone; by then its lock
    // has gone too. Clearing m_pid makes the destructor's second call do nothing, so a reused
    // process number is never signalled.
    void stop(int signal)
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

} // namespace

TEST(PublicationLease, SecondClaimInTheSameProcessWaitsForTheFirstToBeReleased)
{
    test::TempFolder folder;
    {
        PublicationLease first(folder.path());
        EXPECT_THROW(PublicationLease second(folder.path()), PublicationLeaseBusy);
        EXPECT_EQ(messageOf([&] { PublicationLease again(folder.path()); }),
                  QStringLiteral("Wait for the current publishing attempt to finish."));
        // A moved lease still holds the lock.
        PublicationLease moved(std::move(first));
        EXPECT_THROW(PublicationLease(folder.path()), PublicationLeaseBusy);
    }
    EXPECT_NO_THROW(PublicationLease(folder.path()));
}

TEST(PublicationLease, AnotherProcessHoldingTheLockBlocksUntilItEndsEvenByCrashing)
{
    test::TempFolder folder;
    LockHolder holder(folder.path());
    ASSERT_TRUE(holder.holding());
    EXPECT_THROW(PublicationLease(folder.path()), PublicationLeaseBusy);
    // SIGKILL can't be caught, so the child cleans up nothing itself: the system drops the lock
    // when it closes the child's descriptors.
    holder.stop(SIGKILL);
    EXPECT_NO_THROW(PublicationLease(folder.path()));
}

TEST(PublicationLease, LeftOverFileIsReusedAndNewFileIsPrivate)
{
    test::TempFolder folder;
    { PublicationLease lease(folder.path()); }
    const QFileInfo info(folder.file(QStringLiteral(".publication.lock")));
    ASSERT_TRUE(info.exists());
    // Masks out the owner's bits: only read and write for group and others must be off.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_NO_THROW(PublicationLease(folder.path()));
}

TEST(PublicationLease, UnusableFolderOrLinkedLockFileIsNotReportedAsBusy)
{
    test::TempFolder folder;
    const QString cannot = QStringLiteral("Couldn’t lock the publishing workspace.");
    EXPECT_EQ(messageOf([&] { PublicationLease lease(folder.file(QStringLiteral("missing"))); }), cannot);

    // A lock file replaced by a link must not be followed.
    QFile target(folder.file(QStringLiteral("elsewhere")));
    // The target is a real file that could be locked, so the refusal below comes from the link and
    // not from a missing target.
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.close();
    ASSERT_TRUE(QFile::link(target.fileName(), folder.file(QStringLiteral(".publication.lock"))));
    EXPECT_EQ(messageOf([&] { PublicationLease lease(folder.path()); }), cannot);
}
