#include "platform/process/ProcessRunner.h"

#include "support/Processes.h"
#include "support/TestSupport.h"
#include "support/fakes/FakeProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using namespace std::chrono_literals;

namespace {

ProcessRequest shell(const QString& script)
{
    ProcessRequest request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = QStringList{QStringLiteral("-c"), script};
    return request;
}

ProcessResult run(ProcessRequest request)
{
    LinuxProcessRunner runner;
    return test::await(runner.run(std::move(request)));
}

bool ended(qint64 pid) { return test::processEnded(pid); }

// An executable script of the owner's alone in `folder`; empty when it cannot be written.
QString writeScript(const test::TempFolder& folder, const QString& name, const QByteArray& text)
{
    const QString path = folder.file(name);
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly) || script.write(text) != text.size())
        return {};
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// An agent that starts a plain background child and a grandchild in a session of its own, writes
// the three ids into `<folder>/background`, `session` and `agent`, prints "ready", then exits 3
// when `$2` is 0 or else becomes a sleep of `$2` seconds (ignoring SIGTERM when `$3` is "stubborn").
QString writeAgentScript(const test::TempFolder& folder)
{
    // The ids are read from /proc/self/stat: a supervised run may be in a process-id namespace of
    // its own, where $$ and $! are not the ids this test sees.
    return writeScript(folder, QStringLiteral("agent.sh"),
                 "#!/bin/sh\n"
                 "sh -c 'read -r me rest < /proc/self/stat; echo $me > \"$1/background\"; exec sleep 60' sh \"$1\" &\n"
                 "setsid sh -c 'read -r me rest < /proc/self/stat; echo $me > \"$1/session\"; exec sleep 60' sh \"$1\" &\n"
                 "while [ ! -s \"$1/session\" ] || [ ! -s \"$1/background\" ]; do sleep 0.02; done\n"
                 "[ \"$3\" = stubborn ] && trap '' TERM\n"
                 "read -r me rest < /proc/self/stat\n"
                 "echo $me > \"$1/agent\"\n"
                 "echo ready\n"
                 "[ \"$2\" = 0 ] && exit 3\n"
                 "exec sleep \"$2\"\n");
}

// The agent's, its background child's and its own-session grandchild's ids, once all are written;
// whatever of them still runs is killed when this goes.
struct AgentFamily {
    QString folder;
    QList<qint64> pids;

    bool read()
    {
        pids.clear();
        for (const char* name : {"agent", "background", "session"}) {
            QFile file(folder + QLatin1Char('/') + QLatin1String(name));
            const qint64 pid = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
            if (pid <= 0)
                return false;
            pids.append(pid);
        }
        return true;
    }
    bool allEnded() const
    {
        return std::all_of(pids.begin(), pids.end(), [](qint64 pid) { return ended(pid); });
    }
    ~AgentFamily()
    {
        for (qint64 pid : pids)
            if (!ended(pid))
                ::kill(pid_t(pid), SIGKILL);
    }
};

} // namespace

TEST(ProcessRunner, ExitCodeOutputWorkingFolderEnvironmentAndInput)
{
    test::TempFolder folder;
    ProcessRequest request = shell(QStringLiteral("pwd; echo \"$GREETING\"; cat; printf oops >&2; exit 3"));
    request.workingDirectory = folder.path();
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("GREETING"), QStringLiteral("hello"));
    request.environment = environment;
    request.input = "from stdin\n";
    const ProcessResult result = run(request);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(result.standardOutput, QFileInfo(folder.path()).canonicalFilePath().toUtf8() + "\nhello\nfrom stdin\n");
    EXPECT_EQ(result.standardError, "oops");
    EXPECT_FALSE(result.succeeded());
    EXPECT_TRUE(ended(result.processId)) << "the child is reaped";

    EXPECT_TRUE(run(shell(QStringLiteral("true"))).succeeded());
}

