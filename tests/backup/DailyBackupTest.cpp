// The daily backup in this process: when a run backs up and when it skips, what it records, the
// lock against a second run, and the systemd timer it registers, driven against a fake systemctl
// that is a real program on PATH.
#include "backup/DailyBackup.h"
#include "backup/BackupStatus.h"
#include "backup/BackupZip.h"
#include "platform/archive/ZipArchive.h"
#include "platform/launch/LaunchAgent.h"
#include "platform/process/ProcessRunner.h"
#include "support/LockHolder.h"
#include "support/TestSupport.h"
#include "support/WorkspaceFixture.h"
#include "support/fakes/MemoryNotifications.h"
#include "workspace/WorkspaceRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

namespace Keys = DailyBackup::Keys;

// Runs the body and turns what it throws into the sentence a person would read, so that a test can
// compare it. An empty result means the body returned normally. Only std::exception and its
// descendants are caught. A gtest expectation inside the body still counts, but one wrapped around
// a call that throws is not evaluated, and the returned sentence is then what tells the outcome.
template <typename Body> QString failureOf(Body&& body)
{
    try {
        body();
    } catch (const std::exception& error) {
        return errorDescription(error);
    }
    return QString();
}

QString text(const QJsonObject& settings, const QString& key) { return settings.value(key).toString(); }

// Runs the backup against a workspace that stays open in this process. The run itself is handed
// only the folder path, so settings pass between the two through the database: a test writes them
// with workspace->set and reads the outcome back with stored().
class DailyBackupRun : public test::WorkspaceFixture {
protected:
    test::TempFolder target;
    // Ten in the morning by the local clock, converted afterwards, because archives are named by
    // the local day. Ten o'clock UTC would already be 8 March in a zone fourteen hours ahead, and
    // the expected file name would fail there. The hour also leaves room to add five hours and
    // stay within the same day.
    const QDateTime now = QDateTime(QDate(2026, 3, 7), QTime(10, 0), Qt::LocalTime).toUTC();

    // The base fixture goes first, since the draft needs its workspace. The draft's text is what a
    // test later looks for inside the archive.
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        draft(QStringLiteral("Kept safe"));
    }
    void turnOn()
    {
        workspace->set(Keys::enabled, true);
        workspace->set(Keys::folder, target.path());
    }
    // Opens a new connection for each call, so it shows what is in the file and not the copy of
    // the settings the open workspace keeps.
    QJsonObject stored() { return WorkspaceDatabase(file()).settings(); }
    // Gives file names without their folder. Hidden files are included so that a leftover working
    // file ending in .zip would be counted too.
    QStringList archives() const
    {
        return QDir(target.path()).entryList({QStringLiteral("*.zip")}, QDir::Files | QDir::Hidden);
    }
    // Three outcomes are possible: the path of the new archive, no value when the run skips, or an
    // exception when it fails. The requested flag marks a backup the writer asked for, which is
    // not held to the daily schedule.
    std::optional<QString> run(const QDateTime& at, bool requested = false)
    {
        return DailyBackup::run(folder.path(), at, requested);
    }
};

TEST_F(DailyBackupRun, WritesACompleteArchiveNamedByTheLocalDayAndRecordsIt)
{
    turnOn();
    const std::optional<QString> archive = run(now);
    ASSERT_TRUE(archive);
    const QString name = QFileInfo(*archive).fileName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Quillmere Daily 2026-03-07-[0-9A-F]{8}\\.zip$")).match(name).hasMatch())
        << name.toStdString();
    test::TempFolder staged;
    // The map leads from a name inside the archive to the file extracted for it, which is why its
    // value can be opened below.
    const QHash<QString, QString> entries = zip_archive::extract(*archive, staged.path(), backup::backupZipRules());
    ASSERT_TRUE(entries.contains(QStringLiteral("data.json")));
    QFile data(entries.value(QStringLiteral("data.json")));
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_TRUE(data.readAll().contains("Kept safe"));

    const QJsonObject settings = stored();
    // Both stamps must equal the time passed in, which shows that the run records that time and
    // not the system clock's.
    EXPECT_EQ(text(settings, Keys::lastAttempt), workspaceTimestamp(now));
    EXPECT_EQ(text(settings, Keys::lastSuccess), workspaceTimestamp(now));
    EXPECT_EQ(text(settings, Keys::lastFile), *archive);
    // An absent key would also read as empty text, so the type is checked as well: a success has
    // to store an empty string over any earlier error.
    EXPECT_TRUE(settings.value(Keys::lastError).isString() && text(settings, Keys::lastError).isEmpty());
    EXPECT_EQ(archives(), QStringList{name}) << "no working file is left beside it";
}

