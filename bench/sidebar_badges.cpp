// The sidebar's badge counts on a generated workspace of 50,000 records: counted from
// the store's summaries while the workspace, opened on demand, has not read its lists (as the
// window counts them again after each write until then), beside the same count over the read
// lists. The second argument adds a writer's scheduled posts and replies inbox (200 queued posts
// and 2,000 mentions), whose records the count from the store reads one by one.
#include "BenchWorkspaces.h"

#include "app/ui/PageBadges.h"
#include "workspace/Workspace.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quillmere;
using namespace quillmere::bench;

namespace {

constexpr int queuedPosts = 200;
constexpr int mentions = 2000;

// A private copy of the generated workspace, with the scheduled posts and mentions when asked.
QString preparedCopy(benchmark::State& state, const QTemporaryDir& scratch)
{
    const QString folder = copyOfWorkspace(static_cast<int>(state.range(0)), scratch.filePath(QStringLiteral("ws")));
    if (state.range(1) == 0)
        return folder;
    Workspace workspace(folder);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<WorkspaceRecord> records;
    for (int i = 0; i < queuedPosts; ++i) {
        WorkspaceRecord post = WorkspaceRecord::newRecord(QStringLiteral("draft"), workspace.projectID(), now);
        post.setText(QStringLiteral("content"), paragraph(i));
        post.fields.insert(QStringLiteral("schedule"),
                           QJsonObject{{QStringLiteral("status"), QStringLiteral("queued")},
                                       {QStringLiteral("slotAt"), QStringLiteral("2030-01-01T10:00:00Z")}});
        records.append(post);
    }
    for (int i = 0; i < mentions; ++i) {
        WorkspaceRecord mention = WorkspaceRecord::newRecord(QStringLiteral("reply-inbox"), QString(), now);
        mention.setText(QStringLiteral("status"), i % 4 == 0 ? QStringLiteral("unread") : QStringLiteral("read"));
        mention.setText(QStringLiteral("text"), paragraph(i).left(280));
        records.append(mention);
    }
    workspace.put(records);
    return folder;
}

void badgesFromTheStore(benchmark::State& state)
{
    QTemporaryDir scratch;
    Workspace workspace(preparedCopy(state, scratch), nullptr, Workspace::Opening::onDemand);
    if (workspace.startupError())
        state.SkipWithError("the workspace did not open");
    for (auto _ : state)
        benchmark::DoNotOptimize(pageBadgeCounts(workspace));
    if (workspace.recordsRead())
        state.SkipWithError("the count read the lists");
}
BENCHMARK(badgesFromTheStore)->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond);

void badgesFromTheLists(benchmark::State& state)
{
    QTemporaryDir scratch;
    Workspace workspace(preparedCopy(state, scratch));
    if (workspace.startupError())
        state.SkipWithError("the workspace did not open");
    for (auto _ : state)
        benchmark::DoNotOptimize(pageBadgeCounts(workspace));
}
BENCHMARK(badgesFromTheLists)->Args({50000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