TEST(ProcessRunner, AProgramThatCannotStartSaysWhy)
{
    ProcessRequest request;
    request.program = QStringLiteral("/nonexistent/program");
    const ProcessResult result = run(request);
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.errorString.isEmpty());
    EXPECT_FALSE(result.succeeded());
}

TEST(ProcessRunner, TheTimeLimitEndsAChildThatIgnoresTermAndEverythingItStarted)
{
    test::TempFolder folder;
    const QString pidFile = folder.file(QStringLiteral("grandchild"));
    // Both the child and its grandchild ignore SIGTERM; only the group's SIGKILL ends them.
    ProcessRequest request = shell(QStringLiteral("trap '' TERM; sleep 1000 & echo $! > '%1'; echo started; "
                                                  "while :; do sleep 0.05; done").arg(pidFile));
    request.timeLimit = 300ms;
    request.killGrace = 200ms;
    const ProcessResult result = run(request);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.exitStatus, QProcess::CrashExit);
    EXPECT_EQ(result.standardOutput, "started\n");
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 grandchild = file.readAll().trimmed().toLongLong();
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(test::waitUntil([&] { return ended(grandchild); })) << "no stray grandchild";
    EXPECT_TRUE(ended(result.processId));
}

TEST(ProcessRunner, CancellingStopsTheRunAndACancelledTokenNeverStartsOne)
{
    ProcessRequest request = shell(QStringLiteral("sleep 1000"));
    QTimer::singleShot(100, request.cancellation.notifier(), [token = request.cancellation] { token.cancel(); });
    const ProcessResult result = run(request);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(ended(result.processId));

    const ProcessResult never = run(request);
    EXPECT_FALSE(never.started);
    EXPECT_TRUE(never.cancelled);
}

TEST(ProcessRunner, OutputPastTheCapStopsTheChild)
{
    ProcessRequest request = shell(QStringLiteral("yes"));
    request.outputLimit = 1000;
    const ProcessResult result = run(request);
    EXPECT_TRUE(result.outputLimitReached);
    EXPECT_EQ(result.standardOutput.size(), 1000);
    EXPECT_TRUE(result.standardOutput.startsWith("y\ny\n"));
}

TEST(ProcessSession, AConversationLineByLine)
{
    ProcessSession session(shell(QStringLiteral("while IFS= read -r line; do echo \"<$line>\"; done")));
    ASSERT_TRUE(test::await(session.start()));
    ASSERT_TRUE(session.write("one\ntw"));
    EXPECT_EQ(test::await(session.readLine()), std::optional<QByteArray>("<one>"));
    ASSERT_TRUE(session.write("o\n"));
    EXPECT_EQ(test::await(session.readLine()), std::optional<QByteArray>("<two>"));
    const ProcessResult result = test::await(session.finish());
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(test::await(session.readLine()), std::nullopt) << "the child has ended";
}

