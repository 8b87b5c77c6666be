#pragma once
// A real workspace in a temporary folder for the tests of the feature operations.

#include "support/TestSupport.h"
#include "support/ErrorText.h"
#include "workspace/Workspace.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

// Readable sentences in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace quillmere::test {

class OpsWorkspace : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        workspace = std::make_unique<Workspace>(folder.path());
        ASSERT_FALSE(workspace->startupError()) << workspace->startupError()->toStdString();
        projectID = workspace->projects().first().id();
    }

    // Stores a record as given, past the save rules, to set up any state.
    WorkspaceRecord put(const QString& kind, const QJsonObject& fields, const QString& project = QString())
    {
        WorkspaceRecord record = WorkspaceRecord::newRecord(kind, project);
        for (auto it = fields.begin(); it != fields.end(); ++it)
            record.fields.insert(it.key(), it.value());
        return putRecord(record);
    }
    WorkspaceRecord putRecord(const WorkspaceRecord& record)
    {
        return workspace->withChanges([&] {
            const WorkspaceRecord written = workspace->database()->put(record);
            workspace->reload();
            return written;
        });
    }
    // The stored record with the id, live or in Trash.
    WorkspaceRecord stored(const QString& id) const
    {
        for (const auto* list : {&workspace->records(), &workspace->trashedRecords()}) {
            for (const WorkspaceRecord& record : *list) {
                if (record.id() == id)
                    return record;
            }
        }
        return {};
    }
    QList<WorkspaceRecord> ofKind(const QString& kind) const
    {
        QList<WorkspaceRecord> found;
        for (const WorkspaceRecord& record : workspace->records()) {
            if (record.kind == kind)
                found << record;
        }
        return found;
    }
    // A second connection to the same database, as another process would have.
    std::unique_ptr<Workspace> secondWorkspace() const { return std::make_unique<Workspace>(folder.path()); }

    TempFolder folder;
    std::unique_ptr<Workspace> workspace;
    QString projectID;
};

} // namespace quillmere::test
