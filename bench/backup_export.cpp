// Backing up a workspace of 10,000 records with 200 MB of media (100 images of 1 MB and 4 videos
// of 25 MB): the whole archive written, from the store's snapshot to the finished file, against
// `zip -0 -r` of the same workspace folder in the same run. Both read every media byte; the export
// also hashes each file before writing (for data.json, which comes first) and again as it streams
// into the archive, builds data.json, and flushes the archive to the disk before it takes the
// destination's name. Target: within 1.5x; the time of the store's snapshot is a detail. Its
// memory: how far the process's peak resident size rose above its size before the export (the
// freed heap handed back first), within 64 MiB.
//
// Restoring that archive into a new, empty workspace as the window does (staged, planned against
// the store, applied under the publishing lock), against `unzip` of the same archive into a new
// folder in the same run. The restore also hashes every media file as it is extracted, links each
// into the workspace and flushes it, and writes every record through the store (its search index
// and revision history included). Target: within 2x. The figure's details split the restore into
// staging (extracting, hashing, reading data.json) and applying (media and records). Its memory
// is measured as the export's, within 64 MiB.
#include "BenchReport.h"
#include "BenchWorkspaces.h"

#include "backup/RestoreApply.h"
#include "backup/WorkspaceArchive.h"
#include "backup/WorkspaceBackup.h"
#include "support/TestSupport.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceDatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <cstring>

#include <malloc.h>

#include <vector>

namespace quillmere {
namespace {

// The process's resident size (VmRSS) or its peak since the last reset (VmHWM), in MiB.
double residentMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return double(line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong()) / 1024.0;
    }
    return 0;
}

// Hands the freed heap back to the system and starts the peak resident size afresh from the
// present size; returns that size in MiB.
double restartPeak()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        qFatal("could not reset the peak resident size");
    clear.close();
    return residentMiB("VmRSS:");
}

// The memory figure of a backup step: the peak's rise over the size before, within 64 MiB.
bench::Figure memoryFigure(const std::vector<double>& rises, const std::vector<double>& before)
{
    bench::Figure memory;
    memory.name = "memory";
    memory.unit = "MiB";
    memory.value = bench::median(rises);
    memory.reference = "resident before it";
    memory.referenceValue = bench::median(before);
    memory.targetValue = 64;
    return memory;
}

constexpr int records = 10'000;
constexpr int images = 100;
constexpr qsizetype imageSize = 1 << 20;
constexpr int videos = 4;
constexpr qsizetype videoSize = 25 << 20;

QByteArray patterned(qsizetype size, int seed)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 31 + i / 4093 + seed);
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("could not write %s", qPrintable(path));
}

// The generated workspace with its images and stored videos added, each video with its record.
void addMedia(Workspace& workspace)
{
    const QDir folder(*workspace.directory());
    folder.mkpath(QStringLiteral("images"));
    folder.mkpath(QStringLiteral("videos"));
    for (int i = 0; i < images; ++i)
        writeFile(folder.filePath(QStringLiteral("images/") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                  + QStringLiteral(".png")),
                  patterned(imageSize, i));
    workspace.withChanges([&] {
        for (int i = 0; i < videos; ++i) {
            const QByteArray bytes = patterned(videoSize, 100 + i);
            const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
            const QString path = folder.filePath(QStringLiteral("videos/") + hash + QStringLiteral(".mp4"));
            writeFile(path, bytes);
            WorkspaceRecord record = WorkspaceRecord::newRecord(QString(RecordKind::localVideo), QString(), workspace.now());
            record.setText(QStringLiteral("path"), path);
            record.setText(QStringLiteral("hash"), hash);
            record.fields.insert(RecordField::size, bytes.size());
            workspace.database()->writeRecord(record);
        }
    });
    workspace.reload();
}

double zipReference(const QString& folder, const QString& archive)
{
    QFile::remove(archive);
    QElapsedTimer timer;
    timer.start();
    QProcess zip;
    zip.setWorkingDirectory(folder);
    zip.start(QStringLiteral("zip"), {QStringLiteral("-0"), QStringLiteral("-r"), QStringLiteral("-q"), archive,
                                      QStringLiteral(".")});
    zip.waitForFinished(-1);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    if (zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0)
        qFatal("zip failed: %s", zip.readAllStandardError().constData());
    return elapsed;
}