TEST(PrivateTemporaryFolder, OwnerOnlyAndRemovedAfterwards)
{
    QString path;
    {
        PrivateTemporaryFolder folder;
        ASSERT_TRUE(folder.isValid());
        path = folder.path();
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_TRUE(folder.writeFile(QStringLiteral("prompt.txt"), "secret"));
        ASSERT_EQ(::stat(QFile::encodeName(folder.filePath(QStringLiteral("prompt.txt"))).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_FALSE(folder.writeFile(QStringLiteral("prompt.txt"), "again")) << "an existing file is never replaced";
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(PrivateTemporaryFolder, ARunFolderAndItsFilesAreOwnerOnlyWhateverTheUmask)
{
    const test::ScopedUmask open(0);
    const PrivateTemporaryFolder folder(QStringLiteral("QuillmereAgent-"));
    ASSERT_TRUE(folder.isValid());
    EXPECT_TRUE(QFileInfo(folder.path()).fileName().startsWith("QuillmereAgent-"));
    ASSERT_TRUE(folder.writeFile(QStringLiteral("writing.json"), "{}"));
    EXPECT_EQ(test::modeOf(folder.path()), 0700u);
    EXPECT_EQ(test::modeOf(folder.filePath(QStringLiteral("writing.json"))), 0600u);
}

// The parent is killed outright mid-run: its child dies with it, and the run folder it left is
// removed by the next sweep while a folder this process holds stays.
TEST(ProcessRunner, AChildEndsWithItsKilledParentAndItsRunFolderIsSweptAway)
{
    test::TempFolder folder;
    const QString temp = folder.file(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temp));
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp));

    QProcess parent;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temp);
    parent.setProcessEnvironment(environment);
    const QString pidFile = folder.file(QStringLiteral("child.pid"));
    parent.start(quillmere::test::besideTest(PROCESS_PARENT), {pidFile});
    ASSERT_TRUE(parent.waitForReadyRead(10000));
    const QString abandoned = QString::fromLocal8Bit(parent.readLine()).trimmed();
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(pidFile).size() > 0; }, 10000));
    QFile pids(pidFile);
    ASSERT_TRUE(pids.open(QIODevice::ReadOnly));
    const qint64 child = pids.readAll().trimmed().toLongLong();
    ASSERT_GT(child, 0);
    EXPECT_FALSE(ended(child));

    const PrivateTemporaryFolder live(QStringLiteral("QuillmereAgent-"));
    // A swept folder while its holder lives stays.
    PrivateTemporaryFolder::removeAbandoned(QStringLiteral("QuillmereAgent-"));
    EXPECT_TRUE(QFileInfo::exists(abandoned));

    ::kill(pid_t(parent.processId()), SIGKILL);
    ASSERT_TRUE(parent.waitForFinished(10000));
    EXPECT_TRUE(test::waitUntil([&] { return ended(child); }, 5000));
    EXPECT_TRUE(QFileInfo::exists(abandoned));

    PrivateTemporaryFolder::removeAbandoned(QStringLiteral("QuillmereAgent-"));
    qputenv("TMPDIR", savedTemp);
    EXPECT_FALSE(QFileInfo::exists(abandoned));
    EXPECT_TRUE(QFileInfo::exists(live.path()));
}

// The fake answers as the real runner would be read: queued results in order, a cancelled token
// never "starts", and an unscripted run reads as a program that could not start.
TEST(FakeProcessRunner, AnswersQueuedResultsInOrderAndRecordsTheRequests)
{
    test::FakeProcessRunner runner;
    ProcessResult timedOut;
    timedOut.started = true;
    timedOut.timedOut = true;
    runner.answer(timedOut);

    ProcessRequest first;
    first.program = QStringLiteral("agent");
    first.arguments = QStringList{QStringLiteral("--once")};
    EXPECT_TRUE(test::await(runner.run(first)).timedOut);

    ProcessRequest cancelled;
    cancelled.program = QStringLiteral("agent");
    cancelled.cancellation.cancel();
    const ProcessResult stopped = test::await(runner.run(cancelled));
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_FALSE(stopped.started);

    ProcessRequest unscripted;
    unscripted.program = QStringLiteral("other");
    const ProcessResult none = test::await(runner.run(unscripted));
    EXPECT_FALSE(none.started);
    EXPECT_FALSE(none.succeeded());

    ASSERT_EQ(runner.requests().size(), 3);
    EXPECT_EQ(runner.requests().first().arguments, QStringList{QStringLiteral("--once")});
}

