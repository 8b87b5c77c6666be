// The schedule page on a generated workspace of 10,000 records, of which 2,000 are queued posts
// and 2,000 are published ones (each with its publication receipt), with the workspace window shown
// offscreen: showing the page on its Scheduled tab and switching to its Published tab. Each is timed
// from the action until the event loop is idle again (layout and paint included), beside a bare
// QListView over a QStringListModel of as many rows as the page lists, shown afresh in the same
// process. The counters give the medians and the ratio of the medians; the target is 3x.
#include "BenchReport.h"
#include "BenchWindow.h"
#include "BenchWorkspaces.h"

#include "scheduling/ScheduleRoutes.h"
#include "scheduling/ui/ScheduleCards.h"
#include "scheduling/ui/SchedulePage.h"
#include "scheduling/ui/SchedulePageState.h"
#include "workspace/WorkspaceDatabase.h"

#include <QApplication>
#include <QJsonArray>
#include <QListView>
#include <QStringListModel>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace quillmere;
using namespace quillmere::bench;

namespace {

constexpr int recordCount = 10000;
constexpr int queuedCount = 2000;
constexpr int publishedCount = 2000;

// 2,000 queued posts over the coming weeks, 2,000 posted ones with receipts (4,000 records), and
// the generic mix for the rest.
void fill(Workspace& workspace)
{
    const QString projectID = workspace.projectID();
    const QDateTime start(QDate(2030, 1, 1), QTime(9, 0), QTimeZone::utc());
    workspace.withChanges([&] {
        WorkspaceDatabase& database = *workspace.database();
        int written = 0;
        for (int i = 0; i < queuedCount; ++i, ++written) {
            WorkspaceRecord post = benchRecord(0, projectID);
            post.setText(QStringLiteral("title"), QStringLiteral("Queued %1").arg(i));
            post.fields.insert(QStringLiteral("schedule"),
                               QJsonObject{{"status", "queued"}, {"slotAt", workspaceTimestamp(start.addSecs(i * 3600 * 5))}});
            database.writeRecord(post);
        }
        for (int i = 0; i < publishedCount / 2; ++i) {
            WorkspaceRecord post = benchRecord(0, projectID);
            post.setText(QStringLiteral("title"), QStringLiteral("Posted %1").arg(i));
            const QString at = workspaceTimestamp(start.addSecs(-i * 3600 * 3));
            post.fields.insert(QStringLiteral("schedule"),
                               QJsonObject{{"status", "posted"}, {"postedAt", at}, {"slotAt", at}});
            database.writeRecord(post);
            WorkspaceRecord receipt = WorkspaceRecord::newRecord(QStringLiteral("publication"), projectID, start);
            receipt.fields.insert(QStringLiteral("draftId"), post.id());
            receipt.fields.insert(QStringLiteral("platform"), QStringLiteral("x"));
            receipt.fields.insert(QStringLiteral("status"), QStringLiteral("published"));
            receipt.fields.insert(QStringLiteral("publishedAt"), at);
            receipt.fields.insert(QStringLiteral("title"), post.title());
            receipt.fields.insert(QStringLiteral("steps"),
                                  QJsonArray{QJsonObject{{"at", at}, {"url", QStringLiteral("https://x.com/me/status/%1").arg(i + 1)}}});
            database.writeRecord(receipt);
            written += 2;
        }
        for (int i = 0; i < publishedCount / 2; ++i, ++written) {
            WorkspaceRecord post = benchRecord(0, projectID);
            post.setText(QStringLiteral("title"), QStringLiteral("Posted by hand %1").arg(i));
            post.fields.insert(QStringLiteral("schedule"),
                               QJsonObject{{"status", "posted"}, {"postedAt", workspaceTimestamp(start.addSecs(-i * 3600))}});
            database.writeRecord(post);
        }
        for (int i = written; i < recordCount; ++i)
            database.writeRecord(benchRecord(i, projectID));
    });
}

struct ShownSchedule : ShownWorkspaceWindow {
    ShownSchedule()
        : ShownWorkspaceWindow(fill)
    {
    }
    int rows() const
    {
        auto* page = window->findChild<scheduling::SchedulePage*>();
        return page ? page->model()->rowCount() : 0;
    }
};

// The reference: a bare list view over as many rows as the page lists, made and shown afresh.
std::unique_ptr<QListView> bareList(QStringListModel& rows)
{
    auto view = std::make_unique<QListView>();
    view->setModel(&rows);
    view->resize(600, 400);
    view->show();
    return view;
}

void measure(benchmark::State& state, scheduling::ScheduleSection section, int expectedRows)
{
    ShownSchedule shown;
    QStringListModel referenceRows;
    std::unique_ptr<QListView> reference;
    std::vector<double> page, bare;
    for (auto _ : state) {
        shown.window->pressPage(WorkspacePage::library);
        processUntilIdle();
        const double pageTime = timedMilliseconds([&] {
            shown.window->showRoute(scheduling::ScheduleRoute{.section = section, .focusDraftID = std::nullopt});
        });
        const int rows = shown.rows();
        if (rows < expectedRows) {
            state.SkipWithError("the schedule page did not list the posts");
            break;
        }
        if (referenceRows.rowCount() != rows) {
            QStringList titles;
            for (int i = 0; i < rows; ++i)
                titles << QStringLiteral("Queued %1 talks about small tools").arg(i);
            referenceRows.setStringList(titles);
        }
        reference.reset();
        processUntilIdle();
        const double bareTime = timedMilliseconds([&] { reference = bareList(referenceRows); });
        state.SetIterationTime(pageTime / 1e3);
        page.push_back(pageTime);
        bare.push_back(bareTime);
    }
    reportBesideBareList(state, page, bare);
}

void scheduledTab(benchmark::State& state)
{
    measure(state, scheduling::ScheduleSection::scheduled, queuedCount);
}

void publishedTab(benchmark::State& state)
{
    measure(state, scheduling::ScheduleSection::history, publishedCount);
}

} // namespace

BENCHMARK(scheduledTab)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(publishedTab)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, "the schedule page within 3x a bare QListView of as many rows");
}
