// The in-memory lists against the file: a transaction starts from what is stored (another
// process's commit included), a failed one leaves what is stored, and lists updated row by row
// equal a fresh reload in content and order.

#include "support/ErrorText.h"
#include "support/WorkspaceFixture.h"
#include "workspace/ListedRecord.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace quillmere::test {
namespace {

class ListsTest : public test::WorkspaceFixture {
protected:
    // The lists as a workspace opened fresh on the same folder has them.
    void expectListsAsStored()
    {
        Workspace fresh(folder.path());
        ASSERT_FALSE(fresh.startupError());
        const auto same = [](const QList<WorkspaceRecord>& shown, const QList<WorkspaceRecord>& stored,
                             const char* which) {
            ASSERT_EQ(shown.size(), stored.size()) << which;
            for (qsizetype i = 0; i < shown.size(); ++i) {
                EXPECT_EQ(shown[i].kind, stored[i].kind) << which << " at " << i;
                EXPECT_EQ(shown[i].fields, stored[i].fields) << which << " at " << i << ": "
                                                             << shown[i].id().toStdString() << " vs "
                                                             << stored[i].id().toStdString();
            }
        };
        same(workspace->records(), fresh.records(), "records");
        same(workspace->trashedRecords(), fresh.trashedRecords(), "trash");
        EXPECT_EQ(workspace->settings(), fresh.settings());
    }
};

TEST_F(ListsTest, RowByRowUpdatesKeepTheOrderOfAFullReload)
{
    const WorkspaceRecord first = draft(QStringLiteral("first"));
    const WorkspaceRecord second = idea();
    const WorkspaceRecord third = draft(QStringLiteral("third"));
    expectListsAsStored();

    // An update keeps a row's place; new rows come first.
    WorkspaceRecord edited = *find(first.id());
    edited.setText(QStringLiteral("content"), QStringLiteral("first, edited"));
    workspace->save(edited);
    add(QStringLiteral("source"), {{QStringLiteral("title"), QStringLiteral("Later")}});
    expectListsAsStored();

    // Into Trash and back, and out of every list and back in, all in their places.
    workspace->trashLibraryItem(*find(second.id()));
    expectListsAsStored();
    workspace->trashLibraryItem(*find(third.id()));
    workspace->restoreLibraryItem(*find(second.id()));
    expectListsAsStored();
    WorkspaceRecord hidden = WorkspaceRecord::newRecord(QStringLiteral("article"), workspace->projectID(), workspace->now());
    hidden.setText(QStringLiteral("title"), QStringLiteral("LinkedIn only"));
    hidden.setText(QStringLiteral("platform"), QStringLiteral("linkedin"));
    // As every operation does, each writes and then reloads inside its transaction.
    workspace->withChanges([&] {
        workspace->database()->put(hidden);
        workspace->reload();
    });
    EXPECT_FALSE(find(hidden.id()));
    workspace->withChanges([&] {
        hidden.fields.insert(QStringLiteral("writingOnly"), true);
        workspace->database()->put(hidden);
        workspace->reload();
    });
    EXPECT_TRUE(find(hidden.id()));
    expectListsAsStored();

    // Statements the update hook does not report: a REPLACE and a deletion.
    workspace->withChanges([&] {
        workspace->database()->run(
            "INSERT OR REPLACE INTO records (id, kind, payload) SELECT id, kind, payload FROM records WHERE id = ?",
            {first.id()});
        workspace->reload();
    });
    workspace->deleteLibraryItem(*find(third.id()));
    expectListsAsStored();
    ASSERT_EQ(workspace->records().first().id(), first.id()); // the REPLACE gave it the newest row
}

TEST_F(ListsTest, ATransactionStartsFromAnotherProcesssCommit)
{
    const WorkspaceRecord mine = draft(QStringLiteral("mine"));
    peerExec(file(), QStringLiteral("UPDATE records SET payload = json_set(payload, '$.content', 'theirs') "
                                    "WHERE id = '%1'")
                         .arg(mine.id()));
    peerExec(file(), QStringLiteral("INSERT INTO records (id, kind, payload) VALUES "
                                    "('outside', 'source', '{\"id\":\"outside\",\"title\":\"From outside\"}')"));
    // No refresh in between: the transaction itself must notice.
    QString seen;
    bool outside = false;
    workspace->withChanges([&] {
        seen = (*find(mine.id()))[QStringLiteral("content")];
        outside = find(QStringLiteral("outside")).has_value();
    });
    EXPECT_EQ(seen, QStringLiteral("theirs"));
    EXPECT_TRUE(outside);

    // A save made from the stale copy is refused rather than undoing their change.
    WorkspaceRecord stale = mine;
    stale.setText(QStringLiteral("content"), QStringLiteral("over theirs"));
    workspace->save(stale);
    expectListsAsStored();
}

TEST_F(ListsTest, SavingNewItemsReadsTheirRowsAndStillSeesEveryOtherWrite)
{
    // Another process's commits between two saves of new drafts, one of them to an identifier.
    const WorkspaceRecord mine = draft(QStringLiteral("mine"));
    peerExec(file(), QStringLiteral("UPDATE records SET payload = json_set(payload, '$.content', 'theirs') "
                                    "WHERE id = '%1'")
                         .arg(mine.id()));
    peerExec(file(), QStringLiteral("UPDATE content_identifiers SET reference = 'ZZZ-900' WHERE record_id = '%1'")
                         .arg(mine.id()));
    const WorkspaceRecord next = draft(QStringLiteral("next"));
    EXPECT_EQ((*find(mine.id()))[QStringLiteral("content")], QStringLiteral("theirs"));
    EXPECT_EQ((*find(mine.id()))[QStringLiteral("referenceId")], QStringLiteral("ZZZ-900"));
    EXPECT_FALSE((*find(next.id()))[QStringLiteral("referenceId")].isEmpty());
    expectListsAsStored();

    // This connection's own identifier writes: a new one shows on its record alone, and one taken
    // over by a REPLACE (which the update hook never reports) leaves the record that lost it.
    const WorkspaceRecord a = add(QStringLiteral("source"), {{QStringLiteral("title"), QStringLiteral("A")}});
    const WorkspaceRecord b = add(QStringLiteral("source"), {{QStringLiteral("title"), QStringLiteral("B")}});
    const auto identify = [&](const char* sql, const QString& id) {
        workspace->withChanges([&] {
            workspace->database()->run(sql, {id});
            workspace->reload();
        });
    };
    identify("INSERT INTO content_identifiers (record_id, reference) VALUES (?, 'SRC-001')", b.id());
    EXPECT_EQ((*find(b.id()))[QStringLiteral("referenceId")], QStringLiteral("SRC-001"));
    EXPECT_FALSE(find(a.id())->fields.contains(QStringLiteral("referenceId")));
    identify("INSERT OR REPLACE INTO content_identifiers (record_id, reference) VALUES (?, 'SRC-001')", a.id());
    EXPECT_EQ((*find(a.id()))[QStringLiteral("referenceId")], QStringLiteral("SRC-001"));
    EXPECT_FALSE(find(b.id())->fields.contains(QStringLiteral("referenceId")));
    draft(QStringLiteral("last"));
    expectListsAsStored();
}

// Many rows written in one transaction are read back as a slice, beside rows the same
// transaction updated, trashed, deleted after writing them, and gave an identifier.
TEST_F(ListsTest, ManyRowsOfOneTransactionAreReadAsOneAtATimeWould)
{
    QList<WorkspaceRecord> existing;
    for (int i = 0; i < 4; ++i)
        existing.append(draft(QStringLiteral("existing %1").arg(i)));
    QList<WorkspaceRecord> added;
    workspace->withChanges([&] {
        for (int i = 0; i < 20; ++i) {
            WorkspaceRecord record = WorkspaceRecord::newRecord(i % 2 ? QStringLiteral("draft") : QStringLiteral("source"),
                                                                workspace->projectID(), workspace->now());
            record.setText(i % 2 ? QStringLiteral("content") : QStringLiteral("title"), QStringLiteral("added %1").arg(i));
            // Straight to the store: the one reload below reads every row this transaction touched.
            added.append(workspace->database()->put(record));
        }
        WorkspaceRecord edited = *find(existing[0].id());
        edited.setText(QStringLiteral("content"), QStringLiteral("edited"));
        workspace->database()->put(edited);
        workspace->database()->remove(existing[1].id(), existing[1].kind);
        workspace->database()->remove(added[3].id(), added[3].kind);
        workspace->database()->remove(added[10].id(), added[10].kind);
        workspace->reload();
    });
    workspace->trashLibraryItem(*find(existing[2].id()));
    EXPECT_EQ((*find(existing[0].id()))[QStringLiteral("content")], QStringLiteral("edited"));
    EXPECT_FALSE(find(existing[1].id()));
    for (qsizetype i = 0; i < added.size(); ++i) {
        const std::optional<WorkspaceRecord> listed = find(added[i].id());
        EXPECT_EQ(listed.has_value(), i != 3 && i != 10) << i;
        if (listed && added[i].kind == QLatin1String("draft"))
            EXPECT_FALSE((*listed)[QStringLiteral("referenceId")].isEmpty()) << i;
    }
    expectListsAsStored();
}

TEST_F(ListsTest, AFailedTransactionLeavesTheListsAsStored)
{
    const WorkspaceRecord kept = draft(QStringLiteral("kept"));
    workspace->set(QStringLiteral("before"), 1);
    const QString failed = errorOf([&] {
        workspace->withChanges([&] {
            WorkspaceRecord changed = *find(kept.id());
            changed.setText(QStringLiteral("content"), QStringLiteral("never stored"));
            workspace->save(changed);
            workspace->set(QStringLiteral("during"), 2);
            storeRaw(WorkspaceRecord::newRecord(QStringLiteral("source"), workspace->projectID(), workspace->now()));
            EXPECT_EQ((*find(kept.id()))[QStringLiteral("content")], QStringLiteral("never stored"));
            throw WorkspaceError(QStringLiteral("Stop."));
        });
    });
    EXPECT_EQ(failed, QStringLiteral("Stop."));
    EXPECT_EQ((*find(kept.id()))[QStringLiteral("content")], QStringLiteral("kept"));
    EXPECT_FALSE(workspace->settings().contains(QStringLiteral("during")));
    expectListsAsStored();

    // Writes straight to the file inside a transaction are seen by the next one inside it.
    workspace->withChanges([&] {
        WorkspaceRecord raw = WorkspaceRecord::newRecord(QStringLiteral("source"), workspace->projectID(), workspace->now());
        raw.setText(QStringLiteral("title"), QStringLiteral("Raw"));
        storeRaw(raw);
        bool seen = false;
        workspace->withChanges([&] { seen = find(raw.id()).has_value(); });
        EXPECT_TRUE(seen);
    });
    expectListsAsStored();
}

TEST_F(ListsTest, ASaveTellsEachListOnceAndOnlyWhenItChanged)
{
    const WorkspaceRecord item = draft();
    QSignalSpy records(workspace.get(), &Workspace::recordsChanged);
    QSignalSpy trashed(workspace.get(), &Workspace::trashedRecordsChanged);
    QSignalSpy settings(workspace.get(), &Workspace::settingsChanged);
    WorkspaceRecord edited = *find(item.id());
    edited.setText(QStringLiteral("content"), QStringLiteral("edited"));
    // The change tells which records left records() and which came in, as they were and are.
    const auto contents = [](const QList<WorkspaceRecord>& list) {
        QStringList all;
        for (const WorkspaceRecord& record : list)
            all.append(record.id() + u' ' + record[QStringLiteral("content")]);
        return all;
    };
    const quint64 before = workspace->lastRecordsChange().reload;
    workspace->save(edited);
    EXPECT_EQ(records.count(), 1);
    EXPECT_EQ(trashed.count(), 0);
    EXPECT_EQ(settings.count(), 0);
    const Workspace::RecordsChange& change = workspace->lastRecordsChange();
    EXPECT_GT(change.reload, before);
    EXPECT_FALSE(change.whole);
    EXPECT_EQ(contents(change.removed), QStringList{item.id() + u' ' + item[QStringLiteral("content")]});
    EXPECT_EQ(contents(change.added), QStringList{item.id() + QStringLiteral(" edited")});

    workspace->trashLibraryItem(*find(item.id()));
    EXPECT_EQ(records.count(), 2);
    EXPECT_EQ(trashed.count(), 1);
    EXPECT_EQ(contents(change.removed), QStringList{item.id() + QStringLiteral(" edited")});
    EXPECT_TRUE(change.added.isEmpty()) << "the trash is not records()";

    // A reload after another process's commit assigns everything, as always.
    peerExec(file(), QStringLiteral("UPDATE settings SET value = '2' WHERE key = 'initialized'"));
    workspace->refreshAfterExternalWrite();
    EXPECT_EQ(records.count(), 3);
    EXPECT_EQ(trashed.count(), 2);
    EXPECT_EQ(settings.count(), 1);
    EXPECT_TRUE(change.whole);
    EXPECT_TRUE(change.removed.isEmpty() && change.added.isEmpty());
    EXPECT_EQ(workspace->settings().value(QStringLiteral("initialized")), QJsonValue(2));
}

// --- the one write past the save rules, and announcing after the commit -------------------------

// What a handler of the list signals saw of the store when it ran.
struct Announcement {
    QString signal;
    bool inTransaction = false;
    // The watched record as another connection reads it: only what was committed.
    QJsonObject committed;
};

class AnnouncementsTest : public ListsTest {
protected:
    void SetUp() override
    {
        ListsTest::SetUp();
        other = std::make_unique<WorkspaceDatabase>(file());
        workspace->catchUp(); // whatever opening it stored
        const auto note = [this](const char* signal) {
            return [this, signal] {
                const bool open = workspace->database()->inTransaction();
                announced.append({QString::fromLatin1(signal), open, committed(watched)});
            };
        };
        QObject::connect(workspace.get(), &Workspace::recordsChanged, workspace.get(), note("records"));
        QObject::connect(workspace.get(), &Workspace::trashedRecordsChanged, workspace.get(), note("trash"));
        QObject::connect(workspace.get(), &Workspace::settingsChanged, workspace.get(), note("settings"));
    }

