#pragma once
// The one workspace fixture of the tests: a real workspace over a private temporary folder, seeded
// as on first launch, with helpers to put records in place, find them again, write to the file as
// another process would, and open a second connection.

#include "support/ErrorText.h"
#include "support/TestSupport.h"
#include "workspace/Workspace.h"

#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

// Readable sentences in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quillmere::test {

class WorkspaceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        open();
        ASSERT_FALSE(workspace->startupError()) << workspace->startupError()->toStdString();
        projectID = workspace->projects().first().id();
    }

    // (Re)opens the workspace on the fixture's folder.
    void open() { workspace = std::make_unique<Workspace>(folder.path()); }
    QString file() const { return folder.file(QStringLiteral("workspace.sqlite")); }

    // Saves a new record through the save rules.
    WorkspaceRecord add(const QString& kind, QJsonObject fields = {})
    {
        WorkspaceRecord record = WorkspaceRecord::newRecord(
            kind, kind == QLatin1String("project") ? QString() : workspace->projectID(), workspace->now());
        for (auto it = fields.begin(); it != fields.end(); ++it)
            record.fields.insert(it.key(), it.value());
        return workspace->save(record);
    }
    WorkspaceRecord draft(const QString& content = QStringLiteral("Some text"))
    {
        return add(QStringLiteral("draft"), {{QStringLiteral("content"), content}});
    }
    WorkspaceRecord idea(const QString& text = QStringLiteral("An idea"))
    {
        return add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("Topic")}, {QStringLiteral("text"), text}});
    }

    // Stores a record as given, past the save rules, to set up any state.
    WorkspaceRecord put(const QString& kind, const QJsonObject& fields, const QString& project = QString())
    {
        WorkspaceRecord record = WorkspaceRecord::newRecord(kind, project, workspace->now());
        for (auto it = fields.begin(); it != fields.end(); ++it)
            record.fields.insert(it.key(), it.value());
        return putRecord(record);
    }
    WorkspaceRecord putRecord(const WorkspaceRecord& record) { return workspace->put(record); }

    // The stored record with the id, live or in Trash.
    std::optional<WorkspaceRecord> find(const QString& id) const
    {
        for (const auto* list : {&workspace->records(), &workspace->trashedRecords()}) {
            for (const WorkspaceRecord& record : *list) {
                if (record.id() == id)
                    return record;
            }
        }
        return std::nullopt;
    }
    // As find, with an empty record when there is none.
    WorkspaceRecord stored(const QString& id) const { return find(id).value_or(WorkspaceRecord()); }
    QList<WorkspaceRecord> ofKind(const QString& kind) const
    {
        QList<WorkspaceRecord> found;
        for (const WorkspaceRecord& record : workspace->records()) {
            if (record.kind == kind)
                found << record;
        }
        return found;
    }

    // Writes a record's payload straight into the file, as another process would.
    void storeRaw(const WorkspaceRecord& record) { workspace->database()->writeRecord(record); }
    // A second connection to the same database, as another process would have.
    std::unique_ptr<Workspace> secondWorkspace() const { return std::make_unique<Workspace>(folder.path()); }

#ifdef WORKSPACE_PEER
    // Runs the peer program against the workspace file.
    static void peerExec(const QString& path, const QString& sql)
    {
        QProcess peer;
        peer.start(quillmere::test::besideTest(WORKSPACE_PEER), {QStringLiteral("exec"), path, sql});
        ASSERT_TRUE(peer.waitForFinished(15000));
        ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    }
#endif

    TempFolder folder;
    std::unique_ptr<Workspace> workspace;
    // The project selected when the fixture opened the workspace.
    QString projectID;
};

} // namespace quillmere::test
