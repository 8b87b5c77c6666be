// Another process's write as the open window sees it: a second connection to the workspace file
// saves an edited draft through the store (as the agent server does), and the open workspace
// catches up until the event loop is idle again, with the workspace window shown (offscreen), on
// generated workspaces of 10,000 and 50,000 records. The same catch-up without a window, on its
// own copy and interleaved with the first, gives the store's share; the rest is the window's. The
// reference is the other connection's save itself, timed in the same iteration.
#include "BenchReport.h"
#include "BenchWorkspaces.h"

#include "app/AppServices.h"
#include "app/ui/WorkspaceWindow.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceDatabase.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace quillmere;
using namespace quillmere::bench;

namespace {

// An open workspace on a private copy, with or without the window, and another connection to the
// same file that writes like another process.
struct Open {
    QTemporaryDir scratch;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<WorkspaceWindow> window;
    std::unique_ptr<WorkspaceDatabase> other;
    WorkspaceRecord draft;

    Open(int records, bool withWindow)
    {
        static AppServices services;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.filePath(QStringLiteral("preferences")));
        workspace = openCopy(records, scratch);
        if (withWindow) {
            window = std::make_unique<WorkspaceWindow>(*workspace, services);
            window->show();
        }
        processUntilIdle();
        other = std::make_unique<WorkspaceDatabase>(workspace->database()->path());
        draft = someDraft(*workspace);
    }
    ~Open()
    {
        window.reset();
        other.reset();
        workspace.reset();
    }

    // Saves the draft with new text on the other connection, then catches up; milliseconds of
    // the save, and of the catch-up until idle.
    std::pair<double, double> round(int edit)
    {
        const QString content = paragraph(2000000 + edit);
        draft.setText(QStringLiteral("content"), content);
        const qint64 saveStart = monotonicNanoseconds();
        draft = other->put(draft);
        const qint64 saved = monotonicNanoseconds();
        workspace->refreshAfterExternalWrite();
        processUntilIdle();
        const qint64 idle = monotonicNanoseconds();
        const auto seen = workspace->records();
        bool found = false;
        for (const WorkspaceRecord& record : seen)
            if (record.id() == draft.id())
                found = record[QStringLiteral("content")] == content;
        if (!found)
            qFatal("the open workspace did not see the other connection's save");
        return {double(saved - saveStart) / 1e6, double(idle - saved) / 1e6};
    }
};

void anotherProcessSavesADraft(benchmark::State& state)
{
    const int records = int(state.range(0));
    Open shown(records, true);
    Open bare(records, false);
    std::vector<double> whole, store, saves;
    int edit = 0;
    for (auto _ : state) {
        const auto [save, caughtUp] = shown.round(++edit);
        const auto [bareSave, storeOnly] = bare.round(++edit);
        state.SetIterationTime(caughtUp / 1e3);
        whole.push_back(caughtUp);
        store.push_back(storeOnly);
        saves.push_back(save);
        saves.push_back(bareSave);
    }
    Figure figure;
    figure.value = median(whole);
    figure.reference = "the other connection's save";
    figure.referenceValue = median(saves);
    figure.targetValue = records >= 50000 ? 40.0 : 10.0;
    figure.details = {{"store_ms", median(store)}, {"window_ms", median(whole) - median(store)}};
    report(state, figure);
}

} // namespace

BENCHMARK(anotherProcessSavesADraft)->Arg(10000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(25);

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, "store and window under 10 ms at 10,000 records and under 40 ms at 50,000");
}
