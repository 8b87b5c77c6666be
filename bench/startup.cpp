// Start-up as the writer sees it: from exec of a fresh process to the window's first paint with
// the event loop idle after it, and the resident memory then, for an empty workspace and for
// generated ones of 10,000, 50,000 and 100,000 records; and, since a workspace opens in the
// background while the window first shows, the time and memory once its drafts are listed and
// painted too. At 100,000 records the first paint and the listed memory are also set against the
// 50,000 figures of the same run, since what a larger workspace adds is what the design is to
// keep small. Each launch of the program alternates with launches of two references of the
// program's own window size, measured the same way (bench_bare_window): an empty QMainWindow, and
// a bare window showing a QListView of the 50 titles a screen of drafts holds, against which a
// large workspace's first paint is set. The shared machine's noise so reaches all three; the
// figures are the medians, the ratio of the medians, and the memory.
#include "BenchReport.h"
#include "BenchWorkspaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

extern char** environ;

using namespace quillmere::bench;

namespace {

struct Startup {
    double seconds = 0;
    double residentMB = 0;
    // Once the window's content is in; the first paint's figures when it came with it.
    double listedSeconds = 0;
    double listedResidentMB = 0;
    QByteArray windowSize; // WIDTHxHEIGHT at the first paint
};

// Runs `program` with the probe and a private workspace, data and configuration folder.
// `titles`, for the reference window, is the number of titles its list shows (none: no list).
Startup launch(const std::string& program, const QString& scratch, const QString& workspace,
               const QByteArray& windowSize = {}, int titles = 0)
{
    const QString probe = QDir(scratch).filePath(QStringLiteral("probe"));
    QFile::remove(probe);
    const char* replaced[] = {"QUILLMERE_NATIVE_WORKSPACE=", "QUILLMERE_STARTUP_PROBE=", "QT_QPA_PLATFORM=",
                              "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "QUILLMERE_BENCH_WINDOW_SIZE=",
                              "QUILLMERE_BENCH_LIST_TITLES="};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (std::none_of(std::begin(replaced), std::end(replaced), [&](const char* name) { return entry.rfind(name, 0) == 0; }))
            env.push_back(entry);
    }
    env.push_back("QUILLMERE_NATIVE_WORKSPACE=" + workspace.toStdString());
    env.push_back("QUILLMERE_STARTUP_PROBE=" + probe.toStdString());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_DATA_HOME=" + QDir(scratch).filePath(QStringLiteral("data")).toStdString());
    env.push_back("XDG_CONFIG_HOME=" + QDir(scratch).filePath(QStringLiteral("config")).toStdString());
    if (!windowSize.isEmpty())
        env.push_back("QUILLMERE_BENCH_WINDOW_SIZE=" + windowSize.toStdString());
    if (titles > 0)
        env.push_back("QUILLMERE_BENCH_LIST_TITLES=" + std::to_string(titles));
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};

    const qint64 start = monotonicNanoseconds();
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        qFatal("could not start %s", path.c_str());
    int status = 0;
    waitpid(pid, &status, 0);
    QFile file(probe);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("%s painted no window", path.c_str());
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    const QList<QByteArray> fields = lines.value(0).split(' ');
    const QList<QByteArray> listed = lines.value(lines.size() - 1).split(' ');
    Startup result;
    result.seconds = double(fields.value(0).toLongLong() - start) / 1e9;
    result.residentMB = fields.value(1).toDouble() / 1024.0;
    result.windowSize = fields.value(2);
    result.listedSeconds = double(listed.value(0).toLongLong() - start) / 1e9;
    result.listedResidentMB = listed.value(1).toDouble() / 1024.0;
    return result;
}

struct Medians {
    double firstPaint = 0;
    double listedMemory = 0;
};
// The titles of the list the reference shows for a large workspace: a screen of drafts.
constexpr int listedTitles = 50;

// The 50,000-record medians of this run, for the 100,000-record comparison.
std::optional<Medians> fiftyThousand;