    QJsonObject committed(const QString& id)
    {
        const auto payload = other->optionalText("SELECT payload FROM records WHERE id = ?", {id});
        return payload ? QJsonDocument::fromJson(payload->toUtf8()).object() : QJsonObject();
    }
    QStringList heard() const
    {
        QStringList names;
        for (const Announcement& each : announced)
            names.append(each.signal);
        return names;
    }
    void expectAllAfterTheCommit(const char* what)
    {
        for (const Announcement& each : announced)
            EXPECT_FALSE(each.inTransaction) << what << ": " << each.signal.toStdString();
    }

    std::unique_ptr<WorkspaceDatabase> other;
    QString watched;
    QList<Announcement> announced;
};

TEST_F(AnnouncementsTest, ASaveATrashAndAWritePastTheRulesAreAnnouncedOnceCommitted)
{
    // Each signal once, after the commit, when another connection already reads the field as listed.
    const auto expectAnnounced = [&](const char* what, const QStringList& signalNames, const QString& field) {
        EXPECT_EQ(heard(), signalNames) << what;
        expectAllAfterTheCommit(what);
        for (const Announcement& each : announced)
            EXPECT_EQ(each.committed.value(field).toString(), stored(watched)[field]) << what;
        announced.clear();
    };
    const QStringList records{QStringLiteral("records")};

    WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("draft"), projectID, QDateTime::currentDateTimeUtc());
    record.setText(QStringLiteral("content"), QStringLiteral("Announced"));
    watched = record.id();
    workspace->save(record);
    expectAnnounced("save", records, QStringLiteral("updatedAt"));

