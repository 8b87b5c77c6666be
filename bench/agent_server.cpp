// The agent server: a client that waits for each answer before its next request, as the official
// client does, spawns `quillmere --mcp`, sends initialize, then (with its answer in hand) the
// initialized notification and tools/list; the time to the tools/list answer beside the time to
// the initialize answer, at 0, 10,000 and 50,000 records; a whole session of initialize and
// tools/list whose input then ends, from the spawn until the process has exited, with its peak
// resident memory, beside the same program asked for --version, and a session whose one call is
// list_drafts; and list_drafts and get_draft through the dispatcher on a workspace
// of 10,000 records, beside a raw SQLite SELECT of the same rows.

#include "BenchReport.h"
#include "BenchWorkspaces.h"
#include "agents/AgentServer.h"
#include "base/Json.h"
#include "workspace/Workspace.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <optional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

using namespace quillmere;

namespace {

constexpr int workspaceSize = 10000;

// A private copy of a generated workspace with agent access on.
QString agentWorkspace(int records)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> folders;
    auto& folder = folders[records];
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>();
        const QString path = records > 0 ? bench::copyOfWorkspace(records, folder->filePath(QStringLiteral("w")))
                                         : folder->filePath(QStringLiteral("w"));
        Workspace workspace(path);
        workspace.set(QStringLiteral("mcpEnabled"), true);
    }
    return folder->filePath(QStringLiteral("w"));
}

QByteArray request(int id, const QString& method, const QJsonObject& params = {})
{
    return json::write(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
                                   {QStringLiteral("method"), method}, {QStringLiteral("params"), params}})
        + '\n';
}

// Reads from the process until `lines` whole answers have arrived; false when it stops first.
bool awaitAnswers(QProcess& process, QByteArray& out, qsizetype lines)
{
    while (out.count('\n') < lines && process.waitForReadyRead(20000))
        out += process.readAllStandardOutput();
    return out.count('\n') >= lines;
}

// Spawn and initialize (the reference), then tools/list once the initialize answer is in.
void handshake(benchmark::State& state)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), agentWorkspace(int(state.range(0))));
    const QByteArray initialized = json::write(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                                           {QStringLiteral("method"), QStringLiteral("notifications/initialized")}})
        + '\n';
    std::vector<double> toInitialize, toToolsList;
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(env);
        QByteArray out;
        const qint64 start = bench::monotonicNanoseconds();
        process.start(QStringLiteral(QUILLMERE_BINARY), {QStringLiteral("--mcp")});
        process.write(request(1, QStringLiteral("initialize")));
        const bool answered = awaitAnswers(process, out, 1);
        const qint64 initializeAnswered = bench::monotonicNanoseconds();
        process.write(initialized + request(2, QStringLiteral("tools/list")));
        const bool listed = answered && awaitAnswers(process, out, 2);
        const qint64 listAnswered = bench::monotonicNanoseconds();
        if (!listed)
            state.SkipWithError("no tools/list answer");
        state.SetIterationTime(double(listAnswered - start) / 1e9);
        toInitialize.push_back(double(initializeAnswered - start) / 1e6);
        toToolsList.push_back(double(listAnswered - start) / 1e6);
        process.closeWriteChannel();
        process.waitForFinished();
    }
    bench::Figure figure;
    figure.value = bench::median(toToolsList);
    figure.reference = "spawn and initialize answered";
    figure.referenceValue = bench::median(toInitialize);
    figure.targetRatio = 2.0;
    figure.details = {{"tools_list_ms", bench::median(toToolsList) - bench::median(toInitialize)}};
    bench::report(state, figure);
}
BENCHMARK(handshake)->Arg(0)->Arg(workspaceSize)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// One run of the built program with `arguments`, its standard input read from `input` and its
// output discarded: the time from the spawn until it has exited, and its peak resident memory.
struct ChildRun {
    bool exited = false;
    int status = -1;
    double ms = 0;
    double peakMiB = 0;
};

ChildRun runChild(const QStringList& arguments, const QString& input, const QProcessEnvironment& env)
{
    QList<QByteArray> argumentBytes{QByteArray(QUILLMERE_BINARY)};
    for (const QString& argument : arguments)
        argumentBytes << argument.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    QList<QByteArray> environmentBytes;
    for (const QString& entry : env.toStringList())
        environmentBytes << entry.toLocal8Bit();
    std::vector<char*> envp;
    for (QByteArray& entry : environmentBytes)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, QFile::encodeName(input).constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    pid_t pid = 0;
    const qint64 start = bench::monotonicNanoseconds();
    const int spawned = posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    // The child's own high-water mark, read while it runs: the rusage of a child spawned from this
    // process would count this process's memory from before the exec too.
    const QString statusPath = QStringLiteral("/proc/%1/status").arg(pid);
    qint64 peakKiB = 0;
    int status = 0;
    while (true) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            break;
        if (ended < 0)
            return run;
        QFile procStatus(statusPath);
        if (procStatus.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : procStatus.readAll().split('\n')) {
                if (line.startsWith("VmHWM:"))
                    peakKiB = std::max(peakKiB, line.mid(6).trimmed().split(' ').value(0).toLongLong());
            }
        }
        ::usleep(500);
    }
    run.ms = double(bench::monotonicNanoseconds() - start) / 1e6;
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    run.peakMiB = double(peakKiB) / 1024.0;
    return run;
}