void exportBesideZip(benchmark::State& state)
{
    QTemporaryDir scratch;
    const std::unique_ptr<Workspace> workspace = bench::openCopy(records, scratch);
    addMedia(*workspace);
    const QString archive = scratch.filePath(QStringLiteral("backup.zip"));
    const QString reference = scratch.filePath(QStringLiteral("reference.zip"));
    std::vector<double> values;
    std::vector<double> references;
    std::vector<double> rises, before, snapshotTimes;
    for (auto _ : state) {
        before.push_back(restartPeak());
        QElapsedTimer timer;
        timer.start();
        {
            const WorkspaceDatabase::Snapshot snapshot = workspace->database()->snapshot();
            snapshotTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
            WorkspaceArchive::write(snapshot.records, snapshot.settings, *workspace->directory(), archive, workspace->now());
        }
        const double value = double(timer.nsecsElapsed()) / 1e6;
        rises.push_back(residentMiB("VmHWM:") - before.back());
        values.push_back(value);
        references.push_back(zipReference(*workspace->directory(), reference));
        state.SetIterationTime(value / 1000.0);
    }
    bench::Figure figure;
    figure.value = bench::median(values);
    figure.reference = "zip -0 -r of the workspace folder";
    figure.referenceValue = bench::median(references);
    figure.targetRatio = 1.5;
    figure.details = {{"records", double(records)},
                      {"media_mb", double(images * imageSize + videos * videoSize) / double(1 << 20)},
                      {"archive_mb", double(QFileInfo(archive).size()) / double(1 << 20)},
                      {"snapshot_ms", bench::median(snapshotTimes)}};
    bench::report(state, {figure, memoryFigure(rises, before)});
}
BENCHMARK(exportBesideZip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

double unzipReference(const QString& archive, const QString& folder)
{
    QElapsedTimer timer;
    timer.start();
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-q"), archive, QStringLiteral("-d"), folder});
    unzip.waitForFinished(-1);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    if (unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0)
        qFatal("unzip failed: %s", unzip.readAllStandardError().constData());
    return elapsed;
}

void restoreBesideUnzip(benchmark::State& state)
{
    QTemporaryDir scratch;
    const QString archive = scratch.filePath(QStringLiteral("backup.zip"));
    {
        const std::unique_ptr<Workspace> source = bench::openCopy(records, scratch);
        addMedia(*source);
        const WorkspaceDatabase::Snapshot snapshot = source->database()->snapshot();
        WorkspaceArchive::write(snapshot.records, snapshot.settings, *source->directory(), archive, source->now());
    }
    std::vector<double> values;
    std::vector<double> references;
    std::vector<double> stageTimes;
    std::vector<double> applyTimes;
    std::vector<double> rises, before;
    int round = 0;
    for (auto _ : state) {
        // The last round's folders go first: a gigabyte each, and unzip's unwritten pages would
        // otherwise reach the disk during this round's restore.
        if (round > 0) {
            QDir(scratch.filePath(QStringLiteral("restored-%1").arg(round))).removeRecursively();
            QDir(scratch.filePath(QStringLiteral("unzipped-%1").arg(round))).removeRecursively();
        }
        ++round;
        const QString target = scratch.filePath(QStringLiteral("restored-%1").arg(round));
        Workspace workspace(target);
        before.push_back(restartPeak());
        QElapsedTimer timer;
        timer.start();
        auto [backup, files] = WorkspaceBackup::stage(archive, *workspace.directory());
        stageTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
        const WorkspaceBackup::RestorePlan plan = backup.restorePlan(workspace.database()->records());
        QCoro::Task<void> applying = restore::apply(workspace, backup, files, plan);
        test::await(std::move(applying), 600000);
        backup.discard();
        const double value = double(timer.nsecsElapsed()) / 1e6;
        rises.push_back(residentMiB("VmHWM:") - before.back());
        values.push_back(value);
        applyTimes.push_back(value - stageTimes.back());
        references.push_back(unzipReference(archive, scratch.filePath(QStringLiteral("unzipped-%1").arg(round))));
        state.SetIterationTime(value / 1000.0);
    }
    bench::Figure figure;
    figure.value = bench::median(values);
    figure.reference = "unzip of the same archive";
    figure.referenceValue = bench::median(references);
    figure.targetRatio = 2.0;
    figure.details = {{"records", double(records)},
                      {"media_mb", double(images * imageSize + videos * videoSize) / double(1 << 20)},
                      {"archive_mb", double(QFileInfo(archive).size()) / double(1 << 20)},
                      {"stage_ms", bench::median(stageTimes)},
                      {"apply_ms", bench::median(applyTimes)}};
    bench::report(state, {figure, memoryFigure(rises, before)});
}
BENCHMARK(restoreBesideUnzip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace quillmere

int main(int argc, char** argv) { return quillmere::bench::runCoreBenchmarks(argc, argv); }
