/*
 * Runs companion tests against a throwaway data folder. SetUp points XDG_DATA_HOME into the
 * temporary home before it opens the two workspaces, because the companion store is found through
 * that variable. The helpers then build drafts, read them back, and load or change the shared
 * schedule document through store objects made afresh for each call. Store calls are awaited, so a
 * helper returns once its change is finished. TearDown closes the workspaces and puts the variable
 * back.
 */
#pragma once
// Two workspaces on one computer, sharing the folder companion store of a temporary home, with
// one wall clock the test moves: the setting of the companion schedule tests.

#include "companion/CloudScheduleStore.h"
#include "companion/CompanionMirror.h"
#include "companion/CompanionStatus.h"
#include "companion/SchedulePass.h"
#include "support/TestSupport.h"
#include "support/fakes/FakeWallClock.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::test {

class CompanionSyncFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        savedDataHome = qgetenv("XDG_DATA_HOME");
        // qgetenv gives an empty array both for an unset variable and for an empty one, so this
        // flag decides whether TearDown restores the value or unsets it.
        hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        QDir().mkpath(home.filePath(QStringLiteral("data")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
        a = open(QStringLiteral("a"));
        b = open(QStringLiteral("b"));
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        if (hadDataHome)
            qputenv("XDG_DATA_HOME", savedDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    std::unique_ptr<Workspace> open(const QString& name)
    {
        QDir().mkpath(home.filePath(name));
        // Both workspaces hold the same clock object, so moving it once moves the time for both.
        auto made = std::make_unique<Workspace>(home.filePath(name), clock);
        EXPECT_FALSE(made->startupError());
        return made;
    }

    // A draft queued for `minutes` from now on X, scheduled under `revision`.
    WorkspaceRecord queued(Workspace& workspace, const QString& title, int minutes, const QString& revision = {},
                           const QString& id = {})
    {
        WorkspaceRecord record = WorkspaceRecord::newRecord(QString(RecordKind::draft), workspace.projectID(), clock->now());
        if (!id.isEmpty())
            record.fields.insert(RecordField::id, id);
        record.fields.insert(RecordField::title, title);
        record.fields.insert(RecordField::content, QString(title + QStringLiteral(" text")));
        record.fields.insert(RecordField::platform, QStringLiteral("x"));
        // The slot counts from the fake clock: at its starting time of 09:00 UTC, 60 minutes gives
        // a slot at 10:00, and a negative number gives one already past.
        QJsonObject schedule{{QStringLiteral("status"), QStringLiteral("queued")},
                             {QStringLiteral("slotAt"), workspaceTimestamp(clock->now().addSecs(60 * minutes))}};
        if (!revision.isEmpty())
            schedule.insert(QStringLiteral("companionRevision"), revision);
        record.fields.insert(RecordField::schedule, schedule);
        return workspace.put(record);
    }

    WorkspaceRecord stored(Workspace& workspace, const QString& id)
    {
        // Reloads first, so that changes written outside this object are seen. An unknown id gives
        // a default record, so callers should check its kind or id.
        workspace.reload();
        for (const WorkspaceRecord& record : workspace.records())
            if (record.id() == id)
                return record;
        return {};
    }

    CloudScheduleStore store() const { return CloudScheduleStore(clock); }
    QString account() const
    {
        CloudScheduleStore here = store();
        return await(here.accountKey());
    }
    std::optional<CompanionSchedule> document() const
    {
        CloudScheduleStore here = store();
        return await(here.load(account()));
    }
    // The phone cancels the entry of `post` in the document of `owner`.
    void cancelOnPhone(Workspace& owner, const CompanionPost& post)
    {
        CloudScheduleStore here = store();
        await(here.update(companion::companionWorkspaceID(owner, false), false, account(),
                          [&post](CompanionSchedule& document) { document.cancel(post); }));
    }

    // Declared first and so destroyed last: the folder outlives the members that work in it.
    QTemporaryDir home;
    QByteArray savedDataHome;
    bool hadDataHome = false;
    std::shared_ptr<FakeWallClock> clock =
        std::make_shared<FakeWallClock>(QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc()));
    std::unique_ptr<Workspace> a;
    std::unique_ptr<Workspace> b;
    companion::CompanionStatus statusA;
    companion::CompanionStatus statusB;
};

} // namespace quillmere::test
