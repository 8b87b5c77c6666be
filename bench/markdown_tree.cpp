// One Markdown body read into its tree, as the library's preview and the long-form exports read
// a writer's body on the GUI thread: a hostile body (an unclosed link destination, "[a](<b",
// repeated) beside plain prose of the same size, at sizes under and well past the parse cap.

#include "BenchReport.h"
#include "BenchWorkspaces.h"
#include "base/MarkdownTree.h"

using namespace quillmere;

namespace {

QString repeatedTo(const QString& unit, qsizetype bytes) { return unit.repeated(bytes / unit.size()); }

double treeMilliseconds(const QString& markdown)
{
    const qint64 start = bench::monotonicNanoseconds();
    int nodes = 0;
    MarkdownTree(markdown).walk([&](MarkdownTree::Event, const MarkdownNode&) { ++nodes; });
    benchmark::DoNotOptimize(nodes);
    return double(bench::monotonicNanoseconds() - start) / 1e6;
}

void hostileBodyBesidePlainText(benchmark::State& state)
{
    const qsizetype bytes = state.range(0) * 1024;
    const QString hostile = repeatedTo(QStringLiteral("[a](<b"), bytes);
    const QString plain = repeatedTo(QStringLiteral("Plain words of a long post. "), bytes);
    std::vector<double> hostileTimes, plainTimes;
    for (auto _ : state) {
        plainTimes.push_back(treeMilliseconds(plain));
        const double took = treeMilliseconds(hostile);
        hostileTimes.push_back(took);
        state.SetIterationTime(took / 1e3);
    }
    bench::report(state, {.name = "time", .unit = "ms", .value = bench::median(hostileTimes),
                          .reference = "plain text of the same size", .referenceValue = bench::median(plainTimes),
                          .details = {{"kilobytes", double(state.range(0))}}});
}
BENCHMARK(hostileBodyBesidePlainText)->Arg(60)->Arg(240)->Arg(960)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) { return bench::runCoreBenchmarks(argc, argv); }
