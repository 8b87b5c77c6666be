// Time from process start to the first shown window, and resident memory at that moment, for an
// empty workspace and for one with 10,000 records. The program reports both when the environment
// names a start-up probe file (QUILLMERE_STARTUP_PROBE), then quits.
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

qint64 monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A workspace folder with `records` drafts of about 1 KB each (none for a fresh, seeded one).
QString makeWorkspace(const QString& folder, int records)
{
    quillmere::Workspace workspace(folder);
    if (workspace.startupError())
        qFatal("%s", qPrintable(*workspace.startupError()));
    const QString body = QString(QStringLiteral("A sentence of a long draft about the studio. ")).repeated(22);
    workspace.withChanges([&] {
        for (int i = 0; i < records; ++i) {
            auto draft = quillmere::WorkspaceRecord::newRecord(QStringLiteral("draft"), workspace.projectID());
            draft.setText(QStringLiteral("title"), QStringLiteral("Draft %1").arg(i));
            draft.setText(QStringLiteral("content"), body);
            workspace.database()->writeRecord(draft);
        }
    });
    return folder;
}

struct Startup {
    double seconds = 0;
    double residentMB = 0;
};

Startup launch(const QString& workspace, const QString& probe)
{
    QFile::remove(probe);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("QUILLMERE_NATIVE_WORKSPACE=", 0) != 0 && entry.rfind("QUILLMERE_STARTUP_PROBE=", 0) != 0
            && entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("QUILLMERE_NATIVE_WORKSPACE=" + workspace.toStdString());
    env.push_back("QUILLMERE_STARTUP_PROBE=" + probe.toStdString());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = QUILLMERE_BINARY;
    char* argv[] = {program.data(), nullptr};

    const qint64 start = monotonicNanoseconds();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        qFatal("could not start the program");
    int status = 0;
    waitpid(pid, &status, 0);
    QFile file(probe);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the program showed no window");
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    Startup result;
    result.seconds = double(fields.value(0).toLongLong() - start) / 1e9;
    result.residentMB = fields.value(1).toDouble() / 1024.0;
    return result;
}

void runStartup(benchmark::State& state, int records)
{
    QTemporaryDir scratch;
    const QString workspace = scratch.filePath(QStringLiteral("ws"));
    if (records > 0)
        makeWorkspace(workspace, records);
    const QString probe = scratch.filePath(QStringLiteral("probe"));
    launch(workspace, probe); // first launch seeds an empty workspace and warms the caches
    double resident = 0;
    for (auto _ : state) {
        const Startup startup = launch(workspace, probe);
        state.SetIterationTime(startup.seconds);
        resident = std::max(resident, startup.residentMB);
    }
    state.counters["resident_MB"] = resident;
}

void BM_StartupEmptyWorkspace(benchmark::State& state) { runStartup(state, 0); }
void BM_StartupTenThousandRecords(benchmark::State& state) { runStartup(state, 10000); }

} // namespace

BENCHMARK(BM_StartupEmptyWorkspace)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartupTenThousandRecords)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