// A supervised run ends as the program ended, and nothing the program started is left after it:
// neither a plain background child nor a grandchild that started a session of its own.
TEST(ProcessRunner, ASupervisedRunLeavesNoDescendantEvenOneInItsOwnSession)
{
    enum class End { itself, timeLimit, cancel };
    const struct {
        const char* name;
        End end;
        const char* sleep;
        const char* mode;
    } cases[] = {
        {"ends by itself", End::itself, "0", "plain"},
        {"time limit, the agent ignores SIGTERM", End::timeLimit, "60", "stubborn"},
        {"cancelled", End::cancel, "60", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const QString script = writeAgentScript(folder);
        ASSERT_FALSE(script.isEmpty());
        ProcessRequest request;
        request.program = script;
        request.arguments = QStringList{folder.path(), QLatin1String(c.sleep), QLatin1String(c.mode)};
        request.supervised = true;
        request.killGrace = 300ms;
        if (c.end == End::timeLimit)
            request.timeLimit = 1500ms;
        if (c.end == End::cancel)
            QTimer::singleShot(1500, request.cancellation.notifier(), [token = request.cancellation] { token.cancel(); });
        const ProcessResult result = run(request);

        AgentFamily family{folder.path(), {}};
        ASSERT_TRUE(family.read()) << "the agent started both descendants";
        EXPECT_TRUE(result.started);
        EXPECT_EQ(result.standardOutput, "ready\n");
        EXPECT_EQ(result.timedOut, c.end == End::timeLimit);
        EXPECT_EQ(result.cancelled, c.end == End::cancel);
        if (c.end == End::itself) {
            EXPECT_EQ(result.exitStatus, QProcess::NormalExit);
            EXPECT_EQ(result.exitCode, 3);
        } else {
            EXPECT_EQ(result.exitStatus, QProcess::CrashExit);
        }
        EXPECT_TRUE(ended(result.processId));
        EXPECT_TRUE(test::waitUntil([&] { return family.allEnded(); }, 3000)) << "no descendant is left";
    }

    ProcessRequest missing;
    missing.program = QStringLiteral("/nonexistent/agent");
    missing.supervised = true;
    const ProcessResult none = run(missing);
    EXPECT_FALSE(none.started);
    EXPECT_FALSE(none.errorString.isEmpty());
}

// Every process whose command line holds `marker`, this test's own aside.
QList<qint64> processesNaming(const QString& marker)
{
    QList<qint64> found;
    const QByteArray bytes = marker.toLocal8Bit();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == ::getpid() || ended(pid))
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(bytes))
            found.append(pid);
    }
    return found;
}

// An agent that starts, in a session of its own, a chain of processes where each one writes its
// id into `<folder>/generations`, starts the next and ends; once the chain runs it prints
// "ready", then exits 3 when `$2` is 0 or else becomes a sleep of `$2` seconds.
QString writeChainScript(const test::TempFolder& folder)
{
    return writeScript(folder, QStringLiteral("chain.sh"),
                 "#!/bin/sh\n"
                 "if [ \"$2\" = hop ]; then\n"
                 "  read -r me rest < /proc/self/stat\n"
                 "  echo $me >> \"$1/generations\"\n"
                 "  sh \"$0\" \"$1\" hop &\n"
                 "  exit 0\n"
                 "fi\n"
                 "setsid sh \"$0\" \"$1\" hop &\n"
                 "while [ \"$(wc -l < \"$1/generations\" 2>/dev/null || echo 0)\" -lt 20 ]; do sleep 0.01; done\n"
                 "echo ready\n"
                 ": > \"$1/ready\"\n"
                 "[ \"$2\" = 0 ] && exit 3\n"
                 "exec sleep \"$2\"\n");
}

