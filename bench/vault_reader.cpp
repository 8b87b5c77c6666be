// The vault reader over a vault of 10,000 notes: one listing of the whole vault and one preview of
// eight notes, against `find` listing the same notes with their sizes and times plus `cat` of the
// same eight files, measured in the same run. Target: within 3 times the reference.
#include "BenchReport.h"
#include "BenchWorkspaces.h"

#include "ideas/ObsidianVault.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <vector>

namespace quillmere {
namespace {

constexpr int folders = 100;
constexpr int notesPerFolder = 100;

// A vault of 10,000 notes of a few hundred bytes, in 100 folders, made once per run.
const QString& vault()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        const QByteArray body = "---\ntags: [bench]\n---\n" + QByteArray(400, 'w') + "\n";
        for (int f = 0; f < folders; ++f) {
            const QString folder = dir.filePath(QStringLiteral("Folder %1").arg(f));
            QDir().mkpath(folder);
            for (int n = 0; n < notesPerFolder; ++n) {
                QFile file(folder + QStringLiteral("/Note %1.md").arg(n));
                if (file.open(QIODevice::WriteOnly))
                    file.write(body);
            }
        }
    }
    static const QString path = dir.path();
    return path;
}

QStringList previewed()
{
    QStringList ids;
    for (int i = 0; i < ideas::ObsidianVault::maxPreviewed; ++i)
        ids << QStringLiteral("Folder %1/Note %2.md").arg(i * 11).arg(i * 7);
    return ids;
}

double runReference(const QString& root, const QStringList& ids)
{
    QElapsedTimer timer;
    timer.start();
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    find.start(QStringLiteral("find"), {root, QStringLiteral("-name"), QStringLiteral("*.md"), QStringLiteral("-type"), QStringLiteral("f"),
                                        QStringLiteral("-printf"), QStringLiteral("%s %T@ %P\\n")});
    find.waitForFinished();
    QStringList files;
    for (const QString& id : ids)
        files << root + u'/' + id;
    QProcess cat;
    cat.setStandardOutputFile(QProcess::nullDevice());
    cat.start(QStringLiteral("cat"), files);
    cat.waitForFinished();
    return double(timer.nsecsElapsed()) / 1e6;
}

void listAndPreview(benchmark::State& state)
{
    const QString root = vault();
    const QStringList ids = previewed();
    std::vector<double> values;
    std::vector<double> references;
    int listed = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const ideas::ObsidianVault opened(root);
        const ideas::VaultListing listing = opened.list(QString());
        const ideas::VaultPreviews previews = opened.preview(ids);
        const double value = double(timer.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(previews.characters);
        listed = listing.total;
        values.push_back(value);
        references.push_back(runReference(root, ids));
        state.SetIterationTime(value / 1000.0);
    }
    bench::Figure figure;
    figure.value = bench::median(values);
    figure.reference = "find + cat of the same notes";
    figure.referenceValue = bench::median(references);
    figure.targetRatio = 3.0;
    figure.details = {{"notes_listed", double(listed)}, {"notes_in_vault", double(folders * notesPerFolder)}};
    bench::report(state, figure);
}
BENCHMARK(listAndPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace
} // namespace quillmere

int main(int argc, char** argv)
{
    return quillmere::bench::runWindowBenchmarks(argc, argv, "vault list and preview: within 3x of find + cat");
}
