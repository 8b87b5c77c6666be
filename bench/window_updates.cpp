// Two writes as the window sees them, on generated workspaces of 10,000 and 50,000 records with
// the workspace window shown (offscreen): a save of an edited draft, and the refresh after another
// process wrote one record. Each is timed from the call until the event loop is idle again (the
// window's updates and repaints included), beside a raw SQLite write of a changed payload of one row
// in the same file as the reference; the counters give the medians and the ratio of the medians, and
// the first iteration's time apart. The same two writes without a window tell the store's share from
// the window's.
#include "BenchReport.h"
#include "BenchWorkspaces.h"
#include "RawPayloadWrite.h"

#include "app/AppServices.h"
#include "app/ui/WorkspaceWindow.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceDatabase.h"

#include <QApplication>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quillmere;
using namespace quillmere::bench;

namespace {

// The one place the window is built: when its constructor takes more than the workspace, only
// this line changes.
std::unique_ptr<WorkspaceWindow> makeWindow(Workspace& workspace)
{
    static AppServices services;
    return std::make_unique<WorkspaceWindow>(workspace, services);
}

// A private copy of a generated workspace, opened, with the window shown and idle (or without a
// window, to tell the store's share from the window's).
struct ShownWorkspace {
    QTemporaryDir scratch;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<WorkspaceWindow> window;

    ShownWorkspace(int records, bool withWindow)
    {
        // The user's own preferences stay untouched.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.filePath(QStringLiteral("preferences")));
        // Opened as the application opens it: the records stay on disk until something needs them all.
        workspace = std::make_unique<Workspace>(copyOfWorkspace(records, scratch.filePath(QStringLiteral("ws"))), nullptr,
                                                Workspace::Opening::onDemand);
        if (workspace->startupError())
            qFatal("%s", qPrintable(*workspace->startupError()));
        if (withWindow) {
            // As the writer has it: the window at its size, on the drafts page.
            window = makeWindow(*workspace);
            window->resize(1280, 720);
            window->show();
            window->pressPage(WorkspacePage::workspace);
        }
        processUntilIdle();
        // A writer's first save comes a moment after the window shows, by when the look at every
        // row the window starts then has answered.
        if (withWindow) {
            while (!workspace->database()->rowsCheckedInBackground())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            processUntilIdle();
        }
    }
    ~ShownWorkspace()
    {
        window.reset();
        workspace.reset();
    }

    QString databasePath() const { return scratch.filePath(QStringLiteral("ws/workspace.sqlite")); }

    // The n-th record of a kind, by position in the list.
    WorkspaceRecord record(const QString& kind, int n) const { return nthRecord(*workspace, kind, n); }
};

// Milliseconds of each iteration: the whole, the call alone, the window's events after it, and the
// raw write of the reference.
struct Timings {
    std::vector<double> whole, call, events, raw;
    // The first iteration's whole, kept apart from the medians: a first save does once what
    // later ones do not.
    std::optional<double> first;

