// Attaching a 1 GB video to the workspace (checked, inspected, hashed while it is copied in one
// read, moved into place and recorded) against `sha256sum` of the same file followed by `cp` of it
// into the same folder, measured side by side in one run on the same disk. Target: below the
// reference. The 1 GB files live in a temporary folder beside the build and are deleted at the end.
#include "BenchReport.h"
#include "BenchWorkspaces.h"

#include "editors/TestVideo.h"
#include "media/VideoAttachments.h"
#include "support/TestSupport.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <vector>

namespace quillmere {
namespace {

constexpr qint64 videoSize = qint64(1) << 30;

// A real video followed by random bytes up to 1 GiB, so nothing is sparse or compressible.
bool writeLargeVideo(const QString& path)
{
    if (!test::writeTestVideo(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::Append))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator random(7);
    while (file.size() < videoSize) {
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        const qint64 room = videoSize - file.size();
        if (file.write(block.constData(), std::min<qint64>(room, block.size())) <= 0)
            return false;
    }
    return true;
}

double runReference(const QString& source, const QString& destination)
{
    QElapsedTimer timer;
    timer.start();
    QProcess sum;
    sum.setStandardOutputFile(QProcess::nullDevice());
    sum.start(QStringLiteral("sha256sum"), {source});
    sum.waitForFinished(-1);
    QProcess copy;
    copy.start(QStringLiteral("cp"), {source, destination});
    copy.waitForFinished(-1);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    QFile::remove(destination);
    return elapsed;
}

void attachLargeVideo(benchmark::State& state)
{
    // Beside the build, on the disk the workspace would be on; not /tmp, which may be memory.
    QTemporaryDir root(QDir::currentPath() + QStringLiteral("/attach-bench-XXXXXX"));
    const QString source = root.filePath(QStringLiteral("large.mp4"));
    if (!root.isValid() || !writeLargeVideo(source)) {
        state.SkipWithError("couldn't write the 1 GB video");
        return;
    }
    Workspace workspace(root.filePath(QStringLiteral("workspace")));
    const QString videos = root.filePath(QStringLiteral("workspace/videos"));
    std::vector<double> values;
    std::vector<double> references;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const media::AttachedVideo attached =
            test::await(media::attachVideo(workspace, source, media::inspectAttachableVideo, {}), 600000);
        const double value = double(timer.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(attached.record);
        // Each attach copies afresh: the stored copy from the last one goes.
        QFile::remove(attached.record[QStringLiteral("path")]);
        values.push_back(value);
        references.push_back(runReference(source, videos + QStringLiteral("/reference.mp4")));
        state.SetIterationTime(value / 1000.0);
    }
    bench::Figure figure;
    figure.value = bench::median(values);
    figure.reference = "sha256sum + cp of the same file";
    figure.referenceValue = bench::median(references);
    figure.targetRatio = 1.0;
    figure.details = {{"megabytes", double(videoSize) / 1e6}};
    bench::report(state, figure);
}
BENCHMARK(attachLargeVideo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace quillmere

int main(int argc, char** argv)
{
    return quillmere::bench::runWindowBenchmarks(argc, argv, "attach a 1 GB video: below sha256sum + cp");
}