TEST_F(DailyBackupRun, AScheduledRunSkipsUntilABackupIsDueAndARequestedRunDoesNot)
{
    turnOn();
    const std::optional<QString> first = run(now);
    ASSERT_TRUE(first);
    // The same day, with today's archive in place: nothing, however long after.
    EXPECT_FALSE(run(now.addSecs(5 * 3600)));
    // The writer's request backs up anyway.
    EXPECT_TRUE(run(now.addSecs(60), true));
    ASSERT_EQ(archives().size(), 2) << "two archives of one day have different names";

    // Today's archive deleted: the hour since the last attempt decides.
    for (const QString& name : archives())
        QFile::remove(QDir(target.path()).filePath(name));
    // Puts the last attempt at 12:00 local time, two hours after the first run. The run at 12:59
    // is then 59 minutes later and skips, while the one at 13:00 is exactly 60 minutes later and
    // backs up, so the limit itself counts as due. The success recorded earlier today no longer
    // holds a run back once its archive is gone.
    workspace->set(Keys::lastAttempt, workspaceTimestamp(now.addSecs(2 * 3600)));
    EXPECT_FALSE(run(now.addSecs(2 * 3600 + 59 * 60))) << "59 minutes after an attempt";
    EXPECT_TRUE(run(now.addSecs(3 * 3600))) << "60 minutes after it";

    // An attempt stamped in the future (the clock moved back) holds nothing back.
    workspace->set(Keys::lastSuccess, QString());
    // The stamp is 10 March and the run is on 8 March, so the attempt lies two days ahead of it.
    // Counting it as recent would stop backups until the clock caught up.
    workspace->set(Keys::lastAttempt, workspaceTimestamp(now.addDays(3)));
    EXPECT_TRUE(run(now.addDays(1)));
}

TEST_F(DailyBackupRun, SkipsOrRefusesWhatIsNotReadyAndRecordsOnlyFailuresOfTheBackupItself)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // What a requested run must throw; empty when it must not fail.
        QString requestedFailure;
        // True when a scheduled run throws the same sentence and it is kept as the last error.
        // False when a scheduled run skips silently and nothing is kept, even if the requested run
        // fails.
        bool recorded;
    };
    const QString noFolder = QStringLiteral("Choose a backup folder in Settings.");
    const QString reconnect = QStringLiteral("Reconnect the daily backup folder or choose another folder in Settings.");
    const Case cases[] = {
        {"switched off, folder chosen", [&] { workspace->set(Keys::folder, target.path()); }, QString(), false},
        {"switched on, no folder", [&] { workspace->set(Keys::enabled, true); }, noFolder, false},
        {"the folder is now a file",
         [&] {
             // Switches everything on first and then replaces the folder, so the bad path is the
             // only thing wrong. Opening the temporary QFile for writing creates the empty file.
             turnOn();
             const QString file = target.file(QStringLiteral("not a folder"));
             QFile(file).open(QIODevice::WriteOnly);
             workspace->set(Keys::folder, file);
         },
         reconnect, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one workspace, so every setting a run reads or writes here is emptied
        // first; otherwise the folder or the error of one case would leak into the next.
        for (const QString& key : {Keys::enabled, Keys::folder, Keys::lastError, Keys::lastAttempt, Keys::lastSuccess, Keys::lastFile})
            workspace->set(key, QJsonValue());
        c.arrange();
        // The inner expectation is reached only if the run returns, and it then has to be a skip.
        // If the run throws, the sentence is compared on the next line.
        const QString scheduled = failureOf([&] { EXPECT_FALSE(run(now)); });
        EXPECT_EQ(scheduled, c.recorded ? c.requestedFailure : QString());
        // The requested run starts with no attempt on record, just as the scheduled one did.
        workspace->set(Keys::lastAttempt, QJsonValue());
        const QString requested = failureOf([&] { run(now, true); });
        if (c.requestedFailure.isEmpty())
            EXPECT_TRUE(requested.isEmpty()) << requested.toStdString();
        else
            EXPECT_EQ(requested, c.requestedFailure);
        // Checked after both runs, so it also proves that the requested run without a folder
        // throws its sentence but stores nothing.
        EXPECT_EQ(text(stored(), Keys::lastError), c.recorded ? c.requestedFailure : QString());
    }
    // The target folder exists but holds no workspace. Only a requested run treats that as an
    // error.
    EXPECT_EQ(failureOf([&] { DailyBackup::run(target.path(), now, true); }), "Open a workspace before backing it up.");
    EXPECT_FALSE(DailyBackup::run(target.path(), now, false)) << "no workspace: a scheduled run skips";
}

