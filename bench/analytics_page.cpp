// The analytics page on a workspace of 2,000 imported X posts of one account and a year of its
// daily follower counts, in the workspace window shown offscreen at 1280x720: the page's first
// open in a window made afresh on the workspace opened afresh, and its second open after the
// library. Each is timed from the sidebar press until the event loop is idle again (layout and
// paint included), beside a bare QListView over a QStringListModel of 2,000 rows shown afresh at
// the same size in the same process. Targets: the first open within 3x, the second within 1.5x.
#include "AnalyticsRecords.h"
#include "BenchReport.h"
#include "BenchWindow.h"
#include "BenchWorkspaces.h"

#include "audience/AccountAnalytics.h"
#include "audience/ui/AnalyticsPage.h"
#include "workspace/WorkspaceDatabase.h"

#include <benchmark/benchmark.h>

using namespace quillmere;
using namespace quillmere::bench;

namespace {

constexpr int postCount = 2000;
constexpr int dayCount = 365;

void fill(Workspace& workspace)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString key = audience::AccountAnalytics::accountKey(SocialPlatform::x, QStringLiteral("42"));
    workspace.withChanges([&] {
        WorkspaceDatabase& database = *workspace.database();
        for (int i = 0; i < postCount; ++i)
            database.writeRecord(analyticsPost(i, key, now));
        for (int day = 0; day < dayCount; ++day)
            database.writeRecord(analyticsDay(day, key, now));
    });
}

void firstAndSecondOpen(benchmark::State& state)
{
    FreshWorkspaceWindow shown(fill);
    BareListReference reference;
    measureFirstAndSecondOpen(
        state, shown, WorkspacePage::library, WorkspacePage::analytics,
        [&shown] {
            auto* page = shown.window->findChild<audience::AnalyticsPage*>();
            // The default range of 30 days holds every generated post.
            return page && page->report().posts.size() == postCount;
        },
        "the analytics page did not report every post",
        [&reference] { return reference.show(postCount, [](int i) { return QStringLiteral("Post %1 on small tools").arg(i); }, QSize(1280, 720)); },
        "showing a bare QListView of 2,000 rows", 3.0, 1.5);
}

} // namespace

BENCHMARK(firstAndSecondOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv,
                                      "the analytics page's first open within 3x, its second within 1.5x a bare QListView of 2,000 rows");
}
