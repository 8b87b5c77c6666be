// One idea-queue generation on a workspace of 10,000 records: the refresh of a project's open
// ideas with a back end that answers at once, so only our own work is timed (the reload, the
// evidence, checking the answer and saving the missing ideas in one transaction). The argument is
// how many ideas the queue of 20 lacks: 5 for a top-up, 20 for an empty queue. Each iteration uses
// a fresh project, made while the clock is paused. Beside it, the floor under the same work in raw
// SQLite: reading every record's payload once and inserting as many rows in one transaction.

#include "BenchWorkspaces.h"
#include "workspace/Workspace.h"
#include "providers/ContentStudio.h"
#include "ideas/IdeaQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

using namespace quillmere;

namespace {

constexpr int recordCount = 10000;
constexpr int queueTarget = 20;

// A project with three saved references, one fresh research record, and all but `missing` of its
// open ideas.
QString newProject(Workspace& workspace, int round, int missing)
{
    WorkspaceRecord project = WorkspaceRecord::newRecord(QStringLiteral("project"), QString(), QDateTime::currentDateTimeUtc());
    project.setText(QStringLiteral("name"), QStringLiteral("Bench project %1").arg(round));
    const QString projectID = workspace.save(project).id();
    for (int i = 0; i < 3; ++i) {
        WorkspaceRecord source = WorkspaceRecord::newRecord(QStringLiteral("source"), projectID, QDateTime::currentDateTimeUtc());
        source.setText(QStringLiteral("title"), QStringLiteral("Reference %1").arg(i));
        source.setText(QStringLiteral("text"), bench::paragraph(i).left(600));
        workspace.save(source);
    }
    WorkspaceRecord research = WorkspaceRecord::newRecord(QStringLiteral("discovery"), projectID, QDateTime::currentDateTimeUtc());
    research.setText(QStringLiteral("title"), QStringLiteral("News search"));
    research.setText(QStringLiteral("platform"), QStringLiteral("news"));
    research.setText(QStringLiteral("searchedAt"), workspaceTimestamp(QDateTime::currentDateTimeUtc()));
    QJsonArray items;
    for (int i = 0; i < 10; ++i)
        items.append(QJsonObject{{QStringLiteral("headline"), QStringLiteral("Finding %1").arg(i)},
                                 {QStringLiteral("source"),
                                  QJsonObject{{QStringLiteral("url"), QStringLiteral("https://news.example/%1/%2").arg(round).arg(i)},
                                              {QStringLiteral("text"), bench::paragraph(i).left(400)},
                                              {QStringLiteral("author"), QStringLiteral("Reporter")}}}});
    research.fields.insert(QStringLiteral("items"), items);
    workspace.save(research);
    for (int i = missing; i < queueTarget; ++i) {
        WorkspaceRecord idea = WorkspaceRecord::newRecord(QStringLiteral("idea"), projectID, QDateTime::currentDateTimeUtc());
        idea.setText(QStringLiteral("topic"), QStringLiteral("Open idea %1 of round %2").arg(i).arg(round));
        idea.setText(QStringLiteral("text"), QStringLiteral("Kept from before, %1 of round %2.").arg(i).arg(round));
        workspace.save(idea);
    }
    return projectID;
}

// An answer with one work idea for every slot, each citing a saved reference.
QJsonObject fullAnswer(int round)
{
    QJsonArray ideas;
    for (int slot = 1; slot <= queueTarget; ++slot)
        ideas.append(QJsonObject{{QStringLiteral("slot"), slot},
                                 {QStringLiteral("kind"), QStringLiteral("work")},
                                 {QStringLiteral("topic"), QStringLiteral("Round %1 idea %2").arg(round).arg(slot)},
                                 {QStringLiteral("text"), QStringLiteral("A hook for round %1, idea %2.").arg(round).arg(slot)},
                                 {QStringLiteral("sourceId"), QStringLiteral("s%1").arg(slot % 3 + 1)}});
    return QJsonObject{{QStringLiteral("ideas"), ideas}};
}

QCoro::Task<void> refreshInto(const ContentStudio& studio, QString projectID, int& written)
{
    const QStringList noWarnings;
    const ideas::RefreshResult result =
        co_await ideas::refresh(studio, projectID, noWarnings, false, QDateTime::currentDateTimeUtc());
    written = result.written;
}

void refreshIdeaQueue(benchmark::State& state)
{
    QTemporaryDir scratch;
    Workspace workspace(bench::copyOfWorkspace(recordCount, scratch.filePath(QStringLiteral("workspace"))));
    workspace.set(QStringLiteral("ideaQueueTarget"), queueTarget);
    int round = 0;
    QJsonObject answer;
    WritingModel model;
    model.provider = QStringLiteral("agent");
    model.object = [&answer](QString, QJsonObject, CancellationToken) -> QCoro::Task<QJsonObject> {
        co_return QJsonObject(answer);
    };
    const ContentStudio studio(workspace, false, model);
    for (auto _ : state) {
        state.PauseTiming();
        const QString projectID = newProject(workspace, ++round, int(state.range(0)));
        answer = fullAnswer(round);
        int written = -1;
        state.ResumeTiming();
        // The back end answers at once, so the refresh runs to its end without suspending.
        auto running = refreshInto(studio, projectID, written);
        if (written != state.range(0))
            state.SkipWithError("the refresh did not fill the queue");
    }
    state.counters["records"] = double(workspace.records().size());
}
BENCHMARK(refreshIdeaQueue)->Arg(5)->Arg(queueTarget)->Unit(benchmark::kMillisecond)->Iterations(30);

// The raw floor: every payload read once, and the missing rows inserted in one immediate transaction.
void rawReadAndInsert(benchmark::State& state)
{
    QTemporaryDir scratch;
    const QString folder = bench::copyOfWorkspace(recordCount, scratch.filePath(QStringLiteral("workspace")));
    sqlite3* handle = nullptr;
    sqlite3_open_v2(QDir(folder).filePath(QStringLiteral("workspace.sqlite")).toUtf8().constData(), &handle,
                    SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(handle, 5000);
    sqlite3_stmt* read = nullptr;
    sqlite3_prepare_v2(handle, "SELECT kind, payload FROM records ORDER BY rowid DESC", -1, &read, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(handle, "INSERT INTO records (id, kind, project_id, payload) VALUES (?, 'idea', 'bench', ?)", -1,
                       &insert, nullptr);
    int round = 0;
    for (auto _ : state) {
        qint64 bytes = 0;
        while (sqlite3_step(read) == SQLITE_ROW)
            bytes += sqlite3_column_bytes(read, 1);
        sqlite3_reset(read);
        benchmark::DoNotOptimize(bytes);
        ++round;
        sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < state.range(0); ++i) {
            const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
            const QByteArray payload = QStringLiteral("{\"topic\":\"Round %1 idea %2\"}").arg(round).arg(i).toUtf8();
            sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, payload.constData(), int(payload.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(read);
    sqlite3_finalize(insert);
    sqlite3_close_v2(handle);
}
BENCHMARK(rawReadAndInsert)->Arg(5)->Arg(queueTarget)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::AddCustomContext("target", "one idea-queue generation under 20 ms at 10,000 records");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