TEST_F(DailyBackupRun, ASecondRunIsKeptOutByTheLockInAnotherProcessAndInThisOne)
{
    turnOn();
    // Takes the lock file inside the workspace folder before the backup starts. The assertion that
    // it is held matters: without the lock, the skip expected below would have no cause.
    test::LockHolder other(QFile::encodeName(folder.file(DailyBackup::lockFileName)), {});
    ASSERT_TRUE(other.holding());
    EXPECT_FALSE(run(now)) << "a scheduled run skips quietly";
    EXPECT_EQ(failureOf([&] { run(now, true); }), "Quillmere is already backing up this workspace.");
    EXPECT_TRUE(archives().isEmpty());
    // Undefined is stricter than empty: the key must never have been written. A recorded attempt
    // would make the next scheduled run wait out the hour although nothing had been tried.
    EXPECT_TRUE(stored().value(Keys::lastAttempt).isUndefined()) << "a run kept out records nothing";
    other.stop();
    EXPECT_TRUE(run(now, true));
    // The lock file stays, private to the user, and is never followed as a link.
    EXPECT_EQ(test::modeOf(folder.file(DailyBackup::lockFileName)) & 0777, 0600u);
}

TEST_F(DailyBackupRun, TheWindowsCheckPostsAScheduledFailureAndShowsARequestedOne)
{
    const QString reconnect = QStringLiteral("Reconnect the daily backup folder or choose another folder in Settings.");
    MemoryNotifications notifications;
    workspace->set(Keys::enabled, true);
    // This path is never created, so the check finds the folder missing.
    workspace->set(Keys::folder, target.file(QStringLiteral("gone")));
    test::await(DailyBackup::checkDailyBackup(*workspace, false, &notifications));
    ASSERT_EQ(notifications.delivered.size(), 1);
    EXPECT_EQ(notifications.delivered[0].title, "Daily backup failed");
    EXPECT_EQ(notifications.delivered[0].body, reconnect);
    EXPECT_FALSE(workspace->error()) << "a scheduled failure is not put in front of the writer";
    // Reads the open workspace's own settings on purpose, not stored(): the check has to bring
    // what the run recorded back into the window's copy.
    EXPECT_EQ(text(workspace->settings(), Keys::lastError), reconnect) << "the mirror was read again";

    test::await(DailyBackup::checkDailyBackup(*workspace, true, &notifications));
    EXPECT_EQ(workspace->error(), std::optional<QString>(reconnect));
    // The count is still the one notification from the scheduled check above, so the requested
    // failure added none.
    EXPECT_EQ(notifications.delivered.size(), 1) << "the writer asked: the window shows it instead";

    // Choosing a folder clears the last run, so the check right after it backs up at once.
    workspace->setError(std::nullopt);
    // No time is passed in here, so these checks follow the real clock and the two archives made
    // below normally fall on the same day. The second one is possible only because choosing a
    // folder forgets the first success.
    test::await(DailyBackup::useDailyBackupFolder(*workspace, target.path(), &notifications));
    EXPECT_EQ(text(workspace->settings(), Keys::folder), target.path());
    EXPECT_EQ(text(workspace->settings(), Keys::lastError), QString());
    EXPECT_EQ(archives().size(), 1);
    EXPECT_EQ(text(workspace->settings(), Keys::lastFile), QDir(target.path()).filePath(archives().first()));
    // The same folder chosen again clears today's success: another archive.
    test::await(DailyBackup::useDailyBackupFolder(*workspace, target.path(), &notifications));
    EXPECT_EQ(archives().size(), 2);
    EXPECT_FALSE(workspace->error());
}

