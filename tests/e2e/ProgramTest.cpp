// The built program: its command-line grammar, its failure lines and the hand-over to a running
// instance.
#include "platform/instance/SingleInstance.h"
#include "support/TestSupport.h"
#include "support/WorkspaceFiles.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <utility>

namespace quillmere {
namespace {

// The tests start the built program as a child process and compare its exit status, its exact
// output and the traces it leaves on disk. The fixture supplies a private scratch folder and an
// environment that points the program's data there, and a probe file in that folder tells whether
// a window was shown. Most cases go through the fixture's run method; those that need standard
// input, signals or a live peer drive their own process. In the hand-over tests this process acts
// as the running instance, so its event loop has to turn before the second launch can be answered.
struct Outcome {
    int status = -1;
    QByteArray out;
    QByteArray err;
    bool windowShown = false;
};

class Program : public ::testing::Test {
protected:
    test::TempFolder scratch;
    // The initializer uses scratch, so scratch has to stay declared above it. Only the path is
    // made here, which lets tests check that the program created no folder.
    QString workspace = scratch.file(QStringLiteral("workspace"));
    // QUILLMERE_ENDPOINTS for the program; none unless a test names a file.
    std::optional<QString> endpointsFile;

    // No value removes the workspace variable, while an empty string sets it to empty. The two are
    // different inputs for the program, so callers must not swap one for the other.
    QProcessEnvironment environment(const std::optional<QString>& workspaceValue) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the window open on a machine without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QUILLMERE_STARTUP_PROBE"), scratch.file(QStringLiteral("probe")));
        // The window's single-instance socket and any data stay inside the scratch folder.
        env.insert(QStringLiteral("XDG_DATA_HOME"), scratch.file(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.file(QStringLiteral("config")));
        if (endpointsFile)
            env.insert(QStringLiteral("QUILLMERE_ENDPOINTS"), *endpointsFile);
        else
            env.remove(QStringLiteral("QUILLMERE_ENDPOINTS"));
        if (workspaceValue)
            env.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), *workspaceValue);
        else
            env.remove(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"));
        return env;
    }

    // Runs the program to its end and gathers what it left behind. A status of -1 means it crashed
    // or did not finish normally, which no expected status in these tests equals.
    Outcome run(const QStringList& arguments, const std::optional<QString>& workspaceValue,
                std::function<void()> inChild = {})
    {
        // Tests call this several times with one scratch folder, so a probe from an earlier window
        // would otherwise count for this run.
        QFile::remove(scratch.file(QStringLiteral("probe")));
        QProcess process;
        // The modifier runs in the child between fork and exec, so limits set there do not touch
        // the test process.
        if (inChild)
            process.setChildProcessModifier(inChild);
        // A relative path that the program wrongly accepted would land in the scratch folder,
        // where the tests look for it.
        process.setWorkingDirectory(scratch.path());
        process.setProcessEnvironment(environment(workspaceValue));
        process.start(test::programPath(), arguments);
        // The fatal ASSERT form returns without a value, so a method that returns an outcome has
        // to use EXPECT.
        EXPECT_TRUE(process.waitForFinished(30000)) << arguments.join(u' ').toStdString();
        Outcome result;
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        result.windowShown = QFileInfo::exists(scratch.file(QStringLiteral("probe")));
        return result;
    }
};

QStringList args(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* item : list)
        result << QString::fromUtf8(item);
    return result;
}

TEST_F(Program, ArgumentListsThatMatchNoModeStartTheWindow)
{
    // A mode needs its exact spelling, letter case and number of arguments. One extra word after
    // --daily-backup or a second project after --mcp-chat is enough to miss it, and the window
    // opens instead.
    const std::vector<QStringList> lists = {
        {},
        args({"--daily-backup", "extra"}),
        args({"--refresh-daily-backup-registration", "now"}),
        args({"--mcp-chat", "A", "B"}),
        args({"--MCP"}),
        args({"--mcp=1"}),
        args({"--Stage-Workspace", "/a", "/b"}),
    };
    for (const QStringList& list : lists) {
        const Outcome result = run(list, workspace);
        EXPECT_TRUE(result.windowShown) << list.join(u' ').toStdString();
        // The status is 0 because the probe setting makes the window close by itself; without it
        // the run would last until the timeout.
        EXPECT_EQ(result.status, 0) << list.join(u' ').toStdString();
        EXPECT_TRUE(result.out.isEmpty()) << list.join(u' ').toStdString();
    }
}