Medians runStartup(benchmark::State& state, int records)
{
    QTemporaryDir scratch;
    const QString workspace = scratch.filePath(QStringLiteral("ws"));
    if (records > 0)
        copyOfWorkspace(records, workspace);
    // The first launches seed an empty workspace, bring a generated one up to date, warm the page
    // cache for the programs and tell the references the program's window size.
    const QByteArray size = launch(QUILLMERE_BINARY, scratch.path(), workspace).windowSize;
    launch(BARE_WINDOW_BINARY, scratch.path(), workspace, size);
    // A large workspace's first paint is set against a window listing a screen of titles too.
    const bool large = records >= 50000;
    if (large)
        launch(BARE_WINDOW_BINARY, scratch.path(), workspace, size, listedTitles);
    std::vector<double> app, bare, bareList, appMemory, bareMemory, listed, listedMemory;
    for (auto _ : state) {
        const Startup reference = launch(BARE_WINDOW_BINARY, scratch.path(), workspace, size);
        if (large)
            bareList.push_back(launch(BARE_WINDOW_BINARY, scratch.path(), workspace, size, listedTitles).seconds * 1e3);
        const Startup startup = launch(QUILLMERE_BINARY, scratch.path(), workspace);
        state.SetIterationTime(startup.seconds);
        app.push_back(startup.seconds * 1e3);
        bare.push_back(reference.seconds * 1e3);
        appMemory.push_back(startup.residentMB);
        listed.push_back(startup.listedSeconds * 1e3);
        listedMemory.push_back(startup.listedResidentMB);
        bareMemory.push_back(reference.residentMB);
    }
    const std::string reference = "an empty QMainWindow of " + size.toStdString();
    const std::string listReference =
        "a bare window of " + size.toStdString() + " showing a QListView of " + std::to_string(listedTitles) + " titles";
    Figure time;
    time.value = median(app);
    // At 50,000 records and more the list is to be painted within 3× a bare window showing a
    // screen of titles; below, the window within 5× an empty one.
    time.reference = large ? listReference : reference;
    time.referenceValue = large ? median(bareList) : median(bare);
    time.targetRatio = large ? 3.0 : 5.0;
    if (large)
        time.targetValue = 300.0;
    Figure memory;
    memory.name = "memory";
    memory.unit = "MB";
    memory.value = median(appMemory);
    memory.reference = reference;
    memory.referenceValue = median(bareMemory);
    memory.targetValue = large ? 160.0 : 80.0;
    Figure listedTime = beside("listed", median(listed), reference, median(bare));
    Figure listedMB = beside("listed memory", median(listedMemory), reference, median(bareMemory));
    listedMB.unit = "MB";
    // Once listed, a large workspace is to cost what its screen shows, not what it stores.
    listedMB.targetValue = records > 50000 ? 120.0 : large ? 100.0 : memory.targetValue;
    std::vector<Figure> figures{time, memory, listedTime, listedMB};
    if (large)
        figures.push_back(beside("time against an empty window", time.value, reference, median(bare)));
    if (records > 50000 && fiftyThousand) {
        Figure paint = beside("first paint against 50k", time.value, "the first paint at 50,000 records", fiftyThousand->firstPaint);
        paint.targetRatio = 1.3;
        Figure growth = beside("listed memory growth from 50k", listedMB.value - fiftyThousand->listedMemory,
                               "the listed memory at 50,000 records", fiftyThousand->listedMemory);
        growth.unit = "MB";
        growth.targetValue = 20.0;
        figures.push_back(paint);
        figures.push_back(growth);
    }
    report(state, figures);
    return Medians{time.value, listedMB.value};
}

void BM_StartupEmptyWorkspace(benchmark::State& state) { runStartup(state, 0); }
void BM_StartupTenThousandRecords(benchmark::State& state) { runStartup(state, 10000); }
void BM_StartupFiftyThousandRecords(benchmark::State& state) { fiftyThousand = runStartup(state, 50000); }
void BM_StartupHundredThousandRecords(benchmark::State& state) { runStartup(state, 100000); }

} // namespace

BENCHMARK(BM_StartupEmptyWorkspace)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartupTenThousandRecords)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartupFiftyThousandRecords)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_StartupHundredThousandRecords)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("targets", "at most 5x the empty window and 80 MB; at 50,000 records 300 ms and 3x a bare window listing 50 titles, 160 MB and 100 MB once listed; at 100,000 records 1.3x the 50,000 first paint and 20 MB more once listed");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