// --- the systemd timer ------------------------------------------------------------------------

TEST(SystemdUnits, QuoteTheProgramSoSystemdExpandsNothingInIt)
{
    // Inside the quotes, a quote and a backslash each get a backslash. A percent sign and a dollar
    // sign are doubled, because systemd would otherwise expand them as a specifier and a variable:
    // /opt/100%/$HOME becomes /opt/100%%/$$HOME. A space needs nothing beyond the quotes.
    const std::pair<QString, QString> cases[] = {
        {"/usr/bin/quillmere", R"(ExecStart="/usr/bin/quillmere" --daily-backup)"},
        {"/opt/Quill mere/bin/quillmere", R"(ExecStart="/opt/Quill mere/bin/quillmere" --daily-backup)"},
        {R"(/opt/a "b"\c/quillmere)", R"(ExecStart="/opt/a \"b\"\\c/quillmere" --daily-backup)"},
        {"/opt/100%/$HOME/quillmere", R"(ExecStart="/opt/100%%/$$HOME/quillmere" --daily-backup)"},
    };
    for (const auto& [program, line] : cases) {
        // Split into lines so that the whole ExecStart line must match; a search in the full text
        // would miss extra words at its end.
        const QStringList lines = SystemdUnits::serviceText(program).split(QLatin1Char('\n'));
        EXPECT_TRUE(lines.contains(line)) << program.toStdString() << "\n" << SystemdUnits::serviceText(program).toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("Type=oneshot")));
    }
    const QStringList timer = SystemdUnits::timerText().split(QLatin1Char('\n'));
    // Fires on the hour from 03:00 to 23:00, 21 times a day. The run itself decides whether a
    // backup is due, so the later firings serve as retries. Persistent makes systemd catch up on a
    // firing missed while the timer was inactive.
    EXPECT_TRUE(timer.contains(QStringLiteral("OnCalendar=*-*-* 03..23:00:00")));
    EXPECT_TRUE(timer.contains(QStringLiteral("Persistent=true")));
    EXPECT_TRUE(timer.contains(QStringLiteral("WantedBy=timers.target")));
}

