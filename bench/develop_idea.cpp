// Developing an approved idea into three post drafts (X, LinkedIn, Reddit) on a workspace of 10,000
// records, with a writing back end that answers at once, so only our own work is timed: the request
// checks, the project context, the X split and the one transaction that stores the drafts and the
// idea. Beside it, the reference: one transaction that saves three drafts through the store.

#include "BenchWorkspaces.h"
#include "workspace/Workspace.h"
#include "writing/DevelopIdea.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>

using namespace quillmere;

namespace {

WritingModel instantModel()
{
    WritingModel model;
    model.provider = QStringLiteral("openai");
    model.name = QStringLiteral("bench");
    model.object = [](QString, QJsonObject, CancellationToken) -> QCoro::Task<QJsonObject> {
        co_return QJsonObject{{QStringLiteral("text"), QStringLiteral("Small tools beat big plans. Ship one today.")}};
    };
    return model;
}

// The task never suspends with an instant model; a failure ends the run rather than hanging it.
template <typename T>
T finish(QCoro::Task<T> task)
{
    auto guarded = [](QCoro::Task<T> inner) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(inner);
        } catch (const std::exception& error) {
            qFatal("%s", error.what());
        }
        co_return std::nullopt;
    };
    return *QCoro::waitFor(guarded(std::move(task)));
}

WorkspaceRecord freshIdea(Workspace& workspace, int number)
{
    WorkspaceRecord idea = WorkspaceRecord::newRecord(QStringLiteral("idea"), workspace.projectID(), workspace.now());
    idea.setText(QStringLiteral("topic"), QStringLiteral("Bench idea %1").arg(number));
    idea.setText(QStringLiteral("text"), QStringLiteral("Owning your folder beats renting a feed. See example.com/own"));
    return workspace.withChanges([&] { return workspace.save(idea); });
}

void developIdeaIntoThreeDrafts(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = bench::copyOfWorkspace(int(state.range(0)), folder.filePath(QStringLiteral("ws")));
    Workspace workspace(path);
    const ContentStudio studio(workspace, false, instantModel());
    const QStringList targets{QStringLiteral("x"), QStringLiteral("linkedin"), QStringLiteral("reddit")};
    int number = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const WorkspaceRecord idea = freshIdea(workspace, ++number);
        state.ResumeTiming();
        const writing::DevelopedIdea result = finish(writing::developIdea(studio, idea, targets));
        benchmark::DoNotOptimize(result.records.size());
    }
}
BENCHMARK(developIdeaIntoThreeDrafts)->Arg(10000)->Unit(benchmark::kMillisecond);

void saveThreeDraftsReference(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = bench::copyOfWorkspace(int(state.range(0)), folder.filePath(QStringLiteral("ws")));
    Workspace workspace(path);
    for (auto _ : state) {
        workspace.withChanges([&] {
            for (int i = 0; i < 3; ++i) {
                WorkspaceRecord draft = WorkspaceRecord::newRecord(QStringLiteral("draft"), workspace.projectID(), workspace.now());
                draft.setText(QStringLiteral("title"), QStringLiteral("Reference"));
                draft.setText(QStringLiteral("content"), QStringLiteral("Small tools beat big plans. Ship one today."));
                benchmark::DoNotOptimize(workspace.save(draft));
            }
        });
    }
}
BENCHMARK(saveThreeDraftsReference)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("targets", "developing an idea into three drafts under 20 ms at 10,000 records");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