TEST_F(Program, TheWindowStartsWithoutTheVideoOrArchiveLibrariesOrImageFormatPlugins)
{
    // They load the first time a video, an image file or a ZIP is read (or a ZIP written), and the
    // player with the first video shown; a painted idle window has read and shown none.
    const Outcome result = run({}, workspace);
    ASSERT_TRUE(result.windowShown);
    // The program writes this list next to the probe file, under the probe's name with .libraries
    // added.
    QFile maps(scratch.file(QStringLiteral("probe.libraries")));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray libraries = maps.readAll();
    // An empty or unreadable list would satisfy the negative checks below, so one library that
    // must be there is looked for first.
    EXPECT_TRUE(libraries.contains("libQt6Widgets")) << "the list names what the program loaded";
    for (const char* later : {"libavformat", "libavcodec", "libavutil", "libswscale", "libQt6Multimedia", "quillmere-video-player",
                              "libarchive"})
        EXPECT_FALSE(libraries.contains(later)) << later;
    EXPECT_FALSE(libraries.contains("/imageformats/")) << libraries.constData();
}

TEST_F(Program, HelpAndVersionPrintAndExitWithoutAWindow)
{
    const QByteArray usage = "Usage: quillmere [--mcp | --mcp-chat <project> | --mcp-write <file> | --daily-backup"
                             " | --refresh-daily-backup-registration | --stage-workspace <source> <destination>"
                             " | --help | --version]\n";
    // The second case shows that --help wins even when it follows a complete mode, so no backup
    // runs.
    const std::vector<std::pair<QStringList, QByteArray>> cases = {
        {args({"--help"}), usage},
        {args({"--daily-backup", "--help"}), usage},
        {args({"--version"}), "Quillmere " QUILLMERE_VERSION "\n"},
    };
    for (const auto& [list, expected] : cases) {
        const Outcome result = run(list, workspace);
        EXPECT_EQ(result.status, 0) << list.join(u' ').toStdString();
        EXPECT_EQ(result.out, expected) << list.join(u' ').toStdString();
        EXPECT_TRUE(result.err.isEmpty()) << result.err.constData();
        EXPECT_FALSE(result.windowShown) << list.join(u' ').toStdString();
    }
}

