// Writers beside the window's connection: another process's save followed by a writer that keeps
// no change log, and a second connection of this process opened and closed while another process
// writes.
#include "support/TestSupport.h"
#include "support/WorkspaceFixture.h"
#include "workspace/ListedRecord.h"
#include "workspace/WorkspaceDatabase.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>

using namespace quillmere;

namespace {

class OutsideWritersTest : public test::WorkspaceFixture {
protected:
    // Saves a new source with the title in another process, through the store's own connection.
    void saveElsewhere(const QString& title)
    {
        QProcess peer;
        peer.start(test::besideTest(WORKSPACE_PEER), {QStringLiteral("save"), file(), projectID, title});
        ASSERT_TRUE(peer.waitForFinished(15000));
        ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    }
};

// A fresh open saves in another process, then a writer that keeps no log takes a draft out of
// Trash: the window shows both at its next look.
TEST_F(OutsideWritersTest, TheWindowSeesADraftTakenOutOfTrashAfterAnotherProcesssSave)
{
    const WorkspaceRecord trashed = draft(QStringLiteral("Back from Trash"));
    workspace->trashLibraryItem(*find(trashed.id()));
    ASSERT_TRUE(std::any_of(workspace->trashedRecords().begin(), workspace->trashedRecords().end(),
                            [&](const WorkspaceRecord& record) { return record.id() == trashed.id(); }));

    saveElsewhere(QStringLiteral("Saved elsewhere"));
    peerExec(file(), QStringLiteral("UPDATE records SET payload = json_remove(payload, '$.trashedAt') WHERE id = '%1'")
                         .arg(trashed.id()));
    workspace->refreshAfterExternalWrite();

    const auto listed = [&](const QList<WorkspaceRecord>& list, const std::function<bool(const WorkspaceRecord&)>& is) {
        return std::any_of(list.begin(), list.end(), is);
    };
    EXPECT_TRUE(listed(workspace->records(), [&](const WorkspaceRecord& r) { return r.id() == trashed.id(); }));
    EXPECT_FALSE(listed(workspace->trashedRecords(), [&](const WorkspaceRecord& r) { return r.id() == trashed.id(); }));
    EXPECT_TRUE(listed(workspace->records(), [](const WorkspaceRecord& r) { return r.title() == QLatin1String("Saved elsewhere"); }));
}

// A second connection of this process to the window's file (the daily backup opens one on a thread
// of its own) leaves the window's connection its hold on the file: another process's writes and
// closes afterwards neither take the file as if nobody else had it open nor break later reads.
TEST_F(OutsideWritersTest, ASecondConnectionInThisProcessLeavesTheFirstItsHoldOnTheFile)
{
    const WorkspaceRecord kept = draft(QStringLiteral("Kept"));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        {
            WorkspaceDatabase second(file(), WorkspaceDatabase::RowCheck::onDemand);
            second.set(QStringLiteral("backupLastAttempt"), QStringLiteral("now %1").arg(round));
        }
        peerExec(file(), QStringLiteral("UPDATE records SET payload = json_set(payload, '$.content', 'outside %1') "
                                        "WHERE id = '%2'")
                             .arg(round)
                             .arg(kept.id()));
        // The other process closed as one of several users of the file: the log stays for the window.
        EXPECT_TRUE(QFileInfo::exists(file() + QStringLiteral("-wal")));
        EXPECT_NO_THROW(workspace->refreshAfterExternalWrite());
        EXPECT_FALSE(workspace->error()) << workspace->error().value_or(QString()).toStdString();
        EXPECT_EQ(stored(kept.id())[QStringLiteral("content")], QStringLiteral("outside %1").arg(round));
        Workspace fresh(folder.path());
        ASSERT_FALSE(fresh.startupError()) << fresh.startupError()->toStdString();
    }
}

} // namespace

// Drafts read before a transaction stand inside it only while nothing was committed since: not
// after another process's commit, nor after one of this workspace's own, nor once the lists are
// read, nor when their read failed; the lists answer then, and always agree.
TEST_F(OutsideWritersTest, RecordsReadBeforeATransactionStandOnlyWhileNothingWasCommittedSince)
{
    for (int i = 0; i < 5; ++i)
        draft(QStringLiteral("Draft %1").arg(i));
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    const QList<WorkspaceDatabase::SummaryPick> drafts{{.kind = QStringLiteral("draft"), .scheduleStates = {}, .longFormStates = {}}};
    const auto countInside = [&](const ReadBeforeChanges& read) {
        std::optional<qsizetype> count;
        workspace->withChanges([&] {
            if (const std::optional<QList<WorkspaceRecord>> current = read.current())
                count = current->size();
        });
        return count;
    };

    const qsizetype stored = secondWorkspace()->items(QStringLiteral("draft")).size();
    const ReadBeforeChanges untouched(*workspace, drafts);
    EXPECT_EQ(countInside(untouched), stored);

    const ReadBeforeChanges beforeOtherProcess(*workspace, drafts);
    secondWorkspace()->save([&] {
        WorkspaceRecord added = WorkspaceRecord::newRecord(QStringLiteral("draft"), projectID, workspace->now());
        added.setText(QStringLiteral("content"), QStringLiteral("From elsewhere"));
        return added;
    }());
    EXPECT_EQ(countInside(beforeOtherProcess), std::nullopt);

    const ReadBeforeChanges beforeOwnSave(*workspace, drafts);
    WorkspaceRecord own = WorkspaceRecord::newRecord(QStringLiteral("draft"), projectID, workspace->now());
    own.setText(QStringLiteral("content"), QStringLiteral("From here"));
    workspace->save(own);
    EXPECT_EQ(countInside(beforeOwnSave), std::nullopt);

    const ReadBeforeChanges failed(*workspace, [&]() -> std::optional<QList<WorkspaceRecord>> {
        throw WorkspaceError(QStringLiteral("The workspace is unavailable."));
    });
    EXPECT_EQ(countInside(failed), std::nullopt);
    EXPECT_FALSE(workspace->recordsRead());
    EXPECT_EQ(failed.currentOrListed(), workspace->records());
    EXPECT_TRUE(workspace->recordsRead());

    const ReadBeforeChanges afterTheLists(*workspace, drafts);
    EXPECT_EQ(countInside(afterTheLists), std::nullopt);
}