    workspace->trashLibraryItem(*find(watched));
    ASSERT_FALSE(stored(watched)[QStringLiteral("trashedAt")].isEmpty());
    expectAnnounced("trash", records + QStringList{QStringLiteral("trash")}, QStringLiteral("trashedAt"));

    WorkspaceRecord receipt = WorkspaceRecord::newRecord(QStringLiteral("publication"), projectID, QDateTime::currentDateTimeUtc());
    receipt.setText(QStringLiteral("status"), QStringLiteral("publishing"));
    watched = receipt.id();
    workspace->put(receipt);
    expectAnnounced("put", records, QStringLiteral("status"));

    // A setting written inside a transaction waits for its end as well.
    workspace->withChanges([&] { workspace->set(QStringLiteral("theme"), QStringLiteral("graphite")); });
    expectAnnounced("setting", {QStringLiteral("settings")}, QStringLiteral("status"));
    EXPECT_EQ(other->settings().value(QStringLiteral("theme")), QJsonValue(QStringLiteral("graphite")));
}

TEST_F(AnnouncementsTest, AHandlerMayWriteInATransactionOfItsOwn)
{
    WorkspaceRecord followUp = WorkspaceRecord::newRecord(QStringLiteral("publication"), projectID, QDateTime::currentDateTimeUtc());
    followUp.setText(QStringLiteral("status"), QStringLiteral("published"));
    std::optional<QJsonObject> committedByHandler;
    QObject::connect(workspace.get(), &Workspace::recordsChanged, workspace.get(), [&] {
        if (committedByHandler)
            return;
        committedByHandler = QJsonObject();
        workspace->put(followUp);
        committedByHandler = committed(followUp.id());
    });
    draft(QStringLiteral("first"));
    ASSERT_TRUE(committedByHandler);
    EXPECT_EQ(committedByHandler->value(QStringLiteral("status")), QStringLiteral("published"));
    EXPECT_TRUE(find(followUp.id()));
    expectAllAfterTheCommit("handler");
    expectListsAsStored();
}