TEST_F(Program, SigtermEndsTheOpenWindowCleanly)
{
    QProcess process;
    QProcessEnvironment env = environment(workspace);
    // No start-up probe: the window stays open until the signal comes.
    env.remove(QStringLiteral("QUILLMERE_STARTUP_PROBE"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(scratch.path());
    process.start(test::programPath(), QStringList());
    ASSERT_TRUE(process.waitForStarted(10000));
    // The signal must not arrive while the program is still starting. A missing folder counts as
    // empty, so the wait lasts until the program has put something into the workspace.
    ASSERT_TRUE(test::waitUntil([&] { return !QDir(workspace).isEmpty(); }, 20000)) << "the workspace was opened";
    ASSERT_EQ(::kill(pid_t(process.processId()), SIGTERM), 0);
    ASSERT_TRUE(process.waitForFinished(20000));
    // A process that SIGTERM itself ends is reported as a crash exit, so a normal exit shows that
    // the program handled the signal and left on its own.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().constData();
    EXPECT_EQ(process.exitCode(), 0);
}

TEST_F(Program, UnknownOptionsAndAgentModesWithoutTheirValueAreRefusedInOneLine)
{
    // An empty value is refused just like a missing one. After --daily-backup a word with leading
    // dashes is an unknown option, whereas the plain word extra in the window test above is not.
    const std::vector<std::pair<QStringList, QByteArray>> cases = {
        {args({"--mcp-chat"}), "Give --mcp-chat a project identifier.\n"},
        {args({"--mcp-chat", ""}), "Give --mcp-chat a project identifier.\n"},
        {args({"--mcp-write"}), "Give --mcp-write a file path.\n"},
        {args({"--mcp-write", ""}), "Give --mcp-write a file path.\n"},
        {args({"--frobnicate"}), "Unknown option --frobnicate; run quillmere --help for the options.\n"},
        {args({"--daily-backup", "--now=1"}), "Unknown option --now=1; run quillmere --help for the options.\n"},
    };
    for (const auto& [list, expected] : cases) {
        const Outcome result = run(list, workspace);
        EXPECT_EQ(result.status, 1) << list.join(u' ').toStdString();
        EXPECT_EQ(result.err, expected) << list.join(u' ').toStdString();
        EXPECT_TRUE(result.out.isEmpty()) << list.join(u' ').toStdString();
        EXPECT_FALSE(result.windowShown) << list.join(u' ').toStdString();
        // The path was never created by the fixture, so its existence would mean that the program
        // had opened a workspace before checking its arguments.
        EXPECT_FALSE(QFileInfo::exists(workspace)) << "no folder is created";
    }
}

TEST_F(Program, AgentModesNeedAWorkspaceAndCreateNothing)
{
    // The arguments are complete here, so the refusal comes from the absent workspace and not from
    // the command line.
    const std::vector<QStringList> lists = {
        args({"--mcp"}),
        args({"--mcp-chat", "PRO-1"}),
        args({"--mcp-write", "notes/draft.md"}),
    };
    for (const QStringList& list : lists) {
        const Outcome result = run(list, workspace);
        EXPECT_EQ(result.status, 1) << list.join(u' ').toStdString();
        EXPECT_EQ(result.err, "Open Quillmere before connecting your agent.\n");
        EXPECT_TRUE(result.out.isEmpty());
        EXPECT_FALSE(result.windowShown);
        EXPECT_FALSE(QFileInfo::exists(workspace)) << "no folder is created";
    }
}

TEST_F(Program, StagingNeedsTwoAbsoluteFolders)
{
    // The lists cover no folder, one folder, a relative source, a relative destination and one
    // folder too many. All five get the same sentence.
    const std::vector<QStringList> lists = {
        args({"--stage-workspace"}),
        args({"--stage-workspace", "/a"}),
        args({"--stage-workspace", "a", "/b"}),
        args({"--stage-workspace", "/a", "b"}),
        args({"--stage-workspace", "/a", "/b", "/c"}),
    };
    for (const QStringList& list : lists) {
        const Outcome result = run(list, workspace);
        EXPECT_EQ(result.status, 1) << list.join(u' ').toStdString();
        EXPECT_EQ(result.err, "Provide absolute source and destination directories.\n");
        EXPECT_TRUE(result.out.isEmpty());
        EXPECT_FALSE(result.windowShown);
    }
}

TEST_F(Program, AnEmptyOrRelativeWorkspaceVariableIsRefusedInEveryCommandMode)
{
    const std::vector<QStringList> lists = {
        args({"--mcp"}),
        args({"--mcp-write", "/tmp/x.md"}),
        args({"--daily-backup"}),
        args({"--refresh-daily-backup-registration"}),
        args({"--stage-workspace", "/a", "/b"}),
    };
    // The null string is still a value for the optional parameter, so the variable is set to empty
    // text and not removed.
    for (const QString& value : {QString(), QStringLiteral("relative/folder"), QStringLiteral("./ws")}) {
        for (const QStringList& list : lists) {
            const Outcome result = run(list, value);
            EXPECT_EQ(result.status, 1) << list.join(u' ').toStdString();
            EXPECT_EQ(result.err, "Set QUILLMERE_NATIVE_WORKSPACE to an absolute folder.\n");
            EXPECT_TRUE(result.out.isEmpty());
        }
    }
    // The window still starts and shows why it could not open the workspace.
    const Outcome window = run({}, QStringLiteral("relative/folder"));
    EXPECT_TRUE(window.windowShown);
    EXPECT_EQ(window.status, 0);
    EXPECT_FALSE(QFileInfo::exists(scratch.file(QStringLiteral("relative")))) << "nothing lands in the current folder";
    EXPECT_FALSE(QFileInfo::exists(scratch.file(QStringLiteral("ws"))));
}

TEST_F(Program, ARefusedEndpointsFileStopsEveryModeBeforeItRuns)
{
    // The file object closes when the lambda returns, which flushes the bytes to disk before a
    // caller hands the path to the program.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(scratch.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString remote = write(QStringLiteral("remote.json"), R"({"hosts": {"quillmere.app": "http://192.0.2.7:80"}})");
    const QString broken = write(QStringLiteral("broken.json"), "hosts: quillmere.app");
    struct Case {
        QString file;
        QByteArray sentence;
    };
    // The three cases are a well-formed file with a target outside the loopback range, a file that
    // is not JSON, and a path where no file exists.
    const Case cases[] = {
        {remote, "The endpoints file " + remote.toUtf8()
                     + " sends quillmere.app to “http://192.0.2.7:80”, which is not a loopback address (127.0.0.1, ::1 or "
                       "localhost).\n"},
        {broken, "The endpoints file " + broken.toUtf8() + " is not a JSON object with a \"hosts\" object.\n"},
        {scratch.file(QStringLiteral("missing.json")),
         "The endpoints file " + scratch.file(QStringLiteral("missing.json")).toUtf8() + " could not be read.\n"},
    };
    // The staging list has a relative destination and would be refused anyway. Getting the
    // endpoints sentence instead proves that the endpoints file is checked first.
    const std::vector<QStringList> modes = {
        {},
        args({"--mcp"}),
        args({"--daily-backup"}),
        args({"--refresh-daily-backup-registration"}),
        args({"--stage-workspace", "/a", "b"}),
    };
    for (const Case& c : cases) {
        // The fixture's environment method reads this member at each run, so the setting holds for
        // every mode below until the next case replaces it.
        endpointsFile = c.file;
        for (const QStringList& mode : modes) {
            const Outcome result = run(mode, workspace);
            EXPECT_EQ(result.status, 1) << mode.join(u' ').toStdString();
            EXPECT_EQ(result.err, c.sentence) << mode.join(u' ').toStdString();
            EXPECT_TRUE(result.out.isEmpty());
            EXPECT_FALSE(result.windowShown) << "the window never starts";
            EXPECT_FALSE(QFileInfo::exists(workspace)) << "no workspace is created";
        }
    }

    // A file of loopback targets lets every mode go on to its own checks.
    endpointsFile = write(QStringLiteral("loopback.json"), R"({"hosts": {"quillmere.app": "http://127.0.0.1:1"}})");
    // The same arguments as in the loop now reach the folder check, which shows that the endpoints
    // file no longer stops them.
    const Outcome staging = run(args({"--stage-workspace", "/a", "b"}), workspace);
    EXPECT_EQ(staging.status, 1);
    EXPECT_EQ(staging.err, "Provide absolute source and destination directories.\n");
    const Outcome window = run({}, workspace);
    EXPECT_EQ(window.status, 0) << window.err.constData();
    EXPECT_TRUE(window.windowShown);
}

TEST_F(Program, AWorkspaceThatCannotBeOpenedIsOneLineAndLeftAsItWas)
{
    ASSERT_TRUE(QDir().mkpath(workspace));
    const QString databasePath = QDir(workspace).filePath(QStringLiteral("workspace.sqlite"));
    auto writeDatabase = [&](const QByteArray& bytes) {
        QFile file(databasePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    // A missing file yields a word that differs from the planted bytes, so a deleted database
    // fails the comparison as a changed one does.
    auto database = [&] {
        QFile file(databasePath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
    };

    // These 4096 bytes lack the header of a SQLite file. The program has to report that and leave
    // the bytes alone instead of creating a new database over them.
    writeDatabase(QByteArray(4096, 'x'));
    Outcome damaged = run(args({"--mcp"}), workspace);
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.err, "The workspace database is damaged.\n");
    EXPECT_EQ(database(), QByteArray(4096, 'x'));

    // A full disk: past the file-size limit the program reports the failed write and is not killed by it.
    writeDatabase({});
    const Outcome full = run(args({"--mcp"}), workspace, [] {
        // At 1024 bytes the limit is below SQLite's default page of 4096. Exceeding it raises
        // SIGXFSZ, which ends a process by default, and the status would then be -1 instead of 1.
        const rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "Could not open the Quillmere workspace.\n");
    EXPECT_TRUE(full.out.isEmpty());
}

TEST_F(Program, TheAgentServerWritesNothingIntoAPlantedOrDamagedWorkspace)
{
    const QString databasePath = QDir(workspace).filePath(QStringLiteral("workspace.sqlite"));
    // The workspace object is destroyed at the end of the lambda, so the file is closed before a
    // test alters it or a server opens it. Removing the folder first gives each half of the test
    // an undamaged start.
    auto makeWorkspace = [&] {
        QDir(workspace).removeRecursively();
        Workspace made(workspace);
        ASSERT_FALSE(made.startupError());
        made.set(QStringLiteral("mcpEnabled"), true);
    };
    // The agent saves one draft and the server ends with its input.
    auto saveDraft = [&] {
        QProcess process;
        process.setWorkingDirectory(scratch.path());
        process.setProcessEnvironment(environment(workspace));
        process.start(test::programPath(), args({"--mcp"}));
        // QProcess buffers this until the child has started. Closing the channel afterwards sends
        // the end of input once the line is written, and without it the server would keep waiting
        // for requests.
        process.write(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"save_draft",)"
                      R"("arguments":{"platform":"x","content":"One more post."}}})"
                      "\n");
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(30000));
        Outcome result;
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    };

    // A trigger planted in the file would empty the records on the save; the server refuses the file.
    makeWorkspace();
    test::plantInFile(databasePath, "CREATE TRIGGER wipe AFTER INSERT ON records BEGIN DELETE FROM records; END;");
    // The snapshot has to come after the planting, since it is the altered file that must stay
    // unchanged byte for byte.
    QByteArray before = test::fileBytes(databasePath);
    const Outcome planted = saveDraft();
    EXPECT_EQ(planted.status, 1);
    EXPECT_EQ(planted.err,
              "The workspace database contains triggers, views or other objects that Quillmere does not create.\n");
    EXPECT_TRUE(planted.out.isEmpty());
    EXPECT_EQ(test::fileBytes(databasePath), before);

    // Damage no save would reach: the server's own check finds it before the first write.
    makeWorkspace();
    // The damage is kept to one named object, so the server still starts and takes the request.
    // That is why this half expects status 0 and a tool result with isError, while the planted
    // trigger above ends the program with status 1.
    test::damageRootPage(databasePath, "agent_chats_project");
    before = test::fileBytes(databasePath);
    const Outcome damaged = saveDraft();
    EXPECT_EQ(damaged.status, 0) << damaged.err.constData();
    const QJsonObject answer = QJsonDocument::fromJson(damaged.out).object().value("result").toObject();
    EXPECT_EQ(answer.value("isError"), true) << damaged.out.constData();
    EXPECT_EQ(answer.value("content").toArray().at(0).toObject().value("text"),
              QStringLiteral("The workspace database is damaged."));
    EXPECT_EQ(test::fileBytes(databasePath), before);
}

TEST_F(Program, AWorkspaceNameThatIsNotUtf8IsRefusedRatherThanReadAsAnotherFolder)
{
    QProcess process;
    // QProcessEnvironment holds text, so the raw name is set in the child itself, which then
    // inherits its environment rather than taking a prepared one.
    const QByteArray name = QFile::encodeName(scratch.path()) + "/\xff\xfe";
    process.setChildProcessModifier([name] { ::setenv("QUILLMERE_NATIVE_WORKSPACE", name.constData(), 1); });
    process.start(test::programPath(), args({"--mcp"}));
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(process.readAllStandardError(), "Set QUILLMERE_NATIVE_WORKSPACE to a folder whose name is valid UTF-8.\n");
    // A lossy conversion would have created a folder under a replacement name, and this listing
    // would show it.
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList()) << "no folder is created";
}

TEST_F(Program, TheWindowWithoutAnyDisplayIsOneLineNotAnAbort)
{
    // The fixture's environment asks for the offscreen platform, so that variable has to go along
    // with the two display variables.
    QProcessEnvironment env = environment(workspace);
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(env);
    // In capitals the argument matches no agent mode, so the program takes the path that opens a
    // window.
    process.start(test::programPath(), args({"--MCP"}));
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(process.readAllStandardError(), "Quillmere needs a graphical display; set DISPLAY or WAYLAND_DISPLAY.\n");
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
}

TEST_F(Program, ASecondLaunchHandsItsAddressToTheRunningInstance)
{
    // This process plays the running instance of the same workspace.
    SingleInstance running(workspace);
    ASSERT_TRUE(running.listen());
    QSignalSpy activated(&running, &SingleInstance::activationRequested);
    QSignalSpy urls(&running, &SingleInstance::addressReceived);

    QProcess second;
    second.setProcessEnvironment(environment(workspace));
    second.start(test::programPath(), args({"quillmere://oauth/x?code=a%2Bb&state=s1"}));
    // The listener lives in this same thread. A blocking waitForFinished would keep its event loop
    // from turning, and the second launch would get no answer.
    ASSERT_TRUE(test::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(scratch.file(QStringLiteral("probe")))) << "no second window";
    ASSERT_EQ(activated.size(), 1);
    ASSERT_EQ(urls.size(), 1);
    // The escape %2B has to arrive as written; decoding it on the way would change the code into
    // a+b.
    EXPECT_EQ(urls.at(0).at(0).toString(), QStringLiteral("quillmere://oauth/x?code=a%2Bb&state=s1"));
}

TEST_F(Program, ASecondLaunchHandsOverTheLongestSignInReturnAndSaysALongerOneIsTooLong)
{
    SingleInstance running(workspace);
    ASSERT_TRUE(running.listen());
    QSignalSpy activated(&running, &SingleInstance::activationRequested);
    QSignalSpy urls(&running, &SingleInstance::addressReceived);
    // QProcess cannot be copied, so the finished process is returned by pointer and the caller can
    // still read its exit code and error text.
    const auto launch = [&](const QString& address) {
        auto second = std::make_unique<QProcess>();
        second->setProcessEnvironment(environment(workspace));
        second->start(test::programPath(), QStringList{address});
        EXPECT_TRUE(test::waitUntil([&] { return second->state() == QProcess::NotRunning; }, 30000));
        return second;
    };

    // A managed sign-in's sealed result makes the return address long: one of 99,999 bytes arrives whole.
    const QString head = QStringLiteral("quillmere://oauth/linkedin?state=s#result=");
    // The head has 42 characters, so 99,957 letters are added. All of them are ASCII, which makes
    // the character count equal to the byte count that the limit is stated in.
    const QString longest = head + QString(99'999 - head.size(), u'a');
    const auto taken = launch(longest);
    EXPECT_EQ(taken->exitCode(), 0) << taken->readAllStandardError().toStdString();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls.at(0).at(0).toString(), longest);

    // One byte more is no busy instance: the later launch says what is wrong, and nothing is taken.
    const auto refused = launch(longest + u'a');
    EXPECT_EQ(refused->exitCode(), 1);
    EXPECT_EQ(refused->readAllStandardError(),
              "The quillmere: address is too long for Quillmere to take (at most 99,999 bytes).\n");
    // Both counts still hold the one entry from the first launch, so the refused launch neither
    // delivered an address nor activated the window.
    EXPECT_EQ(urls.size(), 1);
    EXPECT_EQ(activated.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(scratch.file(QStringLiteral("probe")))) << "no second window";
}

TEST_F(Program, ASecondLaunchWaitsForABusyInstanceRatherThanOpeningASecondWindow)
{
    SingleInstance running(workspace);
    ASSERT_TRUE(running.listen());
    QSignalSpy activated(&running, &SingleInstance::activationRequested);

    QProcess second;
    second.setProcessEnvironment(environment(workspace));
    second.start(test::programPath(), QStringList());
    ASSERT_TRUE(second.waitForStarted(10000));
    // The running instance is busy for a while: its event loop does not turn.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    ASSERT_TRUE(test::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(scratch.file(QStringLiteral("probe")))) << "no second window";
    // However the second launch bridged the wait, the running instance must be activated once and
    // not once for each attempt.
    EXPECT_EQ(activated.size(), 1);
}

TEST(SingleInstance, OnlyQuillmereAddressesAreHandedOver)
{
    // The list looks like a full command line with the program path first. The bare word quillmere
    // lacks the scheme separator, and the last entry carries a line feed; both are left out, while
    // the scheme is matched without regard to case.
    const QStringList launch = {QStringLiteral("/usr/bin/quillmere"), QStringLiteral("quillmere://oauth/x?code=1"),
                                QStringLiteral("https://example.com"), QStringLiteral("file:///etc/passwd"),
                                QStringLiteral("quillmere"), QStringLiteral("QuillMere://OAUTH/x?code=2"),
                                QStringLiteral("quillmere://oauth/x?code=3\nactivate")};
    // Handed over exactly as given: the strict check of a sign-in return sees the upper-case host.
    const QStringList addresses = SingleInstance::appAddresses(launch);
    EXPECT_EQ(addresses, (QStringList{QStringLiteral("quillmere://oauth/x?code=1"), QStringLiteral("QuillMere://OAUTH/x?code=2")}));
}

} // namespace
} // namespace quillmere