// A descendant that forks and lets its parent exit, over and over, ends with the run however the
// run ends, in its own namespace and with the supervisor alone as reaper. Each case runs a few
// times: a hunt that only wins the race most of the time would show.
TEST(ProcessRunner, ASupervisedRunEndsAChainOfProcessesThatKeepLeavingTheirParent)
{
    enum class End { itself, timeLimit, cancel };
    const struct {
        const char* name;
        End end;
        const char* sleep;
    } cases[] = {
        {"ends by itself", End::itself, "0"},
        {"time limit", End::timeLimit, "60"},
        {"cancelled", End::cancel, "60"},
    };
    for (const bool reaperOnly : {false, true}) {
        for (const auto& c : cases) {
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(QStringLiteral("%1, %2, round %3")
                                 .arg(reaperOnly ? QStringLiteral("reaper only") : QStringLiteral("namespace"))
                                 .arg(QLatin1String(c.name))
                                 .arg(round)
                                 .toStdString());
                test::TempFolder folder;
                const QString script = writeChainScript(folder);
                ASSERT_FALSE(script.isEmpty());
                ProcessRequest request;
                request.program = script;
                request.arguments = QStringList{folder.path(), QLatin1String(c.sleep)};
                request.supervised = true;
                request.reaperOnly = reaperOnly;
                request.killGrace = 200ms;
                // The time limit leaves the chain room to grow on a busy machine; the cancel comes
                // once it has.
                if (c.end == End::timeLimit)
                    request.timeLimit = 2500ms;
                QTimer readyWatch;
                if (c.end == End::cancel) {
                    QObject::connect(&readyWatch, &QTimer::timeout, &readyWatch,
                                     [&readyWatch, token = request.cancellation, ready = folder.file(QStringLiteral("ready"))] {
                                         if (!QFile::exists(ready))
                                             return;
                                         readyWatch.stop();
                                         token.cancel();
                                     });
                    readyWatch.start(10);
                }
                const ProcessResult result = run(request);

                EXPECT_EQ(result.standardOutput, "ready\n");
                EXPECT_EQ(result.timedOut, c.end == End::timeLimit);
                EXPECT_EQ(result.cancelled, c.end == End::cancel);
                if (c.end == End::itself) {
                    EXPECT_EQ(result.exitCode, 3);
                }
                QFile generations(folder.file(QStringLiteral("generations")));
                ASSERT_TRUE(generations.open(QIODevice::ReadOnly));
                const QList<QByteArray> pids = generations.readAll().split('\n');
                EXPECT_GE(pids.size(), 20);
                // The chain hops so fast that its last generations may not have written yet: every
                // process that names the run's folder counts.
                EXPECT_TRUE(test::waitUntil([&] { return processesNaming(folder.path()).isEmpty(); }, 3000))
                    << "left running: " << processesNaming(folder.path()).size();
                for (const QByteArray& pid : pids)
                    EXPECT_TRUE(pid.isEmpty() || ended(pid.toLongLong())) << pid.toStdString();
                for (const qint64 pid : processesNaming(folder.path()))
                    ::kill(pid_t(pid), SIGKILL);
            }
        }
    }
}

// The parent is killed outright mid-run: the supervisor, the agent and everything the agent started
// end within a few seconds.
TEST(ProcessRunner, ASupervisedRunEndsWholeWithItsKilledParent)
{
    test::TempFolder folder;
    const QString script = writeAgentScript(folder);
    ASSERT_FALSE(script.isEmpty());
    QProcess parent;
    parent.start(quillmere::test::besideTest(PROCESS_PARENT), {QStringLiteral("--supervised"), script, folder.path(), QStringLiteral("60"),
                                                  QStringLiteral("plain")});
    AgentFamily family{folder.path(), {}};
    ASSERT_TRUE(test::waitUntil([&] { return family.read(); }, 10000));
    // The supervisor is the agent's parent.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(family.pids.first()));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const QByteArray line = stat.readAll();
    const qint64 supervisor = line.mid(line.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
    ASSERT_GT(supervisor, 0);
    EXPECT_NE(supervisor, parent.processId());
    EXPECT_FALSE(family.allEnded());

    ::kill(pid_t(parent.processId()), SIGKILL);
    ASSERT_TRUE(parent.waitForFinished(10000));
    EXPECT_TRUE(test::waitUntil([&] { return family.allEnded() && ended(supervisor); }, 5000)) << "no process of the run is left";
}
