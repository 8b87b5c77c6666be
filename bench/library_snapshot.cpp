// The phone's library snapshot on a generated workspace of 10,000 records (drafts, ideas and
// sources) left on disk, as the window leaves it until a list is needed: each snapshot made on a
// workspace opened afresh, then once more on the same one. Beside it, SQLite's own read of the same
// rows: the summaries of the drafts and ideas, and the payloads of the records the snapshot lists,
// each read by its row. And, for the cost the summaries spare, the snapshot made on a workspace
// opened afresh whose lists are read first, as the snapshot read them before it had the summaries.
#include "BenchReport.h"
#include "BenchWorkspaces.h"

#include "app/CompanionLibraryWiring.h"
#include "companion/LibrarySnapshot.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

using namespace quillmere;
using namespace quillmere::bench;

namespace {

constexpr int recordCount = 10000;
constexpr int rounds = 15;

// The rows a snapshot lists, and the summaries it chooses them from, read with plain statements.
double rawRead(const QString& folder, const QStringList& ids)
{
    sqlite3* handle = nullptr;
    sqlite3_open_v2(QDir(folder).filePath(QStringLiteral("workspace.sqlite")).toUtf8().constData(), &handle,
                    SQLITE_OPEN_READONLY, nullptr);
    const qint64 start = monotonicNanoseconds();
    qint64 bytes = 0;
    sqlite3_stmt* summaries = nullptr;
    sqlite3_prepare_v2(handle,
                       "SELECT row, id, kind, project_id, trashed, state, updated FROM record_summaries\n"
                       "WHERE kind IN ('draft', 'idea', 'newsletter', 'script', 'article')",
                       -1, &summaries, nullptr);
    while (sqlite3_step(summaries) == SQLITE_ROW)
        bytes += sqlite3_column_bytes(summaries, 1);
    sqlite3_finalize(summaries);
    sqlite3_stmt* payload = nullptr;
    sqlite3_prepare_v2(handle, "SELECT kind, payload FROM records WHERE id = ?", -1, &payload, nullptr);
    for (const QString& id : ids) {
        const QByteArray utf8 = id.toUtf8();
        sqlite3_bind_text(payload, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(payload) == SQLITE_ROW)
            bytes += sqlite3_column_bytes(payload, 1);
        sqlite3_reset(payload);
    }
    sqlite3_finalize(payload);
    benchmark::DoNotOptimize(bytes);
    const double milliseconds = double(monotonicNanoseconds() - start) / 1e6;
    sqlite3_close_v2(handle);
    return milliseconds;
}

void librarySnapshot(benchmark::State& state)
{
    QTemporaryDir scratch;
    const QString folder = copyOfWorkspace(recordCount, scratch.filePath(QStringLiteral("ws")));
    const QUuid workspaceID = QUuid::createUuid();
    const companion::LibraryServices services = companionLibraryServices([] { return false; });
    std::vector<double> first, again, listsFirst, reference;
    qsizetype items = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            Workspace workspace(folder, nullptr, Workspace::Opening::onDemand);
            if (workspace.startupError())
                qFatal("%s", qPrintable(*workspace.startupError()));
            CompanionLibrary library;
            first.push_back(timedMilliseconds([&] { library = companion::makeCompanionLibrary(workspace, workspaceID, services); }));
            again.push_back(timedMilliseconds([&] { library = companion::makeCompanionLibrary(workspace, workspaceID, services); }));
            QStringList ids;
            for (const CompanionLibrary::Item& item : library.items)
                ids.append(item.id);
            items = ids.size();
            reference.push_back(rawRead(folder, ids));
            Workspace read(folder, nullptr, Workspace::Opening::onDemand);
            listsFirst.push_back(timedMilliseconds([&] {
                benchmark::DoNotOptimize(read.records().size());
                library = companion::makeCompanionLibrary(read, workspaceID, services);
            }));
        }
        state.SetIterationTime(median(first) / 1000);
    }
    Figure firstFigure = beside("first", median(first), "SQLite reading the summaries and the listed rows", median(reference));
    firstFigure.details = {{"items", double(items)}};
    Figure againFigure = beside("again", median(again), "SQLite reading the summaries and the listed rows", median(reference));
    Figure listsFigure = beside("lists_read_first", median(listsFirst), "SQLite reading the summaries and the listed rows",
                                median(reference));
    report(state, {firstFigure, againFigure, listsFigure});
}

} // namespace

BENCHMARK(librarySnapshot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) { return runCoreBenchmarks(argc, argv); }