// A whole session of `messages` whose input then ends, against the same program asked for
// --version: the time from the spawn until it has exited and its peak memory, each beside the
// reference's; with `peakTarget`, the memory is held to that many MiB rather than to twice the
// reference.
void runSession(benchmark::State& state, const QByteArray& messages, std::optional<double> peakTarget = std::nullopt)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), agentWorkspace(int(state.range(0))));
    QTemporaryDir scratch;
    const QString input = scratch.filePath(QStringLiteral("session.jsonl"));
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("could not write the session");
        file.write(request(1, QStringLiteral("initialize"))
                   + json::write(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                             {QStringLiteral("method"), QStringLiteral("notifications/initialized")}})
                   + '\n' + messages);
    }
    const QString empty = scratch.filePath(QStringLiteral("empty"));
    QFile(empty).open(QIODevice::WriteOnly);
    std::vector<double> time, memory, versionTime, versionMemory;
    for (auto _ : state) {
        const ChildRun session = runChild({QStringLiteral("--mcp")}, input, env);
        const ChildRun version = runChild({QStringLiteral("--version")}, empty, env);
        if (!session.exited || session.status != 0 || !version.exited) {
            state.SkipWithError("the session did not end by itself with status 0");
            break;
        }
        state.SetIterationTime(session.ms / 1e3);
        time.push_back(session.ms);
        memory.push_back(session.peakMiB);
        versionTime.push_back(version.ms);
        versionMemory.push_back(version.peakMiB);
    }
    bench::Figure elapsed = bench::beside("time", bench::median(time), "quillmere --version", bench::median(versionTime));
    elapsed.targetRatio = 3.0;
    bench::Figure peak = bench::beside("memory", bench::median(memory), "quillmere --version", bench::median(versionMemory));
    peak.unit = "MiB";
    if (peakTarget)
        peak.targetValue = *peakTarget;
    else
        peak.targetRatio = 2.0;
    bench::report(state, {elapsed, peak});
}

// initialize, the initialized notification and tools/list: nothing in the session needs the
// workspace's records.
void sessionWithoutCalls(benchmark::State& state) { runSession(state, request(2, QStringLiteral("tools/list"))); }
BENCHMARK(sessionWithoutCalls)->Arg(0)->Arg(workspaceSize)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// An agent's first call of a session, list_drafts: it needs only the latest drafts, so the
// session is held to 40 MiB.
void sessionListingDrafts(benchmark::State& state)
{
    runSession(state,
               request(2, QStringLiteral("tools/call"),
                       {{QStringLiteral("name"), QStringLiteral("list_drafts")}, {QStringLiteral("arguments"), QJsonObject()}}),
               40.0);
}
BENCHMARK(sessionListingDrafts)->Arg(workspaceSize)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void spawnTrue(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral("/bin/true"), {});
        process.waitForFinished();
    }
}
BENCHMARK(spawnTrue)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Served {
    Workspace workspace;
    agents::AgentServer server;
    explicit Served(const QString& path)
        : workspace(path)
        , server(workspace, {})
    {
    }
};

QJsonObject callMessage(const QString& name, const QJsonObject& arguments)
{
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), 1},
            {QStringLiteral("method"), QStringLiteral("tools/call")},
            {QStringLiteral("params"), QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}}}};
}

void runCall(benchmark::State& state, const QString& name, const QJsonObject& arguments)
{
    Served served(agentWorkspace(workspaceSize));
    const QJsonObject message = callMessage(name, arguments);
    for (auto _ : state) {
        const std::optional<QJsonObject> answer = QCoro::waitFor(served.server.handle(message));
        if (!answer || answer->value(QStringLiteral("result")).toObject().value(QStringLiteral("isError")).toBool())
            state.SkipWithError("the tool failed");
        benchmark::DoNotOptimize(answer);
    }
}

// The oldest draft: the dispatcher's look-up walks every live record to reach it.
QString oldestDraftID()
{
    Workspace workspace(agentWorkspace(workspaceSize));
    QString id;
    for (const WorkspaceRecord& record : workspace.records()) {
        if (record.kind == QLatin1String("draft"))
            id = record.id();
    }
    return id;
}

void listDrafts(benchmark::State& state) { runCall(state, QStringLiteral("list_drafts"), {}); }
BENCHMARK(listDrafts)->Unit(benchmark::kMillisecond);

void getDraft(benchmark::State& state)
{
    runCall(state, QStringLiteral("get_draft"), {{QStringLiteral("draft_id"), oldestDraftID()}});
}
BENCHMARK(getDraft)->Unit(benchmark::kMillisecond);

struct Connection {
    sqlite3* handle = nullptr;
    Connection()
    {
        sqlite3_open_v2(QDir(agentWorkspace(workspaceSize)).filePath(QStringLiteral("workspace.sqlite")).toUtf8().constData(),
                        &handle, SQLITE_OPEN_READONLY, nullptr);
    }
    ~Connection() { sqlite3_close(handle); }
};

void rawSelect(benchmark::State& state, const char* sql, const QByteArray& bound)
{
    Connection connection;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(connection.handle, sql, -1, &statement, nullptr);
    for (auto _ : state) {
        if (!bound.isEmpty())
            sqlite3_bind_text(statement, 1, bound.constData(), int(bound.size()), SQLITE_STATIC);
        qsizetype bytes = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            bytes += sqlite3_column_bytes(statement, 0);
        sqlite3_reset(statement);
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_finalize(statement);
}

void rawListDrafts(benchmark::State& state)
{
    rawSelect(state, "SELECT payload FROM records WHERE kind = 'draft' ORDER BY rowid DESC LIMIT 20", {});
}
BENCHMARK(rawListDrafts)->Unit(benchmark::kMillisecond);

void rawGetDraft(benchmark::State& state)
{
    static const QByteArray id = oldestDraftID().toUtf8();
    rawSelect(state, "SELECT payload FROM records WHERE id = ?", id);
}
BENCHMARK(rawGetDraft)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::runCoreBenchmarks(argc, argv); }