TEST(SystemdUnits, RunOnlyAnInstalledProgramTheUserCannotChange)
{
    test::TempFolder scratch;
    const QString copy = scratch.file(QStringLiteral("quillmere"));
    // A copy of a real executable, so it is refused for where it lies and not for being unable to
    // run.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/env"), copy));
    const QString groupWritable = scratch.file(QStringLiteral("shared"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/env"), groupWritable));
    QFile::setPermissions(groupWritable, QFile::permissions(groupWritable) | QFile::WriteGroup);
    const std::pair<QString, bool> cases[] = {
        {"/usr/bin/env", true},
        {copy, false},            // a folder the user (or everyone) can write to
        {"usr/bin/env", false},   // relative
        {"/usr/bin/env\n", false}, // a control character
        {"/usr/bin", false},      // not a file
        {"/usr/bin/no-such-program", false},
        {groupWritable, false},
    };
    // programProblem returns a reason to refuse, so no value means accepted; hence the negation.
    for (const auto& [program, accepted] : cases)
        EXPECT_EQ(!SystemdUnits::programProblem(program).has_value(), accepted) << program.toStdString();
}

// A fake systemctl on PATH: it logs each call (and whether a pager reached it), answers
// is-enabled from its state file, and enable and disable change that state. With the file "down"
// present it answers as systemctl does without a user session bus.
class FakeSystemctl : public ::testing::Test {
protected:
    // Holds the script and, beside it, the files it works with: log, state and down. The script
    // finds them through its own path.
    test::TempFolder bin;
    // Becomes XDG_CONFIG_HOME, so the units are written here and not among those of the user
    // running the tests.
    test::TempFolder config;
    // Read while the fixture is constructed, before SetUp changes the environment; TearDown puts
    // these values back.
    QByteArray savedPath = qgetenv("PATH");
    QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    LinuxProcessRunner processes;

    void SetUp() override
    {
        const QString script = bin.file(QStringLiteral("systemctl"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The call is logged before the down file is looked at, so refused calls show up too. The
        // pager reads none only when SYSTEMD_PAGER is unset, not when it is empty. With no state
        // file the answer is disabled, and is-enabled exits with zero only for enabled, as the
        // real one does for a disabled or masked unit. Other commands, such as daemon-reload, are
        // logged and succeed.
        file.write(QStringLiteral(R"sh(#!/bin/sh
dir=$(dirname "$0")
printf '%s|pager=%s\n' "$*" "${SYSTEMD_PAGER-none}" >> "$dir/log"
if [ -e "$dir/down" ]; then echo "Failed to connect to bus: $(cat "$dir/down")" >&2; exit 1; fi
case "$*" in
  *is-enabled*) state=$(cat "$dir/state" 2>/dev/null || echo disabled); echo "$state"; [ "$state" = enabled ] ;;
  *" enable --now "*) echo enabled > "$dir/state" ;;
  *" disable --now "*) echo disabled > "$dir/state" ;;
esac
)sh")
                       .toUtf8());
        // Closed before anything runs it: the text must be flushed, and Linux refuses to execute a
        // file that is still open for writing.
        file.close();
        ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The old PATH stays behind the new folder because the script itself needs dirname and
        // cat.
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + savedPath);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        // Set so that a pager passed on to systemctl would appear in the log as pager=less, which
        // the expected calls rule out.
        qputenv("SYSTEMD_PAGER", "less");
    }
    void TearDown() override
    {
        qputenv("PATH", savedPath);
        qputenv("XDG_CONFIG_HOME", savedConfig);
        qunsetenv("SYSTEMD_PAGER");
    }
    void setState(const QByteArray& state)
    {
        QFile file(bin.file(QStringLiteral("state")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(state + '\n');
    }
    // Returns the calls made since it was last asked, because reading the log also deletes it. No
    // log means no calls, and the list is empty.
    QStringList calls()
    {
        QFile log(bin.file(QStringLiteral("log")));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QFile::remove(log.fileName());
        return lines;
    }
    // A missing unit file reads as empty text, which is how the tests check that a unit was
    // removed or never written.
    QString unit(const QString& name) const
    {
        QFile file(QDir(config.file(QStringLiteral("systemd/user"))).filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(FakeSystemctl, RegisteringWritesBothUnitsAndEnablesTheTimerThroughTheUserInstance)
{
    // Registering refuses a program the user can change, so these tests use an installed one that
    // passes the check.
    SystemdLaunchAgent agent(processes, QStringLiteral("/usr/bin/env"));
    EXPECT_EQ(test::await(agent.status()), LaunchAgentStatus::notRegistered);
    test::await(agent.registerAgent());
    EXPECT_EQ(unit(SystemdUnits::serviceName), SystemdUnits::serviceText(QStringLiteral("/usr/bin/env")));
    EXPECT_EQ(unit(SystemdUnits::timerName), SystemdUnits::timerText());
    EXPECT_EQ(test::await(agent.status()), LaunchAgentStatus::enabled);
    const QString flags = QStringLiteral("--user --no-pager --no-ask-password ");
    // The first and last calls come from the two status questions; registering makes the two
    // between. The reload has to precede enable, so that systemd knows the units just written.
    EXPECT_EQ(calls(), (QStringList{flags + "is-enabled quillmere-daily-backup.timer|pager=none",
                                    flags + "daemon-reload|pager=none",
                                    flags + "enable --now quillmere-daily-backup.timer|pager=none",
                                    flags + "is-enabled quillmere-daily-backup.timer|pager=none"}));

    test::await(agent.unregisterAgent());
    EXPECT_EQ(test::await(agent.status()), LaunchAgentStatus::notRegistered);
    EXPECT_TRUE(unit(SystemdUnits::timerName).isEmpty());
    EXPECT_TRUE(unit(SystemdUnits::serviceName).isEmpty());

    // The script prints masked and exits with a failure, just as it does for disabled, so the
    // status has to be told from the printed word and not from the exit code.
    setState("masked");
    EXPECT_EQ(test::await(agent.status()), LaunchAgentStatus::requiresApproval);
}

TEST_F(FakeSystemctl, AProgramTheUserCanChangeIsRefusedBeforeSystemdIsAsked)
{
    test::TempFolder scratch;
    const QString copy = scratch.file(QStringLiteral("quillmere"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/env"), copy));
    SystemdLaunchAgent agent(processes, copy);
    QString failure;
    try {
        test::await(agent.registerAgent());
    } catch (const Error& error) {
        failure = error.message();
    }
    EXPECT_TRUE(failure.startsWith("The daily backup runs only an installed copy of Quillmere")) << failure.toStdString();
    // An empty log together with the missing unit below shows that the refusal comes before any
    // step that would need undoing.
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_TRUE(unit(SystemdUnits::serviceName).isEmpty());
    EXPECT_FALSE(agent.registrationVersion()) << "a build the user can change is never registered";
}

TEST_F(FakeSystemctl, WithoutAUserSystemdTheHelperIsNotFoundAndRegisteringSaysWhy)
{
    SystemdLaunchAgent agent(processes, QStringLiteral("/usr/bin/env"));
    // As systemctl words it with no session bus at all, and with one that went away.
    for (const char* reason : {"No such file or directory", "No medium found"}) {
        // Opening for writing truncates the file, so each reason replaces the one before. The
        // script puts it after "Failed to connect to bus:" and exits with 1.
        QFile down(bin.file(QStringLiteral("down")));
        ASSERT_TRUE(down.open(QIODevice::WriteOnly));
        down.write(reason);
        down.close();
        EXPECT_EQ(test::await(agent.status()), LaunchAgentStatus::notFound) << reason;
    }
    // The down file from the loop is still there, so registering meets the same missing bus.
    QString failure;
    try {
        test::await(agent.registerAgent());
    } catch (const Error& error) {
        failure = error.message();
    }
    EXPECT_EQ(failure, "This computer runs no systemd for your user, so Quillmere backs up only while it is open.");
    // No systemctl at all reads the same.
    qputenv("PATH", "/nonexistent");
    EXPECT_EQ(test::await(agent.status()), LaunchAgentStatus::notFound);
}

TEST_F(FakeSystemctl, TheRefreshRegistersAgainExactlyWhenTheRecordedVersionCallsForIt)
{
    test::TempFolder folder;
    { Workspace created(folder.path()); }
    SystemdLaunchAgent agent(processes, QStringLiteral("/usr/bin/env"));
    // Two groups of 64 lower-case hex digits joined by a colon. The cases below only compare it
    // for equality with the recorded text.
    const std::optional<QString> version = agent.registrationVersion();
    ASSERT_TRUE(version);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}:[0-9a-f]{64}$")).match(*version).hasMatch());

    struct Case {
        const char* name;
        QByteArray state;
        QJsonValue recorded; // undefined: absent
        // The daily backup setting in the workspace, separate from the timer's state above.
        bool enabled;
        bool registers;
    };
    // Registering needs backups switched on, a timer that is not masked and a recorded version
    // that differs from the current one. A disabled timer must also have some record, even an
    // empty string: that tells a registration that was lost from one that was never made.
    const Case cases[] = {
        {"enabled, same version", "enabled", *version, true, false},
        {"enabled, nothing recorded", "enabled", QJsonValue::Undefined, true, true},
        {"enabled, after an update", "enabled", QStringLiteral("old:version"), true, true},
        {"not registered, recorded once", "disabled", QString(), true, true},
        {"not registered, never recorded", "disabled", QJsonValue::Undefined, true, false},
        {"masked by the writer", "masked", QStringLiteral("old:version"), true, false},
        {"daily backups off", "enabled", QStringLiteral("old:version"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setState(c.state);
        {
            // This connection closes at the end of the block, before the refresh starts, so the
            // refresh finds the settings already written.
            WorkspaceDatabase database(QDir(folder.path()).filePath(QStringLiteral("workspace.sqlite")));
            database.set(Keys::enabled, c.enabled);
            // An undefined value stands for a missing row, so null is stored in its place and the
            // row is then deleted. This also removes what the previous case left behind.
            database.set(Keys::registration, c.recorded.isUndefined() ? QJsonValue(QJsonValue::Null) : c.recorded);
            if (c.recorded.isUndefined())
                database.run("DELETE FROM settings WHERE key = ?", {Keys::registration});
        }
        // Called only to empty the log; the result is not used.
        calls();
        EXPECT_EQ(test::await(DailyBackup::refreshRegistration(folder.path(), agent)), c.registers);
        const QJsonObject settings = WorkspaceDatabase(QDir(folder.path()).filePath(QStringLiteral("workspace.sqlite"))).settings();
        if (c.registers) {
            EXPECT_EQ(settings.value(Keys::registration).toString(), *version);
            EXPECT_EQ(test::await(agent.status()), LaunchAgentStatus::enabled);
            // The first refresh stored the current version, so the second finds it equal and has
            // nothing to do.
            EXPECT_FALSE(test::await(DailyBackup::refreshRegistration(folder.path(), agent))) << "a second refresh";
        } else {
            // A refresh that registers nothing must leave the record as it was, including leaving
            // it absent.
            EXPECT_EQ(settings.value(Keys::registration), c.recorded.isUndefined() ? QJsonValue(QJsonValue::Undefined) : c.recorded);
        }
    }
}

// A workspace opened on demand takes in the registration the refresh records from a connection of
// its own, and leaves its lists unread.
TEST_F(FakeSystemctl, AWorkspaceOpenedOnDemandTakesInTheRegistrationWithoutReadingItsLists)
{
    test::TempFolder folder;
    {
        Workspace created(folder.path());
        created.set(Keys::enabled, true);
        // An outdated version with an enabled timer is a combination that makes the refresh
        // register again, so there is a new value to take in.
        created.set(Keys::registration, QStringLiteral("old:version"));
    }
    SystemdLaunchAgent agent(processes, QStringLiteral("/usr/bin/env"));
    setState("enabled");
    Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
    backup::BackupStatus status;
    test::await(DailyBackup::refreshDailyBackupRegistration(lazy, status, agent));
    EXPECT_FALSE(status.backupRegistrationError());
    EXPECT_EQ(lazy.settings().value(Keys::registration).toString(), agent.registrationVersion().value_or(QString()));
    // Asked after the settings were read above, so reading them must not load the lists either.
    EXPECT_FALSE(lazy.recordsRead());
}

} // namespace
} // namespace quillmere