    void add(qint64 rawStart, qint64 rawEnd, qint64 start, qint64 called, qint64 end)
    {
        if (!first)
            first = double(end - start) / 1e6;
        whole.push_back(double(end - start) / 1e6);
        call.push_back(double(called - start) / 1e6);
        events.push_back(double(end - called) / 1e6);
        raw.push_back(double(rawEnd - rawStart) / 1e6);
    }
    void report(benchmark::State& state, const std::string& reference, std::optional<double> targetMs = std::nullopt) const
    {
        Figure time = beside("time", median(whole), reference, median(raw));
        time.targetValue = targetMs;
        time.details = {{"call_ms", median(call)}, {"events_ms", median(events)}, {"first_ms", first.value_or(0)}};
        bench::report(state, {time});
    }
};

void save(benchmark::State& state, bool withWindow)
{
    ShownWorkspace shown(int(state.range(0)), withWindow);
    WorkspaceRecord draft = shown.record(QStringLiteral("draft"), 10);
    // The reference writes another record's payload with a changed title (SQLite skips a write of
    // the same bytes) in a copy of the same file, so that the store sees no write it did not make:
    // a workspace whose records stay on disk reads everything again after a write nobody logged.
    const WorkspaceRecord other = shown.record(QStringLiteral("source"), 10);
    const QString copy = copyOfWorkspace(int(state.range(0)), shown.scratch.filePath(QStringLiteral("reference")));
    sqlite3* connection = nullptr;
    if (sqlite3_open((copy + QStringLiteral("/workspace.sqlite")).toUtf8().constData(), &connection) != SQLITE_OK)
        qFatal("could not open the reference copy");
    ChangedPayloadWrite reference(connection, other.id());

    Timings timings;
    for (auto _ : state) {
        const qint64 raw = reference.run();
        const int edit = reference.edits();

        draft.setText(QStringLiteral("content"), paragraph(edit));
        const qint64 start = monotonicNanoseconds();
        draft = shown.workspace->save(draft);
        const qint64 called = monotonicNanoseconds();
        processUntilIdle();
        const qint64 end = monotonicNanoseconds();

        state.SetIterationTime(double(end - start) / 1e9);
        timings.add(0, raw, start, called, end);
    }
    // A save as the window sees it: at most 5 ms at 10,000 records and 2 ms at 50,000.
    std::optional<double> target;
    if (withWindow)
        target = state.range(0) >= 50000 ? 2.0 : 5.0;
    timings.report(state, "a changed row written raw in a copy of the file", target);
    sqlite3_close_v2(connection);
}

void refreshAfterAnotherProcessWrote(benchmark::State& state, bool withWindow)
{
    ShownWorkspace shown(int(state.range(0)), withWindow);
    const WorkspaceRecord draft = shown.record(QStringLiteral("draft"), 10);
    const QByteArray id = draft.id().toUtf8();

    // A second connection writes like another process: the store learns of it from data_version.
    sqlite3* other = nullptr;
    if (sqlite3_open_v2(qPrintable(shown.databasePath()), &other, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        qFatal("could not open the workspace database");
    sqlite3_busy_timeout(other, 5000);
    QJsonObject payload = QJsonDocument::fromJson(storedPayload(other, draft.id())).object();
    Timings timings;
    {
        PayloadUpdate update(other);
        int edit = 0;
        for (auto _ : state) {
            const QString content = paragraph(1000000 + ++edit);
            payload.insert(QStringLiteral("content"), content);
            const QByteArray written = QJsonDocument(payload).toJson(QJsonDocument::Compact);
            const qint64 rawStart = monotonicNanoseconds();
            update.run(written, id);
            const qint64 rawEnd = monotonicNanoseconds();

            const qint64 start = monotonicNanoseconds();
            shown.workspace->refreshAfterExternalWrite();
            const qint64 called = monotonicNanoseconds();
            processUntilIdle();
            const qint64 end = monotonicNanoseconds();

            state.SetIterationTime(double(end - start) / 1e9);
            timings.add(rawStart, rawEnd, start, called, end);
            if (shown.record(QStringLiteral("draft"), 10).fields.value(QStringLiteral("content")).toString() != content) {
                state.SkipWithError("the refresh did not pick up the other process's write");
                break;
            }
        }
    }
    sqlite3_close(other);
    timings.report(state, "the other connection's raw write");
}

void saveAsTheWindowSeesIt(benchmark::State& state) { save(state, true); }
void saveWithoutWindow(benchmark::State& state) { save(state, false); }
void refreshAsTheWindowSeesIt(benchmark::State& state) { refreshAfterAnotherProcessWrote(state, true); }
void refreshWithoutWindow(benchmark::State& state) { refreshAfterAnotherProcessWrote(state, false); }

} // namespace

BENCHMARK(saveAsTheWindowSeesIt)->Arg(10000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(25);
BENCHMARK(saveWithoutWindow)->Arg(10000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(25);
BENCHMARK(refreshAsTheWindowSeesIt)->Arg(10000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(25);
BENCHMARK(refreshWithoutWindow)->Arg(10000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(25);

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, "a save as the window sees it under 5 ms at 10,000 records and under 2 ms at 50,000");
}
