// The analytics report over 100,000 stored post rows of one account (with a year of daily
// follower records and a few hundred publication receipts beside them), built from the workspace's
// records as the analytics page builds it on every redraw, beside one SELECT of the same rows'
// payloads from the same file, in the same run.

#include "AnalyticsRecords.h"
#include "BenchReport.h"
#include "BenchWorkspaces.h"
#include "audience/AccountAnalytics.h"
#include "audience/AnalyticsReport.h"
#include "audience/WorkspaceAudience.h"
#include "workspace/WorkspaceDatabase.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sqlite3.h>

using namespace quillmere;

namespace {

constexpr int postCount = 100'000;
// Both the generated records and the report take this instant as their present, so the posts' ages
// within the report don't shift with the day the benchmark runs.
const QDateTime benchNow(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());

QString analyticsWorkspace()
{
    // The post count is part of the name, here analytics-100000, so changing postCount asks for a
    // different workspace. A change to the records written below leaves the name as it was.
    return bench::cachedWorkspace(QStringLiteral("analytics-%1").arg(postCount), [](Workspace& workspace) {
        const QString key = audience::AccountAnalytics::accountKey(SocialPlatform::x, QStringLiteral("42"));
        WorkspaceDatabase& database = *workspace.database();
        for (int i = 0; i < postCount; ++i)
            database.writeRecord(bench::analyticsPost(i, key, benchNow));
        for (int day = 0; day < 365; ++day)
            database.writeRecord(bench::analyticsDay(day, key, benchNow));
        // Receipts step back two hours at a time from benchNow: the last, i = 299, lies 598 hours
        // before it, just under 25 days.
        for (int i = 0; i < 300; ++i) {
            database.writeRecord(WorkspaceRecord(
                QStringLiteral("publication"),
                QJsonObject{{"id", QStringLiteral("publication-%1").arg(i)}, {"platform", "x"}, {"accountId", "42"},
                            {"status", "published"}, {"publishedAt", workspaceTimestamp(benchNow.addSecs(-qint64(i) * 7200))},
                            {"createdAt", workspaceTimestamp(benchNow.addSecs(-qint64(i) * 7200))}}));
        }
    });
}

// The reference: every stored post row's payload, read once with one statement.
qint64 selectPostRows(const QString& folder)
{
    sqlite3* handle = nullptr;
    // Opening the file and preparing the statement happen on every call, so their cost is part of
    // the reference time.
    sqlite3_open_v2(QDir(folder).filePath(QStringLiteral("workspace.sqlite")).toUtf8().constData(), &handle,
                    SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, "SELECT payload FROM records WHERE kind = 'analytics-post'", -1, &statement, nullptr);
    qint64 bytes = 0;
    // Only the payload lengths are added up and nothing is parsed; returning the sum gives the
    // caller a result that depends on every row read.
    while (sqlite3_step(statement) == SQLITE_ROW)
        bytes += sqlite3_column_bytes(statement, 0);
    // The statement goes before its connection, since sqlite3_close_v2 would otherwise keep the
    // connection alive until the last statement is finalized.
    sqlite3_finalize(statement);
    sqlite3_close_v2(handle);
    return bytes;
}

void reportOverAHundredThousandPosts(benchmark::State& state)
{
    const QString folder = analyticsWorkspace();
    // Opened once, outside the loop, so opening the workspace is in neither time. The records
    // reference below relies on this object outliving the loop.
    Workspace workspace(folder);
    if (workspace.startupError())
        qFatal("%s", qPrintable(*workspace.startupError()));
    const QList<WorkspaceRecord>& records = workspace.records();
    std::vector<double> times, references;
    qsizetype listed = 0;
    for (auto _ : state) {
        // The reference runs in every iteration, right before the report, so both medians come
        // from the same stretch of the run.
        references.push_back(bench::timedMilliseconds([&] { benchmark::DoNotOptimize(selectPostRows(folder)); }));
        // The report is built, asked for one total and destroyed inside the lambda, so all three
        // are timed.
        const double took = bench::timedMilliseconds([&] {
            const audience::AnalyticsReport report(records, SocialPlatform::x, QStringLiteral("42"), 0,
                                                   audience::AnalyticsReport::Metric::engagement, benchNow,
                                                   audience::AnalyticsReport::listedPosts);
            listed = report.posts.size();
            benchmark::DoNotOptimize(report.total(audience::AnalyticsReport::Metric::likes));
        });
        if (listed != postCount)
            state.SkipWithError("the report did not list every post");
        times.push_back(took);
        // Manual time is given in seconds while took is in milliseconds: 250 ms becomes 0.25.
        state.SetIterationTime(took / 1e3);
    }
    bench::Figure figure = bench::beside("time", bench::median(times), "one SELECT of the post rows", bench::median(references));
    figure.targetRatio = 5;
    figure.details = {{"posts", postCount}};
    bench::report(state, figure);
}
BENCHMARK(reportOverAHundredThousandPosts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace

int main(int argc, char** argv) { return bench::runCoreBenchmarks(argc, argv); }
