// The workspace store on generated workspaces of 10,000 and 50,000 records (drafts of about 1 KB):
// opening with the first reload, reload() with nothing new, the full reload after another
// connection's commit, saving one draft, saving one new draft, and the idle external-write check,
// each beside a raw SQLite statement doing the least work the same step needs. The paired benches
// (openBesideRawRead, saveNewDraftBesideRawInsert, saveOneDraftBesideRawUpdate) time both in one
// loop and give the medians and their ratio as counters.

#include "BenchReport.h"
#include "BenchWorkspaces.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

using namespace quillmere;

namespace {

// Builds one workspace per size and keeps it for every benchmark of the run.
QString generatedWorkspace(int recordCount)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> folders;
    auto& folder = folders[recordCount];
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>();
        Workspace workspace(folder->path());
        if (workspace.startupError())
            qFatal("could not open the generated workspace");
        WorkspaceDatabase& database = *workspace.database();
        database.execute("BEGIN IMMEDIATE");
        QStringList projects;
        for (int p = 0; p < 20; ++p) {
            WorkspaceRecord project = WorkspaceRecord::newRecord(QStringLiteral("project"), QString(), QDateTime::currentDateTimeUtc());
            project.setText(QStringLiteral("name"), QStringLiteral("Project %1").arg(p));
            projects.append(database.put(project).id());
        }
        for (int i = 0; i < recordCount - 20; ++i) {
            const QString projectID = projects[i % projects.size()];
            const WorkspaceRecord record = bench::benchRecord(i, projectID);
            database.put(record);
        }
        database.execute("COMMIT");
    }
    return folder->path();
}

int sizeOf(const benchmark::State& state) { return int(state.range(0)); }

void openAndFirstReload(benchmark::State& state)
{
    const QString path = generatedWorkspace(sizeOf(state));
    for (auto _ : state) {
        Workspace workspace(path);
        if (workspace.startupError() || workspace.records().size() < sizeOf(state))
            state.SkipWithError("the workspace did not open");
        benchmark::DoNotOptimize(workspace.records().size());
    }
}
BENCHMARK(openAndFirstReload)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void reload(benchmark::State& state)
{
    Workspace workspace(generatedWorkspace(sizeOf(state)));
    for (auto _ : state)
        workspace.reload();
}
BENCHMARK(reload)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A full reload: another connection's commit makes refreshAfterExternalWrite read everything.
void reloadAfterExternalWrite(benchmark::State& state)
{
    const QString path = generatedWorkspace(sizeOf(state));
    Workspace workspace(path);
    sqlite3* other = nullptr;
    sqlite3_open_v2(QDir(path).filePath(QStringLiteral("workspace.sqlite")).toUtf8().constData(), &other,
                    SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(other, 5000);
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_exec(other, "INSERT INTO settings (key, value) VALUES ('benchTick', '1') "
                            "ON CONFLICT(key) DO UPDATE SET value = value + 1",
                     nullptr, nullptr, nullptr);
        state.ResumeTiming();
        workspace.refreshAfterExternalWrite();
    }
    sqlite3_close_v2(other);
}
BENCHMARK(reloadAfterExternalWrite)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The newest draft, with its project selected as the window selects it before editing.
WorkspaceRecord firstDraft(Workspace& workspace)
{
    WorkspaceRecord draft;
    for (const WorkspaceRecord& record : workspace.records())
        if (record.kind == QLatin1String("draft")) {
            draft = record;
            break;
        }
    workspace.selectProject(draft.projectID());
    return draft;
}

// One save through the model object, as the window makes it; the counter says how often the
// window would have been told to rebuild its lists for one save.
void saveOneDraft(benchmark::State& state)
{
    Workspace workspace(generatedWorkspace(sizeOf(state)));
    WorkspaceRecord draft = firstDraft(workspace);
    int rebuilds = 0;
    QObject::connect(&workspace, &Workspace::recordsChanged, [&] { ++rebuilds; });
    int edit = 0;
    for (auto _ : state) {
        draft.setText(QStringLiteral("content"), bench::paragraph(++edit));
        draft = workspace.save(draft);
    }
    state.counters["listSignalsPerSave"] = benchmark::Counter(double(rebuilds) / double(state.iterations()));
}
BENCHMARK(saveOneDraft)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void idleRefreshAfterExternalWrite(benchmark::State& state)
{
    Workspace workspace(generatedWorkspace(sizeOf(state)));
    for (auto _ : state)
        workspace.refreshAfterExternalWrite();
}
BENCHMARK(idleRefreshAfterExternalWrite)->Arg(10000)->Unit(benchmark::kMicrosecond);

