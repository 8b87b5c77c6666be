// The Trash page on a generated workspace of 50,000 records, of which 1,000 drafts are in the
// Trash, with the workspace window shown offscreen: the page shown from the drafts page, timed
// from the press until the event loop is idle again (layout and paint included), beside a bare
// QListView over a QStringListModel of as many rows as the page lists, shown afresh in the same
// process. The counters give the medians and the ratio of the medians; the target is 3x.
#include "BenchReport.h"
#include "BenchWindow.h"
#include "BenchWorkspaces.h"

#include "library/ui/LibraryListModel.h"
#include "library/ui/TrashPage.h"
#include "workspace/WorkspaceDatabase.h"

#include <QTimeZone>

#include <benchmark/benchmark.h>


using namespace quillmere;
using namespace quillmere::bench;

namespace {

constexpr int recordCount = 50000;
constexpr int trashedCount = 1000;

// 1,000 drafts in the Trash, then the generic mix for the rest.
void fill(Workspace& workspace)
{
    const QString projectID = workspace.projectID();
    const QString trashedAt = workspaceTimestamp(QDateTime(QDate(2030, 1, 1), QTime(9, 0), QTimeZone::utc()));
    workspace.withChanges([&] {
        WorkspaceDatabase& database = *workspace.database();
        for (int i = 0; i < trashedCount; ++i) {
            WorkspaceRecord post = benchRecord(0, projectID);
            post.setText(QStringLiteral("title"), QStringLiteral("Binned %1").arg(i));
            post.setText(QStringLiteral("trashedAt"), trashedAt);
            database.writeRecord(post);
        }
        for (int i = trashedCount; i < recordCount; ++i)
            database.writeRecord(benchRecord(i, projectID));
    });
}

void showTrash(benchmark::State& state)
{
    ShownWorkspaceWindow shown(fill);
    measureListPage(
        state, shown, WorkspacePage::workspace, WorkspacePage::trash,
        [&shown] {
            auto* trash = shown.window->findChild<library::TrashPage*>();
            return trash ? trash->model()->rowCount() : 0;
        },
        trashedCount, "the Trash page did not list the drafts in the Trash",
        [](int i) { return QStringLiteral("Binned %1 talks about small tools").arg(i); }, 3.0);
}

} // namespace

BENCHMARK(showTrash)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, "the Trash page within 3x a bare QListView of as many rows");
}