TEST_F(AnnouncementsTest, ARolledBackTransactionIsAnnouncedAfterTheRollbackAndItsReload)
{
    const WorkspaceRecord kept = draft(QStringLiteral("kept"));
    WorkspaceRecord extra = WorkspaceRecord::newRecord(QStringLiteral("publication"), projectID, QDateTime::currentDateTimeUtc());
    extra.setText(QStringLiteral("status"), QStringLiteral("publishing"));
    watched = kept.id();
    QList<std::pair<bool, QString>> shown; // whether the extra record was listed, and the draft's text
    QObject::connect(workspace.get(), &Workspace::recordsChanged, workspace.get(), [&] {
        shown.append({find(extra.id()).has_value(), stored(kept.id())[QStringLiteral("content")]});
    });
    announced.clear();
    const QString failure = errorOf([&] {
        workspace->withChanges([&] {
            workspace->put(extra);
            WorkspaceRecord edited = *find(kept.id());
            edited.setText(QStringLiteral("content"), QStringLiteral("never stored"));
            workspace->save(edited);
            throw WorkspaceError(QStringLiteral("Stop."));
        });
    });
    EXPECT_EQ(failure, QStringLiteral("Stop."));
    EXPECT_EQ(heard().count(QStringLiteral("records")), 1);
    expectAllAfterTheCommit("rollback");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_FALSE(shown.first().first);
    EXPECT_EQ(shown.first().second, QStringLiteral("kept"));
    EXPECT_EQ(announced.first().committed.value(QStringLiteral("content")), QStringLiteral("kept"));
    expectListsAsStored();
}