// --- the raw SQLite reference ------------------------------------------------------

struct RawConnection {
    sqlite3* handle = nullptr;
    explicit RawConnection(const QString& folder)
    {
        sqlite3_open_v2(QDir(folder).filePath(QStringLiteral("workspace.sqlite")).toUtf8().constData(), &handle,
                        SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(handle, 5000);
    }
    ~RawConnection() { sqlite3_close_v2(handle); }
};

// Opening a connection and reading every payload once: the floor under opening and reloading.
void rawOpenAndReadAll(benchmark::State& state)
{
    const QString path = generatedWorkspace(sizeOf(state));
    for (auto _ : state) {
        RawConnection connection(path);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(connection.handle,
                           "SELECT kind, payload, reference FROM records LEFT JOIN content_identifiers "
                           "ON records.id = record_id ORDER BY records.rowid DESC",
                           -1, &statement, nullptr);
        qint64 bytes = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            bytes += sqlite3_column_bytes(statement, 1);
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(rawOpenAndReadAll)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// One immediate transaction that rewrites one row: the floor under a save.
void rawSaveOneRow(benchmark::State& state)
{
    RawConnection connection(generatedWorkspace(sizeOf(state)));
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(connection.handle,
                       "UPDATE records SET payload = json_set(payload, '$.content', ?) "
                       "WHERE rowid = (SELECT max(rowid) FROM records WHERE kind = 'draft')",
                       -1, &statement, nullptr);
    int edit = 0;
    for (auto _ : state) {
        const QByteArray text = bench::paragraph(++edit).toUtf8();
        sqlite3_exec(connection.handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_text(statement, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_step(statement);
        sqlite3_reset(statement);
        sqlite3_exec(connection.handle, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(statement);
}
BENCHMARK(rawSaveOneRow)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// --- the store beside its raw reference, timed in one loop ------------------------

struct PairedTimings {
    std::vector<double> store, raw;
    void add(benchmark::State& state, double storeMs, double rawMs)
    {
        store.push_back(storeMs);
        raw.push_back(rawMs);
        state.SetIterationTime(storeMs / 1e3);
    }
    void report(benchmark::State& state, const std::string& reference,
                std::optional<double> targetRatio = std::nullopt) const
    {
        bench::Figure figure = bench::beside("time", bench::median(store), reference, bench::median(raw));
        figure.targetRatio = targetRatio;
        bench::report(state, figure);
    }
};

double elapsedMs(qint64 start) { return double(bench::monotonicNanoseconds() - start) / 1e6; }

// A copy of a generated workspace for the raw writes, so that they never look like another
// process's commit to the store working on the original.
struct RawCopy {
    QTemporaryDir folder;
    std::unique_ptr<RawConnection> connection;
    explicit RawCopy(const QString& source)
    {
        std::filesystem::copy(source.toStdString(), folder.path().toStdString(),
                              std::filesystem::copy_options::recursive
                                  | std::filesystem::copy_options::overwrite_existing);
        connection = std::make_unique<RawConnection>(folder.path());
    }
    // One immediate transaction running the statement once with the texts bound in order; its time in ms.
    double write(sqlite3_stmt* statement, std::initializer_list<QByteArrayView> texts) const
    {
        const qint64 start = bench::monotonicNanoseconds();
        sqlite3_exec(connection->handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        int index = 0;
        for (const QByteArrayView text : texts)
            sqlite3_bind_text(statement, ++index, text.data(), int(text.size()), SQLITE_STATIC);
        sqlite3_step(statement);
        sqlite3_reset(statement);
        sqlite3_exec(connection->handle, "COMMIT", nullptr, nullptr, nullptr);
        return elapsedMs(start);
    }
};

// Opening the workspace (the first reload included, closing it not) beside opening a connection
// and stepping through every row of the same read the store makes.
void openBesideRawRead(benchmark::State& state)
{
    const QString path = generatedWorkspace(sizeOf(state));
    PairedTimings timings;
    for (auto _ : state) {
        qint64 start = bench::monotonicNanoseconds();
        auto workspace = std::make_unique<Workspace>(path);
        const double store = elapsedMs(start);
        if (workspace->startupError() || workspace->records().size() < sizeOf(state))
            state.SkipWithError("the workspace did not open");
        workspace.reset();
        start = bench::monotonicNanoseconds();
        {
            RawConnection connection(path);
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(connection.handle,
                               "SELECT records.rowid, kind, payload, reference FROM records LEFT JOIN "
                               "content_identifiers ON records.id = record_id ORDER BY records.rowid DESC",
                               -1, &statement, nullptr);
            qint64 bytes = 0;
            while (sqlite3_step(statement) == SQLITE_ROW)
                bytes += sqlite3_column_bytes(statement, 2);
            sqlite3_finalize(statement);
            benchmark::DoNotOptimize(bytes);
        }
        timings.add(state, store, elapsedMs(start));
    }
    timings.report(state, "the same read in raw SQLite");
}
BENCHMARK(openBesideRawRead)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Saving one new draft through the model object beside one immediate transaction inserting the
// same row into a copy of the file (a copy, so the raw writes never look like another process's
// commit to the store).
void saveNewDraftBesideRawInsert(benchmark::State& state)
{
    const QString source = generatedWorkspace(sizeOf(state));
    const RawCopy raw(source);
    Workspace workspace(source);
    const QString projectID = workspace.projectID();
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(raw.connection->handle,
                       "INSERT INTO records (id, kind, project_id, payload) VALUES (?, 'draft', ?, ?)", -1, &insert,
                       nullptr);
    const QByteArray project = projectID.toUtf8();
    PairedTimings timings;
    int edit = 0;
    for (auto _ : state) {
        WorkspaceRecord draft = WorkspaceRecord::newRecord(QStringLiteral("draft"), projectID, QDateTime::currentDateTimeUtc());
        draft.setText(QStringLiteral("title"), QStringLiteral("New draft %1").arg(++edit));
        draft.setText(QStringLiteral("content"), bench::paragraph(edit));
        const qint64 start = bench::monotonicNanoseconds();
        const WorkspaceRecord written = workspace.save(draft);
        const double store = elapsedMs(start);
        const QByteArray id = written.id().toUtf8();
        const QByteArray payload = QJsonDocument(written.fields).toJson(QJsonDocument::Compact);
        timings.add(state, store, raw.write(insert, {id, project, payload}));
    }
    sqlite3_finalize(insert);
    timings.report(state, "the same insert in raw SQLite");
}
BENCHMARK(saveNewDraftBesideRawInsert)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// Saving one draft with a new body through the model object, as saveOneDraft does, beside one
// immediate transaction writing the same payload over the same row of a copy of the file. The
// ratio holds the store's whole save (its rules, revisions, summary and search rows, change log
// and reload) against the least a save must write. Before the store kept summaries and search
// rows it stood near 1.8 at 10,000 records and 2.6 at 50,000 (the medians of four runs, 0.41 ms
// beside 0.23 ms and 0.67 ms beside 0.25 ms); it is to stay within 1.3 times that.
void saveOneDraftBesideRawUpdate(benchmark::State& state)
{
    const QString source = generatedWorkspace(sizeOf(state));
    const RawCopy raw(source);
    Workspace workspace(source);
    WorkspaceRecord draft = firstDraft(workspace);
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(raw.connection->handle, "UPDATE records SET payload = ? WHERE id = ?", -1, &update, nullptr);
    const QByteArray id = draft.id().toUtf8();
    PairedTimings timings;
    int edit = 0;
    for (auto _ : state) {
        draft.setText(QStringLiteral("content"), bench::paragraph(++edit));
        const qint64 start = bench::monotonicNanoseconds();
        draft = workspace.save(draft);
        const double store = elapsedMs(start);
        const QByteArray payload = QJsonDocument(draft.fields).toJson(QJsonDocument::Compact);
        timings.add(state, store, raw.write(update, {payload, id}));
    }
    sqlite3_finalize(update);
    timings.report(state, "the same payload written in raw SQLite", 1.3 * (sizeOf(state) >= 50000 ? 2.6 : 1.8));
}
BENCHMARK(saveOneDraftBesideRawUpdate)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(400);

} // namespace

BENCHMARK_MAIN();
