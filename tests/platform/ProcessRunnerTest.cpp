#include "platform/process/ProcessRunner.h"

#include "support/TestSupport.h"
#include "support/fakes/FakeProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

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

// Gone, or a zombie waiting for whoever adopted it: either way no longer running.
bool ended(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}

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
    parent.start(QStringLiteral(PROCESS_PARENT), {pidFile});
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
