// One due-post pass with nothing due, as the window's 10 s job runs it (with the queued slots it
// keeps from the pass before), on a workspace of 10,000 records holding 2,000 queued posts (their
// slots ahead) and 2,000 published ones, beside a bare loop over the same records that reads each
// one's kind and schedule status, what a pass without the kept slots would look at. Target: the
// pass under 2 ms.
//
// The same pass on a workspace of 50,000 records left on disk, as the window opens it, with 20
// queued posts and 2,000 published ones, after a save of another draft (as while the writer
// types), beside SQLite's own read of the queued drafts' summaries, the read a pass made afresh
// makes.

#include "BenchReport.h"
#include "BenchWorkspaces.h"
#include "records/SchedulingStatus.h"
#include "scheduling/DuePosts.h"
#include "support/TestSupport.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace quillmere;

namespace {

constexpr int recordCount = 10000;
constexpr int queuedCount = 2000;
constexpr int postedCount = 2000;

// Turns the workspace's first drafts into `queued` posts with their slots ahead and the next
// `posted` into published ones, in one transaction.
void scheduleDrafts(Workspace& workspace, const QDateTime& now, int queued, int posted)
{
    workspace.withChanges([&] {
        int queuedSoFar = 0;
        int postedSoFar = 0;
        QList<WorkspaceRecord> drafts;
        for (const WorkspaceRecord& record : workspace.records()) {
            if (record.kind == QLatin1String("draft"))
                drafts << record;
        }
        for (WorkspaceRecord draft : drafts) {
            QJsonObject schedule;
            if (queuedSoFar < queued) {
                schedule = {{"status", "queued"}, {"slotAt", workspaceTimestamp(now.addSecs(3600 + 60 * queuedSoFar))}};
                draft.setText(QStringLiteral("platform"), QStringLiteral("x"));
                ++queuedSoFar;
            } else if (postedSoFar < posted) {
                schedule = {{"status", "posted"}, {"slotAt", workspaceTimestamp(now.addSecs(-3600 - 60 * postedSoFar))},
                            {"postedAt", workspaceTimestamp(now.addSecs(-3600 - 60 * postedSoFar))}};
                draft.setText(QStringLiteral("platform"), QStringLiteral("linkedin"));
                ++postedSoFar;
            } else {
                break;
            }
            draft.fields.insert(QStringLiteral("schedule"), schedule);
            workspace.database()->writeRecord(draft);
        }
    });
}

// The due-post passes of one workspace, as the window's job runs them: with the queued slots
// kept from pass to pass, and a publisher that counts the posts it was asked to review.
struct DuePasses {
    scheduling::SchedulingStatus status;
    int reviews = 0;
    std::shared_ptr<scheduling::QueuedSlots> queued = std::make_shared<scheduling::QueuedSlots>();

    // One pass; its milliseconds.
    double run(Workspace& workspace, const QDateTime& now)
    {
        const auto publisher = [this] {
            ++reviews;
            return scheduling::DuePostPublisher{};
        };
        const qint64 started = bench::monotonicNanoseconds();
        test::await(scheduling::runDuePosts(scheduling::DuePostPass{workspace, status, publisher, {}, std::nullopt, {}, queued}, now));
        return double(bench::monotonicNanoseconds() - started) / 1e6;
    }
};

void duePassWithNothingDue(benchmark::State& state)
{
    QTemporaryDir scratch;
    const QString folder = bench::copyOfWorkspace(recordCount, scratch.filePath(QStringLiteral("workspace")));
    Workspace workspace(folder);
    workspace.set(QStringLiteral("autoPost"), true);
    const QDateTime now = workspace.now();
    // Turn 4,000 of the drafts into scheduled and published posts.
    scheduleDrafts(workspace, now, queuedCount, postedCount);
    workspace.reload();
    if (workspace.records().size() < recordCount)
        state.SkipWithError("the workspace is smaller than asked");

    DuePasses passes;
    std::vector<double> passTimes;
    std::vector<double> loopTimes;
    for (auto _ : state) {
        const double pass = passes.run(workspace, now);

        const qint64 started = bench::monotonicNanoseconds();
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
    if (passes.reviews != 0)
        state.SkipWithError("a post was due");
    bench::Figure figure = bench::beside("time", bench::median(passTimes), "bare loop over the records' schedule status",
                                         bench::median(loopTimes));
    figure.targetValue = 2.0;
    bench::report(state, figure);
}
BENCHMARK(duePassWithNothingDue)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void duePassLeftOnDisk(benchmark::State& state)
{
    constexpr int records = 50000;
    QTemporaryDir scratch;
    const QString folder = bench::copyOfWorkspace(records, scratch.filePath(QStringLiteral("workspace")));
    QDateTime now;
    {
        Workspace setup(folder);
        setup.set(QStringLiteral("autoPost"), true);
        now = setup.now();
        scheduleDrafts(setup, now, 20, postedCount);
    }
    Workspace workspace(folder, nullptr, Workspace::Opening::onDemand);
    if (workspace.startupError())
        state.SkipWithError("the workspace did not open");
    WorkspaceRecord typed = bench::nthRecord(workspace, QStringLiteral("draft"), 3000);

    sqlite3* raw = nullptr;
    sqlite3_open_v2(QDir(folder).filePath(QStringLiteral("workspace.sqlite")).toUtf8().constData(), &raw,
                    SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* queuedRows = nullptr;
    sqlite3_prepare_v2(raw,
                       "SELECT row FROM record_summaries WHERE listed AND NOT trashed AND kind = 'draft' "
                       "AND state = 'queued' ORDER BY row DESC",
                       -1, &queuedRows, nullptr);

    DuePasses passes;
    std::vector<double> passTimes;
    std::vector<double> rawTimes;
    int edit = 0;
    for (auto _ : state) {
        typed.setText(QStringLiteral("content"), bench::paragraph(++edit));
        typed = workspace.save(typed);
        const double pass = passes.run(workspace, now);

        const qint64 started = bench::monotonicNanoseconds();
        int found = 0;
        while (sqlite3_step(queuedRows) == SQLITE_ROW)
            ++found;
        sqlite3_reset(queuedRows);
        benchmark::DoNotOptimize(found);
        passTimes.push_back(pass);
        rawTimes.push_back(double(bench::monotonicNanoseconds() - started) / 1e6);
        state.SetIterationTime(pass / 1000.0);
    }
    sqlite3_finalize(queuedRows);
    sqlite3_close_v2(raw);
    if (passes.reviews != 0)
        state.SkipWithError("a post was due");
    if (workspace.recordsRead())
        state.SkipWithError("the pass read every record");
    bench::report(state, bench::beside("time", bench::median(passTimes), "SQLite's read of the queued drafts' summaries",
                                       bench::median(rawTimes)));
}
BENCHMARK(duePassLeftOnDisk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv) { return bench::runCoreBenchmarks(argc, argv); }
