// The agent server: from spawning `quillmere --mcp` to the answer of tools/list (after initialize),
// beside spawning /bin/true; and list_drafts and get_draft through the dispatcher on a workspace
// of 10,000 records, beside a raw SQLite SELECT of the same rows.

#include "BenchWorkspaces.h"
#include "agents/AgentServer.h"
#include "base/Json.h"
#include "workspace/Workspace.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <map>
#include <memory>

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

// Spawn, initialize, tools/list: the time until the tools/list answer has arrived whole.
void spawnToToolsList(benchmark::State& state)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), agentWorkspace(int(state.range(0))));
    const QByteArray input = request(1, QStringLiteral("initialize")) + request(2, QStringLiteral("tools/list"));
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QUILLMERE_BINARY), {QStringLiteral("--mcp")});
        process.write(input);
        QByteArray out;
        while (out.count('\n') < 2 && process.waitForReadyRead(10000))
            out += process.readAllStandardOutput();
        if (out.count('\n') < 2)
            state.SkipWithError("no tools/list answer");
        state.PauseTiming();
        process.closeWriteChannel();
        process.waitForFinished();
        state.ResumeTiming();
    }
}
BENCHMARK(spawnToToolsList)->Arg(0)->Arg(workspaceSize)->Unit(benchmark::kMillisecond)->UseRealTime();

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

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