TEST_F(ListsTest, AWritePastTheRulesJoinsTheTransactionAndItsReloadsAddUpToOneChange)
{
    const WorkspaceRecord first = draft(QStringLiteral("first"));
    QSignalSpy records(workspace.get(), &Workspace::recordsChanged);
    const auto contents = [](const QList<WorkspaceRecord>& list) {
        QStringList all;
        for (const WorkspaceRecord& record : list)
            all.append(record.id() + u' '
                       + record[record.kind == QLatin1String("draft") ? QStringLiteral("content") : QStringLiteral("status")]);
        return all;
    };
    WorkspaceRecord receipt = WorkspaceRecord::newRecord(QStringLiteral("publication"), projectID, QDateTime::currentDateTimeUtc());
    receipt.setText(QStringLiteral("status"), QStringLiteral("publishing"));
    workspace->withChanges([&] {
        // Written as given: no save rule stamps or refuses it, and the lists show it at once.
        WorkspaceRecord edited = *find(first.id());
        edited.setText(QStringLiteral("content"), QStringLiteral("second"));
        const QList<WorkspaceRecord> written = workspace->put(QList<WorkspaceRecord>{receipt, edited});
        ASSERT_EQ(written.size(), 2);
        EXPECT_EQ(written[1][QStringLiteral("updatedAt")], first[QStringLiteral("updatedAt")]);
        EXPECT_EQ(written[1][QStringLiteral("referenceId")], first[QStringLiteral("referenceId")]);
        EXPECT_EQ(stored(first.id())[QStringLiteral("content")], QStringLiteral("second"));
        EXPECT_EQ(stored(receipt.id())[QStringLiteral("status")], QStringLiteral("publishing"));
        WorkspaceRecord again = *find(first.id());
        again.setText(QStringLiteral("content"), QStringLiteral("third"));
        workspace->save(again);
    });
    EXPECT_EQ(records.count(), 1);
    const Workspace::RecordsChange& change = workspace->lastRecordsChange();
    EXPECT_FALSE(change.whole);
    EXPECT_EQ(contents(change.removed), QStringList{first.id() + QStringLiteral(" first")});
    EXPECT_EQ(contents(change.added),
              (QStringList{receipt.id() + QStringLiteral(" publishing"), first.id() + QStringLiteral(" third")}));
    expectListsAsStored();

    // Rolled back with the transaction it joined.
    WorkspaceRecord dropped = WorkspaceRecord::newRecord(QStringLiteral("publication"), projectID, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(errorOf([&] {
                  workspace->withChanges([&] {
                      workspace->put(dropped);
                      throw WorkspaceError(QStringLiteral("Stop."));
                  });
              }),
              QStringLiteral("Stop."));
    EXPECT_FALSE(find(dropped.id()));
    expectListsAsStored();

    // Outside a transaction it opens its own.
    workspace->put(dropped);
    EXPECT_TRUE(find(dropped.id()));
    expectListsAsStored();
}

TEST_F(ListsTest, CatchingUpReadsOnlyWhenSomethingWasStored)
{
    const quint64 before = workspace->lastRecordsChange().reload;
    workspace->catchUp();
    EXPECT_EQ(workspace->lastRecordsChange().reload, before);
    peerExec(file(), QStringLiteral("INSERT INTO records (id, kind, payload) VALUES "
                                    "('outside', 'source', '{\"id\":\"outside\",\"title\":\"From outside\"}')"));
    workspace->catchUp();
    EXPECT_TRUE(find(QStringLiteral("outside")));
    storeRaw(WorkspaceRecord::newRecord(QStringLiteral("source"), projectID, QDateTime::currentDateTimeUtc()));
    workspace->catchUp();
    expectListsAsStored();
}

TEST_F(ListsTest, AnUnloggedWriteAfterOwnSavesIsReadInFull)
{
    const WorkspaceRecord item = draft(QStringLiteral("mine"));
    // This connection's own commits are in the change log; a writer that keeps none follows them.
    peerExec(file(), QStringLiteral("UPDATE records SET payload = json_set(payload, '$.content', 'theirs') "
                                    "WHERE id = '%1'").arg(item.id()));
    workspace->refreshAfterExternalWrite();
    EXPECT_TRUE(workspace->lastRecordsChange().whole);
    EXPECT_EQ(stored(item.id())[QStringLiteral("content")], QStringLiteral("theirs"));
    expectListsAsStored();
}

TEST_F(ListsTest, EveryFullReadShowsEachRecordAsAFreshOpenDoes)
{
    // Beside plain records: one in Trash, one kept out of every list, and a draft that names a
    // LinkedIn article, which the lists show without it.
    const WorkspaceRecord plain = draft(QStringLiteral("plain"));
    const WorkspaceRecord trashed = draft(QStringLiteral("to trash"));
    workspace->trashLibraryItem(*find(trashed.id()));
    WorkspaceRecord hidden = WorkspaceRecord::newRecord(QStringLiteral("article"), projectID, workspace->now());
    hidden.setText(QStringLiteral("platform"), QStringLiteral("linkedin"));
    putRecord(hidden);
    const WorkspaceRecord linked = put(QStringLiteral("draft"), {{QStringLiteral("linkedinArticleID"), QStringLiteral("urn:1")}},
                                       projectID);
    const auto update = [](const QString& change, const QString& id) {
        return QStringLiteral("UPDATE records SET payload = %1 WHERE id = '%2'").arg(change, id);
    };
    struct Pass {
        const char* name;
        QString sql;
    };
    // Each by a writer that keeps no change log, so the window reads every record again.
    const std::vector<Pass> passes = {
        {"an edit", update(QStringLiteral("json_set(payload, '$.content', 'edited')"), plain.id())},
        {"out of Trash", update(QStringLiteral("json_remove(payload, '$.trashedAt')"), trashed.id())},
        {"into Trash", update(QStringLiteral("json_set(payload, '$.trashedAt', '2026-01-01T00:00:00.000Z')"), plain.id())},
        {"the linked draft edited", update(QStringLiteral("json_set(payload, '$.content', 'linked')"), linked.id())},
        {"a write to the settings", QStringLiteral("UPDATE settings SET value = value")},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        peerExec(file(), pass.sql);
        workspace->refreshAfterExternalWrite();
        EXPECT_TRUE(workspace->lastRecordsChange().whole);
        EXPECT_FALSE(find(hidden.id()));
        ASSERT_TRUE(find(linked.id()));
        EXPECT_FALSE(find(linked.id())->fields.contains(QStringLiteral("linkedinArticleID")));
    }
    // Opened only now: an open writes (it archives the texts the other writer changed), and this
    // store's own logged commit would stand for the next unlogged one.
    expectListsAsStored();
    EXPECT_EQ(stored(plain.id())[QStringLiteral("content")], QStringLiteral("edited"));
    EXPECT_TRUE(std::any_of(workspace->trashedRecords().begin(), workspace->trashedRecords().end(),
                            [&](const WorkspaceRecord& record) { return record.id() == plain.id(); }));
    EXPECT_TRUE(std::any_of(workspace->records().begin(), workspace->records().end(),
                            [&](const WorkspaceRecord& record) { return record.id() == trashed.id(); }));
}

TEST_F(ListsTest, AnotherConnectionsLoggedCommitUpdatesOnlyItsRows)
{
    const WorkspaceRecord kept = draft(QStringLiteral("kept"));
    const WorkspaceRecord edited = draft(QStringLiteral("to edit"));
    const WorkspaceRecord trashed = idea(QStringLiteral("to trash"));
    const WorkspaceRecord gone = draft(QStringLiteral("to delete"));
    workspace->trashLibraryItem(*find(gone.id()));
    const WorkspaceRecord several = draft(QStringLiteral("edited with others"));
    // Another writer through the store, on its own connection, as the agent server is.
    std::unique_ptr<Workspace> other = secondWorkspace();
    ASSERT_FALSE(other->startupError());
    const auto otherCopy = [&](const QString& id) {
        for (const auto* list : {&other->records(), &other->trashedRecords()})
            for (const WorkspaceRecord& record : *list)
                if (record.id() == id)
                    return record;
        return WorkspaceRecord();
    };
    const auto edit = [&](const QString& id, const QString& content) {
        WorkspaceRecord record = otherCopy(id);
        record.setText(QStringLiteral("content"), content);
        return other->save(record);
    };
    const auto newDraft = [&](const QString& content) {
        WorkspaceRecord record = WorkspaceRecord::newRecord(QStringLiteral("draft"), other->projectID(), other->now());
        record.setText(QStringLiteral("content"), content);
        return other->save(record);
    };
    const auto ids = [](const QList<WorkspaceRecord>& list) {
        QStringList all;
        for (const WorkspaceRecord& record : list)
            all.append(record.id());
        all.sort();
        return all;
    };
    const auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };

    struct Case {
        const char* name;
        // Writes on the other connection; returns the ids it takes out of records() and puts in.
        std::function<std::pair<QStringList, QStringList>()> write;
    };
    const std::vector<Case> cases = {
        {"add", [&] { return std::pair{QStringList{}, QStringList{newDraft(QStringLiteral("added")).id()}}; }},
        {"edit", [&] {
             edit(edited.id(), QStringLiteral("edited outside"));
             return std::pair{QStringList{edited.id()}, QStringList{edited.id()}};
         }},
        {"into Trash", [&] {
             other->trashLibraryItem(otherCopy(trashed.id()));
             return std::pair{QStringList{trashed.id()}, QStringList{}};
         }},
        {"delete from Trash", [&] {
             other->deleteLibraryItem(otherCopy(gone.id()));
             return std::pair{QStringList{}, QStringList{}};
         }},
        {"a setting", [&] {
             other->set(QStringLiteral("outsideSetting"), QStringLiteral("on"));
             return std::pair{QStringList{}, QStringList{}};
         }},
        {"several in one transaction", [&] {
             return other->withChanges([&] {
                 const QString added = newDraft(QStringLiteral("one of several")).id();
                 edit(several.id(), QStringLiteral("edited beside others"));
                 other->restoreLibraryItem(otherCopy(trashed.id()));
                 return std::pair{QStringList{several.id()}, QStringList{added, several.id(), trashed.id()}};
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [removed, added] = c.write();
        QSignalSpy records(workspace.get(), &Workspace::recordsChanged);
        workspace->refreshAfterExternalWrite();
        const Workspace::RecordsChange& change = workspace->lastRecordsChange();
        EXPECT_FALSE(change.whole);
        EXPECT_EQ(ids(change.removed), sorted(removed));
        EXPECT_EQ(ids(change.added), sorted(added));
        EXPECT_EQ(records.count(), removed.isEmpty() && added.isEmpty() ? 0 : 1);
        expectListsAsStored();
    }
    EXPECT_EQ(workspace->settings().value(QStringLiteral("outsideSetting")), QJsonValue(QStringLiteral("on")));
    EXPECT_TRUE(find(kept.id()));
}


TEST_F(ListsTest, ListedRecordsLeaveTheirLongTextsInTheFileAndReadThemBackWhenAsked)
{
    // Notes keep no revisions, so nothing reads their texts while a workspace opens.
    const QString longText = QStringLiteral("A long note. ").repeated(30);
    const WorkspaceRecord note =
        add(QStringLiteral("source"), {{QStringLiteral("title"), QStringLiteral("Note")}, {QStringLiteral("text"), longText}});
    const WorkspaceRecord shortNote =
        add(QStringLiteral("source"), {{QStringLiteral("title"), QStringLiteral("Short")}, {QStringLiteral("text"), QStringLiteral("Short")}});
    std::unique_ptr<Workspace> reader;
    const auto listed = [&](const QString& id) {
        for (const WorkspaceRecord& record : reader->records())
            if (record.id() == id)
                return record;
        return WorkspaceRecord();
    };
    reader = secondWorkspace();
    const WorkspaceRecord kept = listed(note.id());
    EXPECT_FALSE(kept.fields.holdsEveryValue());
    EXPECT_TRUE(listed(shortNote.id()).fields.holdsEveryValue());
    EXPECT_EQ(kept.body(), longText);
    EXPECT_EQ(kept.fields, stored(note.id()).fields);

    // Another process rewrites the text before this copy read it: the copy keeps its own fields
    // and shows the newest words rather than none.
    reader = secondWorkspace();
    const WorkspaceRecord before = listed(note.id());
    const QString theirs = QStringLiteral("Their rewrite. ").repeated(20);
    peerExec(file(), QStringLiteral("UPDATE records SET payload = json_set(payload, '$.text', '%1', "
                                    "'$.updatedAt', '2030-01-01T00:00:00.000Z') WHERE id = '%2'")
                         .arg(theirs, note.id()));
    EXPECT_EQ(before.body(), theirs);
    EXPECT_EQ(before[QStringLiteral("updatedAt")], note[QStringLiteral("updatedAt")]);

    // A copy outlives the workspace it came from and still reads its text.
    reader->refreshAfterExternalWrite();
    const WorkspaceRecord survivor = listed(note.id());
    EXPECT_FALSE(survivor.fields.holdsEveryValue());
    reader.reset();
    EXPECT_EQ(survivor.body(), theirs);
    EXPECT_EQ(survivor[QStringLiteral("updatedAt")], QStringLiteral("2030-01-01T00:00:00.000Z"));

    // Once the row is gone the text is missing, never another record's.
    reader = secondWorkspace();
    const WorkspaceRecord orphan = listed(note.id());
    peerExec(file(), QStringLiteral("DELETE FROM records WHERE id = '%1'").arg(note.id()));
    EXPECT_TRUE(orphan.body().isEmpty());
    EXPECT_EQ(orphan.id(), note.id());

    // An id as long as a text is still held, and tells the row's record apart.
    const QString longID = QStringLiteral("n").repeated(200);
    peerExec(file(), QStringLiteral("INSERT INTO records (id, kind, payload) VALUES ('%1', 'source', "
                                    "json_object('id', '%1', 'title', 'Long id', 'text', '%2'))")
                         .arg(longID, longText));
    reader = secondWorkspace();
    const WorkspaceRecord longNamed = listed(longID);
    EXPECT_FALSE(longNamed.fields.holdsEveryValue());
    EXPECT_EQ(longNamed.body(), longText);
}

TEST_F(ListsTest, ACopyWhoseRowIsGoneIsNotSavedWithoutItsLongTexts)
{
    // Drafts open in an editor while another process deletes the row of one and stores another
    // record in the row of the other: an edit of a title, saved, would store the draft with no
    // words, since the copy can no longer read them. The save is refused instead.
    const QString words = QStringLiteral("Words worth keeping. ").repeated(20);
    const WorkspaceRecord deleted = draft(words);
    const WorkspaceRecord replaced = draft(words);
    const std::unique_ptr<Workspace> reader = secondWorkspace();
    QList<WorkspaceRecord> copies;
    for (const WorkspaceRecord& record : reader->records())
        if (record.id() == deleted.id() || record.id() == replaced.id())
            copies.append(record);
    ASSERT_EQ(copies.size(), 2);
    const std::optional<qint64> row = reader->rowOf(replaced.id());
    ASSERT_TRUE(row);
    peerExec(file(), QStringLiteral("DELETE FROM records WHERE id IN ('%1', '%2'); INSERT INTO records (rowid, id, kind, "
                                    "payload) VALUES (%3, 'other', 'source', '{\"id\":\"other\",\"title\":\"Other\"}')")
                         .arg(deleted.id(), replaced.id(), QString::number(*row)));

    for (WorkspaceRecord copy : copies) {
        SCOPED_TRACE(copy.id() == deleted.id() ? "deleted" : "replaced");
        ASSERT_FALSE(copy.fields.holdsEveryValue());
        copy.setText(QStringLiteral("title"), QStringLiteral("Renamed"));
        EXPECT_FALSE(errorOf([&] { reader->save(copy); }).isEmpty());
    }
    const Workspace fresh(folder.path());
    for (const WorkspaceRecord& record : fresh.records())
        EXPECT_NE(record[QStringLiteral("title")], QStringLiteral("Renamed")) << record.body().toStdString();
}

// Before the lists are read, a project's records of a kind come from the summaries, in the lists'
// order and without what is in Trash; the records of no project (which a project's summaries
// never name) come from the lists.
TEST_F(ListsTest, AProjectsRecordsOfAKindAreFoundAsTheListsHoldThem)
{
    const WorkspaceRecord other = put(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Other")}});
    const QString source = QStringLiteral("source");
    const QString inbox = QStringLiteral("personal-inbox");
    for (const QString& project : {projectID, other.id(), projectID})
        put(source, {{QStringLiteral("title"), project}}, project);
    const QString binned = put(source, {{QStringLiteral("title"), QStringLiteral("Binned")},
                                        {QStringLiteral("trashedAt"), QStringLiteral("2026-01-01T00:00:00.000Z")}},
                               projectID)
                               .id();
    const QString row = put(inbox, {{QStringLiteral("status"), QStringLiteral("pending")}}).id();
    const auto ids = [](const QList<WorkspaceRecord>& records) {
        QStringList found;
        for (const WorkspaceRecord& record : records)
            found.append(record.id());
        return found;
    };
    const QStringList listed = ids(listedProjectRecords(*workspace, {source}, projectID));
    ASSERT_GE(listed.size(), 2);
    ASSERT_FALSE(listed.contains(binned));
    const QStringList loose = ids(listedProjectRecords(*workspace, {inbox}, QString()));
    ASSERT_TRUE(loose.contains(row));

    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    EXPECT_EQ(ids(listedProjectRecords(*workspace, {source}, projectID)), listed);
    EXPECT_FALSE(workspace->recordsRead());
    EXPECT_EQ(ids(listedProjectRecords(*workspace, {inbox}, QString())), loose);
}

// The latest records of a kind are the first of the lists, in their order and without what is in
// Trash, before the lists are read as after; inside a transaction, whose summaries wait for its
// end, the lists answer with its own writes.
TEST_F(ListsTest, TheLatestRecordsOfAKindAreTheFirstTheListsHold)
{
    const QString kind = QStringLiteral("publication");
    for (int i = 0; i < 4; ++i)
        put(kind, {{QStringLiteral("title"), QString::number(i)}}, i % 2 ? projectID : QString());
    put(kind, {{QStringLiteral("title"), QStringLiteral("Binned")}, {QStringLiteral("trashedAt"), QStringLiteral("2026-01-01T00:00:00.000Z")}});
    put(QStringLiteral("source"), {{QStringLiteral("title"), QStringLiteral("Another kind")}}, projectID);
    const auto ids = [](const QList<WorkspaceRecord>& records) {
        QStringList found;
        for (const WorkspaceRecord& record : records)
            found.append(record.id());
        return found;
    };
    QStringList listed;
    for (const WorkspaceRecord& record : workspace->records())
        if (record.kind == kind && listed.size() < 3)
            listed.append(record.id());
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(ids(latestListedRecords(*workspace, kind, 3)), listed);

    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    EXPECT_EQ(ids(latestListedRecords(*workspace, kind, 3)), listed);
    EXPECT_TRUE(latestListedRecords(*workspace, kind, 0).isEmpty());
    EXPECT_TRUE(latestListedRecords(*workspace, QStringLiteral("r2-object"), 3).isEmpty());
    EXPECT_FALSE(workspace->recordsRead());
    workspace->withChanges([&] {
        const WorkspaceRecord written = putRecord(WorkspaceRecord::newRecord(QStringLiteral("r2-object"), QString(), workspace->now()));
        EXPECT_EQ(ids(latestListedRecords(*workspace, QStringLiteral("r2-object"), 3)), QStringList{written.id()});
    });
}

} // namespace
} // namespace quillmere::test
