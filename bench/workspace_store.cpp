// The workspace store on a generated workspace of 10,000 records (drafts of about 1 KB):
// opening with the first reload, reload(), saving one draft, and the idle external-write check.

#include "workspace/Workspace.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace quillmere;

namespace {

constexpr int recordCount = 10000;

QString paragraph(int seed)
{
    QString text;
    while (text.size() < 1000)
        text += QStringLiteral("Draft %1 talks about small tools, owning your folder and shipping in public. ").arg(seed);
    return text;
}

// Builds the workspace once per run and keeps it for every benchmark.
QString generatedWorkspace()
{
    static QTemporaryDir folder;
    static bool generated = false;
    if (!generated) {
        generated = true;
        Workspace workspace(folder.path());
        if (workspace.startupError())
            qFatal("could not open the generated workspace");
        WorkspaceDatabase& database = *workspace.database();
        database.execute("BEGIN IMMEDIATE");
        QStringList projects;
        for (int p = 0; p < 20; ++p) {
            WorkspaceRecord project = WorkspaceRecord::newRecord(QStringLiteral("project"), QString());
            project.setText(QStringLiteral("name"), QStringLiteral("Project %1").arg(p));
            projects.append(database.put(project).id());
        }
        for (int i = 0; i < recordCount - 20; ++i) {
            const QString projectID = projects[i % projects.size()];
            WorkspaceRecord record;
            if (i % 10 < 8) {
                record = WorkspaceRecord::newRecord(QStringLiteral("draft"), projectID);
                record.setText(QStringLiteral("title"), QStringLiteral("Draft %1").arg(i));
                record.setText(QStringLiteral("content"), paragraph(i));
            } else if (i % 10 == 8) {
                record = WorkspaceRecord::newRecord(QStringLiteral("idea"), projectID);
                record.setText(QStringLiteral("topic"), QStringLiteral("Idea %1").arg(i));
                record.setText(QStringLiteral("text"), paragraph(i).left(300));
            } else {
                record = WorkspaceRecord::newRecord(QStringLiteral("source"), projectID);
                record.setText(QStringLiteral("title"), QStringLiteral("Source %1").arg(i));
                record.setText(QStringLiteral("text"), paragraph(i).left(500));
            }
            database.put(record);
        }
        database.execute("COMMIT");
    }
    return folder.path();
}

void openAndFirstReload(benchmark::State& state)
{
    const QString path = generatedWorkspace();
    for (auto _ : state) {
        Workspace workspace(path);
        if (workspace.startupError() || workspace.records().size() < recordCount)
            state.SkipWithError("the workspace did not open");
        benchmark::DoNotOptimize(workspace.records().size());
    }
}
BENCHMARK(openAndFirstReload)->Unit(benchmark::kMillisecond);

void reload(benchmark::State& state)
{
    Workspace workspace(generatedWorkspace());
    for (auto _ : state)
        workspace.reload();
}
BENCHMARK(reload)->Unit(benchmark::kMillisecond);

void saveOneDraft(benchmark::State& state)
{
    Workspace workspace(generatedWorkspace());
    WorkspaceRecord draft;
    for (const WorkspaceRecord& record : workspace.records())
        if (record.kind == QLatin1String("draft")) {
            draft = record;
            break;
        }
    workspace.selectProject(draft.projectID());
    int edit = 0;
    for (auto _ : state) {
        draft.setText(QStringLiteral("content"), paragraph(++edit));
        draft = workspace.save(draft);
    }
}
BENCHMARK(saveOneDraft)->Unit(benchmark::kMillisecond);

void idleRefreshAfterExternalWrite(benchmark::State& state)
{
    Workspace workspace(generatedWorkspace());
    for (auto _ : state)
        workspace.refreshAfterExternalWrite();
}
BENCHMARK(idleRefreshAfterExternalWrite)->Unit(benchmark::kMicrosecond);

} // namespace


BENCHMARK_MAIN();
