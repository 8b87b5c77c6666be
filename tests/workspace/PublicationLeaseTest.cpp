/*
 * Checks that one PublicationLease at a time can hold a workspace folder, within a process or
 * between two, and that other locking failures get a different message. Each test uses its own
 * temporary folder, and a lease is released by leaving its scope.
 */
#include "workspace/PublicationLease.h"

#include "support/LockHolder.h"
#include "support/TestSupport.h"
#include "support/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

using namespace quillmere;
using quillmere::test::LockHolder;
using quillmere::test::errorOf;


TEST(PublicationLease, SecondClaimInTheSameProcessWaitsForTheFirstToBeReleased)
{
    test::TempFolder folder;
    {
        PublicationLease first(folder.path());
        EXPECT_THROW(PublicationLease second(folder.path()), PublicationLeaseBusy);
        EXPECT_EQ(errorOf([&] { PublicationLease again(folder.path()); }),
                  QStringLiteral("Wait for the current publishing attempt to finish."));
        // A moved lease still holds the lock.
        PublicationLease moved(std::move(first));
        EXPECT_THROW(PublicationLease(folder.path()), PublicationLeaseBusy);
    }
    // Both leases are destroyed by now, the moved-from one included.
    EXPECT_NO_THROW(PublicationLease(folder.path()));
}

TEST(PublicationLease, AnotherProcessHoldingTheLockBlocksUntilItEndsEvenByCrashing)
{
    test::TempFolder folder;
    LockHolder holder(folder.path());
    ASSERT_TRUE(holder.holding());
    EXPECT_THROW(PublicationLease(folder.path()), PublicationLeaseBusy);
    // SIGKILL leaves the holder no chance to clean up, so the lock has to end with the process and
    // not with a destructor.
    holder.stop(SIGKILL);
    EXPECT_NO_THROW(PublicationLease(folder.path()));
}

TEST(PublicationLease, LeftOverFileIsReusedAndNewFileIsPrivate)
{
    test::TempFolder folder;
    { PublicationLease lease(folder.path()); }
    // The file outlives its lease, so its mere presence must not count as a held lock.
    const QFileInfo info(folder.file(QStringLiteral(".publication.lock")));
    ASSERT_TRUE(info.exists());
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_NO_THROW(PublicationLease(folder.path()));
}

TEST(PublicationLease, UnusableFolderOrLinkedLockFileIsNotReportedAsBusy)
{
    test::TempFolder folder;
    const QString cannot = QStringLiteral("Couldn’t lock the publishing workspace.");
    // Nobody holds a lock in a folder that doesn't exist, so the busy sentence would have the user
    // wait for nothing.
    EXPECT_EQ(errorOf([&] { PublicationLease lease(folder.file(QStringLiteral("missing"))); }), cannot);

    // A lock file replaced by a link must not be followed.
    QFile target(folder.file(QStringLiteral("elsewhere")));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.close();
    // The link leads to an ordinary writable file, so a lease that followed it would succeed and
    // fail this test.
    ASSERT_TRUE(QFile::link(target.fileName(), folder.file(QStringLiteral(".publication.lock"))));
    EXPECT_EQ(errorOf([&] { PublicationLease lease(folder.path()); }), cannot);
}
