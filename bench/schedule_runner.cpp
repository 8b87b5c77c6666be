// One due-post pass with nothing due, as the window's 10 s job runs it (with the queued slots it
// keeps from the pass before), on a workspace of 10,000 records holding 2,000 queued posts (their
// slots ahead) and 2,000 published ones, beside a bare loop over the same records that reads each
// one's kind and schedule status, what a pass without the kept slots would look at. Target: the
// pass under 2 ms.

#include "BenchReport.h"
#include "BenchWorkspaces.h"
#include "scheduling/DuePosts.h"
#include "scheduling/SchedulingStatus.h"
#include "support/TestSupport.h"
#include "workspace/Workspace.h"

#include <QTemporaryDir>

using namespace quillmere;

namespace {

constexpr int recordCount = 10000;
constexpr int queuedCount = 2000;
constexpr int postedCount = 2000;

void duePassWithNothingDue(benchmark::State& state)
{
    QTemporaryDir scratch;
    const QString folder = bench::copyOfWorkspace(recordCount, scratch.filePath(QStringLiteral("workspace")));
    Workspace workspace(folder);
    workspace.set(QStringLiteral("autoPost"), true);
    const QDateTime now = workspace.now();
    // Turn 4,000 of the drafts into scheduled and published posts.
    workspace.withChanges([&] {
        int queued = 0;
        int posted = 0;
        QList<WorkspaceRecord> drafts;
        for (const WorkspaceRecord& record : workspace.records()) {
            if (record.kind == QLatin1String("draft"))
                drafts << record;
        }
        for (WorkspaceRecord draft : drafts) {
            QJsonObject schedule;
            if (queued < queuedCount) {
                schedule = {{"status", "queued"}, {"slotAt", workspaceTimestamp(now.addSecs(3600 + 60 * queued))}};
                draft.setText(QStringLiteral("platform"), QStringLiteral("x"));
                ++queued;
            } else if (posted < postedCount) {
                schedule = {{"status", "posted"}, {"slotAt", workspaceTimestamp(now.addSecs(-3600 - 60 * posted))},
                            {"postedAt", workspaceTimestamp(now.addSecs(-3600 - 60 * posted))}};
                draft.setText(QStringLiteral("platform"), QStringLiteral("linkedin"));
                ++posted;
            } else {
                break;
            }
            draft.fields.insert(QStringLiteral("schedule"), schedule);
            workspace.database()->writeRecord(draft);
        }
    });
    workspace.reload();
    if (workspace.records().size() < recordCount)
        state.SkipWithError("the workspace is smaller than asked");

    scheduling::SchedulingStatus status;
    int reviews = 0;
    const auto publisher = [&reviews] {
        ++reviews;
        return scheduling::DuePostPublisher{};
    };

    // Kept from pass to pass, as the window's job keeps it.
    auto queued = std::make_shared<scheduling::QueuedSlots>();
    std::vector<double> passTimes;
    std::vector<double> loopTimes;
    for (auto _ : state) {
        qint64 started = bench::monotonicNanoseconds();
        test::await(scheduling::runDuePosts(scheduling::DuePostPass{workspace, status, publisher, {}, std::nullopt, {}, queued}, now));
        const double pass = double(bench::monotonicNanoseconds() - started) / 1e6;

        started = bench::monotonicNanoseconds();
        int queuedDrafts = 0;
        for (const WorkspaceRecord& record : workspace.records()) {
            if (record.kind == QLatin1String("draft") && record.scheduleState() == ScheduleStatus::queued)
                ++queuedDrafts;
        }
        benchmark::DoNotOptimize(queuedDrafts);
        const double loop = double(bench::monotonicNanoseconds() - started) / 1e6;
        passTimes.push_back(pass);
        loopTimes.push_back(loop);
        state.SetIterationTime((pass + loop) / 1000.0);
    }
    if (reviews != 0)
        state.SkipWithError("a post was due");
    bench::Figure figure = bench::beside("time", bench::median(passTimes), "bare loop over the records' schedule status",
                                         bench::median(loopTimes));
    figure.targetValue = 2.0;
    bench::report(state, figure);
}
BENCHMARK(duePassWithNothingDue)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char** argv) { return bench::runCoreBenchmarks(argc, argv); }
