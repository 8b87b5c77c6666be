#pragma once
// A workspace over a private temporary folder, seeded as on first launch.

#include "support/TestSupport.h"
#include "workspace/Workspace.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::test {

class WorkspaceTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    std::unique_ptr<Workspace> ws;

    void SetUp() override { open(); }
    void open() { ws = std::make_unique<Workspace>(folder.path()); }
    QString file() const { return folder.file(QStringLiteral("workspace.sqlite")); }
    QString projectID() const { return ws->projectID(); }

    WorkspaceRecord add(const QString& kind, QJsonObject fields = {})
    {
        WorkspaceRecord record = WorkspaceRecord::newRecord(kind, kind == QLatin1String("project") ? QString() : projectID());
        for (auto it = fields.begin(); it != fields.end(); ++it)
            record.fields.insert(it.key(), it.value());
        return ws->save(record);
    }
    WorkspaceRecord draft(const QString& content = QStringLiteral("Some text"))
    {
        return add(QStringLiteral("draft"), {{QStringLiteral("content"), content}});
    }
    WorkspaceRecord idea(const QString& text = QStringLiteral("An idea"))
    {
        return add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("Topic")}, {QStringLiteral("text"), text}});
    }
    std::optional<WorkspaceRecord> find(const QString& id) const
    {
        for (const WorkspaceRecord& r : ws->records() + ws->trashedRecords())
            if (r.id() == id)
                return r;
        return std::nullopt;
    }
    // Writes a record's payload straight into the file, as another process would.
    void storeRaw(const WorkspaceRecord& record) { ws->database()->writeRecord(record); }

    // Runs the peer program against the workspace file.
    static void peerExec(const QString& path, const QString& sql)
    {
        QProcess peer;
        peer.start(QStringLiteral(WORKSPACE_PEER), {QStringLiteral("exec"), path, sql});
        ASSERT_TRUE(peer.waitForFinished(15000));
        ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    }
};

} // namespace quillmere::test
