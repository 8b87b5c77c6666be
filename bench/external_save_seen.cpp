// Another process's save as the open window sees it, with nobody asking the window to look: a
// child process (this program run again with --save-draft) opens the workspace file with the
// store's own connection, saves an edited draft and prints when its commit returned, on
// CLOCK_MONOTONIC. The figure is the time from that commit until the window (shown offscreen, with
// the file watch the application keeps beside its workspace) has the new text in its records and
// the event loop is idle, on generated workspaces of 10,000 and 50,000 records. No poll runs: the
// file watch alone brings the save in. The reference is the child's own save, timed around its put.
#include "BenchReport.h"
#include "BenchWorkspaces.h"

#include "app/AppServices.h"
#include "app/ui/WorkspaceWindow.h"
#include "base/JsonObjectText.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceDatabase.h"
#include "workspace/WorkspaceFileWatch.h"

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace quillmere;
using namespace quillmere::bench;

namespace {

const char* const saveDraftMode = "--save-draft";

// The child: reads the draft's fields from standard input, saves it to the workspace file and
// prints "<commit returned> <save took>" in nanoseconds.
int saveDraft(const char* path)
{
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    const std::optional<json::ObjectText> fields = json::ObjectText::fromJson(QByteArray::fromStdString(input));
    if (!fields)
        return 2;
    try {
        WorkspaceDatabase database(QString::fromLocal8Bit(path));
        const WorkspaceRecord draft(QStringLiteral("draft"), *fields);
        const qint64 start = monotonicNanoseconds();
        database.put(draft);
        const qint64 committed = monotonicNanoseconds();
        std::printf("%lld %lld\n", static_cast<long long>(committed), static_cast<long long>(committed - start));
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 3;
    }
}

// The open window on a private copy, with the application's file watch beside its workspace.
struct Shown {
    QTemporaryDir scratch;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<WorkspaceFileWatch> watch;
    std::unique_ptr<WorkspaceWindow> window;
    WorkspaceRecord draft;

    explicit Shown(int records)
    {
        static AppServices services;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.filePath(QStringLiteral("preferences")));
        // Opened as the application opens it: the records stay on disk until something needs them all.
        workspace = openCopy(records, scratch, Workspace::Opening::onDemand);
        watch = std::make_unique<WorkspaceFileWatch>(*workspace);
        window = std::make_unique<WorkspaceWindow>(*workspace, services);
        window->show();
        processUntilIdle();
        draft = someDraft(*workspace);
    }
    ~Shown()
    {
        window.reset();
        watch.reset();
        workspace.reset();
    }

    // Whether the workspace's records hold the draft with this text, looking first at what the
    // last reload changed.
    bool holds(const QString& content) const
    {
        const Workspace::RecordsChange& change = workspace->lastRecordsChange();
        if (change.whole) {
            const std::optional<WorkspaceRecord> stored = workspace->storedRecord(draft.id());
            return stored && (*stored)[QStringLiteral("content")] == content;
        }
        for (const WorkspaceRecord& record : change.added)
            if (record.id() == draft.id())
                return record[QStringLiteral("content")] == content;
        return false;
    }

    struct Round {
        double save = 0; // the child's put
        double seen = 0; // commit to the records holding the text
        double idle = 0; // commit to the event loop idle after it
    };

    Round round(int edit)
    {
        const QString content = paragraph(3000000 + edit);
        draft.setText(QStringLiteral("content"), content);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(saveDraftMode), workspace->database()->path()});
        if (!child.waitForStarted())
            qFatal("the saving process did not start");
        child.write(draft.fields.toJson());
        child.closeWriteChannel();

        QEventLoop loop;
        qint64 seen = 0;
        const auto connection = QObject::connect(workspace.get(), &Workspace::recordsChanged, &loop, [&] {
            if (!seen && holds(content)) {
                seen = monotonicNanoseconds();
                loop.quit();
            }
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(connection);
        if (!seen)
            qFatal("the open window did not see the other process's save");
        processUntilIdle();
        const qint64 idle = monotonicNanoseconds();

        if (child.state() != QProcess::NotRunning)
            child.waitForFinished(60000);
        if (child.state() != QProcess::NotRunning || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            qFatal("the saving process failed: %s", child.readAllStandardError().constData());
        const QList<QByteArray> printed = child.readAllStandardOutput().trimmed().split(' ');
        if (printed.size() != 2)
            qFatal("the saving process printed no times");
        const qint64 committed = printed[0].toLongLong();
        if (const std::optional<WorkspaceRecord> stored = workspace->storedRecord(draft.id()))
            draft = *stored;
        return {double(printed[1].toLongLong()) / 1e6, double(seen - committed) / 1e6, double(idle - committed) / 1e6};
    }
};

void anotherProcessSaveIsSeen(benchmark::State& state)
{
    const int records = int(state.range(0));
    Shown shown(records);
    std::vector<double> idle, seen, saves;
    int edit = 0;
    for (auto _ : state) {
        const Shown::Round round = shown.round(++edit);
        state.SetIterationTime(round.idle / 1e3);
        idle.push_back(round.idle);
        seen.push_back(round.seen);
        saves.push_back(round.save);
    }
    Figure figure;
    figure.value = median(idle);
    figure.reference = "the other process's save";
    figure.referenceValue = median(saves);
    figure.targetValue = 100.0;
    figure.details = {{"records_ms", median(seen)},
                      {"slowest_ms", idle.empty() ? 0 : *std::max_element(idle.begin(), idle.end())}};
    report(state, figure);
}

} // namespace

BENCHMARK(anotherProcessSaveIsSeen)->Arg(10000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], saveDraftMode) == 0)
        return saveDraft(argv[2]);
    return bench::runWindowBenchmarks(argc, argv, "painted within 100 ms of the other process's commit at 10,000 and 50,000 records");
}
