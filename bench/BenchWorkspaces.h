#pragma once
// What the benches share: generated workspaces of a given size, a clock, medians, and waiting for
// the event loop to go idle. A workspace holds `records` records (eight in ten drafts of about
// 1 KB, then ideas and sources) in its selected project, written in one transaction through the
// store's database. Each size is generated once per run and copied for every bench that uses it,
// so one bench's writes never reach another; QUILLMERE_BENCH_CACHE names a folder that keeps them
// for all the programs of one run (scripts/run-benches.sh sets it).

#include "workspace/RecordSummary.h"
#include "workspace/Workspace.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <time.h>

namespace quillmere::bench {

inline qint64 monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// About 1 KB of draft text that differs with `seed`.
inline QString paragraph(int seed)
{
    QString text;
    while (text.size() < 1000)
        text += QStringLiteral("Draft %1 talks about small tools, owning your folder and shipping in public. ").arg(seed);
    return text;
}

// The mix of a generated workspace: 80% drafts of about 1 KB, 10% ideas, 10% sources.
inline WorkspaceRecord benchRecord(int i, const QString& projectID)
{
    WorkspaceRecord record;
    if (i % 10 < 8) {
        record = WorkspaceRecord::newRecord(QStringLiteral("draft"), projectID, QDateTime::currentDateTimeUtc());
        record.setText(QStringLiteral("title"), QStringLiteral("Draft %1").arg(i));
        record.setText(QStringLiteral("content"), paragraph(i));
    } else if (i % 10 == 8) {
        record = WorkspaceRecord::newRecord(QStringLiteral("idea"), projectID, QDateTime::currentDateTimeUtc());
        record.setText(QStringLiteral("topic"), QStringLiteral("Idea %1").arg(i));
        record.setText(QStringLiteral("text"), paragraph(i).left(300));
    } else {
        record = WorkspaceRecord::newRecord(QStringLiteral("source"), projectID, QDateTime::currentDateTimeUtc());
        record.setText(QStringLiteral("title"), QStringLiteral("Source %1").arg(i));
        record.setText(QStringLiteral("text"), paragraph(i).left(500));
    }
    return record;
}

inline QString cacheFolder()
{
    const QString named = qEnvironmentVariable("QUILLMERE_BENCH_CACHE");
    if (!named.isEmpty()) {
        QDir().mkpath(named);
        return named;
    }
    static QTemporaryDir own;
    return own.path();
}

// The generated workspace of this size, made on first use; never written to afterwards.
// A workspace kept in the cache folder under `name`, filled by `fill` in one transaction the first
// time it is asked for and opened once more, so that it stands as a writer's workspace does after its
// first start.
inline QString cachedWorkspace(const QString& name, const std::function<void(Workspace&)>& fill)
{
    const QString folder = QDir(cacheFolder()).filePath(name);
    const QString done = folder + QStringLiteral(".done");
    if (QFile::exists(done))
        return folder;
    QDir(folder).removeRecursively();
    {
        Workspace workspace(folder);
        if (workspace.startupError())
            qFatal("%s", qPrintable(*workspace.startupError()));
        workspace.withChanges([&] { fill(workspace); });
    }
    // Opening once more brings the file to the state a writer's workspace is in after its first
    // start (content identifiers filled in), so no bench times that one-off work.
    if (Workspace(folder).startupError())
        qFatal("could not reopen the generated workspace");
    QFile marker(done);
    if (!marker.open(QIODevice::WriteOnly))
        qFatal("could not mark the generated workspace");
    return folder;
}

inline QString generatedWorkspace(int records)
{
    return cachedWorkspace(QStringLiteral("records-%1").arg(records), [records](Workspace& workspace) {
        const QString projectID = workspace.projectID();
        WorkspaceDatabase& database = *workspace.database();
        for (int i = 0; i < records; ++i)
            database.writeRecord(benchRecord(i, projectID));
    });
}

// A private copy of the generated workspace of this size at `destination`.
inline QString copyOfWorkspace(int records, const QString& destination)
{
    const QString source = generatedWorkspace(records);
    QDir(destination).removeRecursively();
    std::filesystem::copy(source.toStdString(), destination.toStdString(), std::filesystem::copy_options::recursive);
    return destination;
}

// A workspace open on a private copy of the generated workspace of this size, in a folder of
// `scratch`; stops the program when it cannot open.
inline std::unique_ptr<Workspace> openCopy(int records, const QTemporaryDir& scratch,
                                           Workspace::Opening opening = Workspace::Opening::now)
{
    auto workspace = std::make_unique<Workspace>(copyOfWorkspace(records, scratch.filePath(QStringLiteral("ws"))),
                                                 nullptr, opening);
    if (workspace->startupError())
        qFatal("%s", qPrintable(*workspace->startupError()));
    return workspace;
}

// The n-th record of a kind in the lists' order (newest row first, out of the trash); read by
// the summaries while the lists are unread, so that picking it reads no list.
inline WorkspaceRecord nthRecord(const Workspace& workspace, const QString& kind, int n)
{
    if (!workspace.recordsRead()) {
        std::optional<WorkspaceRecord> found;
        workspace.visitSummaries(kind, std::nullopt, [&](const RecordSummary& summary) {
            if (summary.trashed || !summary.listed || n-- > 0)
                return true;
            found = workspace.storedRecord(summary.id);
            return false;
        });
        if (!found)
            qFatal("the workspace holds too few records of kind %s", qPrintable(kind));
        return *found;
    }
    for (const WorkspaceRecord& record : workspace.records())
        if (record.kind == kind && n-- == 0)
            return record;
    qFatal("the workspace holds too few records of kind %s", qPrintable(kind));
}

// The eleventh draft of the records: one well inside the list, the same in every bench.
inline WorkspaceRecord someDraft(const Workspace& workspace)
{
    return nthRecord(workspace, QStringLiteral("draft"), 10);
}

// Runs the event loop until a pass finds nothing to do (posted events, zero timers, paints);
// returns the passes that did something.
inline int processUntilIdle()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    int rounds = 0;
    while (rounds < 100000 && dispatcher->processEvents(QEventLoop::AllEvents))
        ++rounds;
    return rounds;
}

// Types one letter into a widget and waits until the event loop is idle; returns nanoseconds.
inline qint64 keystroke(QObject* target)
{
    const qint64 start = monotonicNanoseconds();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(target, &release);
    processUntilIdle();
    return monotonicNanoseconds() - start;
}

// Runs `action` and waits until the event loop is idle; returns milliseconds.
inline double timedMilliseconds(const std::function<void()>& action)
{
    const qint64 start = monotonicNanoseconds();
    action();
    processUntilIdle();
    return double(monotonicNanoseconds() - start) / 1e6;
}

} // namespace quillmere::bench
