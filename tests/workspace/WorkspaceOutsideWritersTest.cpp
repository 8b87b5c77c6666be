// Writers beside the window's connection: another process that keeps no change log (an earlier
// build, a hand-made change) committing before or after connections that keep one, and a second
// connection of this process opened and closed while another process writes.
#include "support/TestSupport.h"
#include "support/WorkspaceFixture.h"
#include "workspace/WorkspaceDatabase.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace quillmere;

namespace {

class OutsideWritersTest : public test::WorkspaceFixture {
protected:
    // A store file of its own, beside the fixture's workspace, with three drafts.
    QString storePath() const { return folder.file(QStringLiteral("store.sqlite")); }

    static WorkspaceRecord draftRecord(const QString& id, const QString& content)
    {
        return WorkspaceRecord(QStringLiteral("draft"),
                               QJsonObject{{QStringLiteral("id"), id},
                                           {QStringLiteral("projectId"), QStringLiteral("p1")},
                                           {QStringLiteral("title"), id},
                                           {QStringLiteral("content"), content},
                                           {QStringLiteral("updatedAt"), QStringLiteral("2025-02-01T00:00:00.000Z")}});
    }

    static QStringList contents(WorkspaceDatabase& db)
    {
        QStringList all;
        for (const WorkspaceRecord& record : db.records())
            all.append(record.kind + u' ' + QString::fromUtf8(QJsonDocument(record.fields).toJson(QJsonDocument::Compact)));
        return all;
    }

    // What SQLite holds for the draft's text, read on a plain connection of its own.
    static QString storedContent(const QString& path, const QString& id)
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT json_extract(payload, '$.content') FROM records WHERE id = ?", -1, &statement,
                           nullptr);
        const QByteArray key = id.toUtf8();
        sqlite3_bind_text(statement, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        QString content;
        if (sqlite3_step(statement) == SQLITE_ROW)
            content = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return content;
    }

    // A write through the plain SQLite C API: a writer that keeps no change log.
    static void rawExec(const QString& path, const char* sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    // Counts the full reads of every row on `db`'s connection.
    static void countFullReads(WorkspaceDatabase& db, int& reads)
    {
        sqlite3_trace_v2(
            db.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* counter, void*, void* sql) {
                if (std::strstr(static_cast<const char*>(sql), "ORDER BY records.rowid DESC"))
                    ++*static_cast<int*>(counter);
                return 0;
            },
            &reads);
    }

    // Saves a new source with the title in another process, through the store's own connection.
    void saveElsewhere(const QString& title)
    {
        QProcess peer;
        peer.start(test::besideTest(WORKSPACE_PEER), {QStringLiteral("save"), file(), projectID, title});
        ASSERT_TRUE(peer.waitForFinished(15000));
        ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    }
};

// Whichever order the commits land in between two catch-ups, the reader ends with what is stored;
// commits that all keep the log are still read row by row.
TEST_F(OutsideWritersTest, AnUnloggedCommitBesideLoggedOnesIsReadInEitherOrder)
{
    {
        WorkspaceDatabase seed(storePath());
        for (const char* id : {"d1", "d2", "d3"})
            seed.put(draftRecord(QString::fromLatin1(id), QStringLiteral("first")));
    }
    WorkspaceDatabase reader(storePath());
    WorkspaceDatabase writer(storePath());
    int fullReads = 0;
    countFullReads(reader, fullReads);
    reader.records();

    int step = 0;
    const auto logged = [&] { writer.put(draftRecord(QStringLiteral("d1"), QStringLiteral("logged %1").arg(++step))); };
    const auto own = [&] { reader.put(draftRecord(QStringLiteral("d3"), QStringLiteral("own %1").arg(++step))); };
    const auto unlogged = [&] {
        rawExec(storePath(), QByteArray("UPDATE records SET payload = json_set(payload, '$.content', 'raw "
                                        + QByteArray::number(++step) + "') WHERE id = 'd2'")
                                 .constData());
    };
    struct Case {
        const char* name;
        std::vector<std::function<void()>> commits;
        bool readInFull;
    };
    const std::vector<Case> cases = {
        {"logged only", {logged, logged}, false},
        {"own saves and logged ones", {own, logged, own, logged}, false},
        {"logged, then unlogged", {logged, unlogged}, true},
        {"unlogged, then logged", {unlogged, logged}, true},
        {"unlogged between two logged", {logged, unlogged, logged}, true},
        {"own save, unlogged, then logged", {own, unlogged, logged}, true},
        {"logged, own save, then unlogged", {logged, own, unlogged}, true},
        {"logged again afterwards", {logged}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fullReads = 0;
        for (const auto& commit : c.commits)
            commit();
        const QStringList seen = contents(reader);
        for (const char* id : {"d1", "d2", "d3"})
            EXPECT_TRUE(seen.filter(QStringLiteral("\"id\":\"%1\"").arg(QLatin1String(id)))
                            .filter(storedContent(storePath(), QString::fromLatin1(id)))
                            .size()
                        == 1)
                << id << " should hold " << storedContent(storePath(), QString::fromLatin1(id)).toStdString();
        EXPECT_EQ(fullReads, c.readInFull ? 1 : 0);
    }
}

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
