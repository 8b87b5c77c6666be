// Ranking what a platform search found: shortlisting 10,000 generated source items (filters,
// repeats by link and by text, traction and freshness, the best 36) and spreading 10,000 assessed
// items across authors and topics, each beside sorting the same items by one number read from
// them, in the same run.

#include "BenchReport.h"
#include "BenchWorkspaces.h"
#include "research/Shortlist.h"
#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>
#include <QTimeZone>

using namespace quillmere;

namespace {

constexpr int itemCount = 10000;
const QDateTime benchNow(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());

// A post as the live search writes it: 80 to 400 characters, a link in one of three, some repeats
// of an earlier text or link, replies, reposts, old posts and posts with little traction among
// them, dated up to eight days back.
QJsonObject sourceItem(int i)
{
    QString text = QStringLiteral("Post %1 on small tools, owning your folder and shipping in public. ").arg(i % 9000);
    for (int extra = i % 5; extra > 0; --extra)
        text += QStringLiteral("More words about writing every morning, %1 of them. ").arg(extra);
    if (i % 3 == 0)
        text += QStringLiteral(" https://example.com/articles/%1?ref=feed").arg(i);
    QJsonObject item{{"title", text.left(100)},
                     {"text", text},
                     {"url", QStringLiteral("https://x.com/i/web/status/%1").arg(i % 9500)},
                     {"author", QStringLiteral("author%1").arg(i % 700)},
                     {"origin", "X · Direct API"},
                     {"topic", QStringLiteral("topic %1").arg(i % 3)},
                     {"postedAt", workspaceTimestamp(benchNow.addSecs(-qint64(i) * 8 * 86400 / itemCount))},
                     {"isReply", i % 17 == 0},
                     {"isRepost", i % 19 == 0}};
    item.insert("likes", (i * 7919) % 3000);
    if (i % 4 != 0)
        item.insert("reposts", QString::number((i * 31) % 200));
    if (i % 6 != 0)
        item.insert("replies", (i * 13) % 90);
    return item;
}

// What the relevance assessment keeps of a candidate: its source, a topic and a score.
QJsonObject assessedItem(int i)
{
    return QJsonObject{{"score", (i * 7919) % 101},
                       {"topic", QStringLiteral("Topic %1").arg(i % 40)},
                       {"headline", QStringLiteral("Headline %1").arg(i)},
                       {"source", sourceItem(i)}};
}

template <typename Make> QList<QJsonObject> generated(Make make)
{
    QList<QJsonObject> items;
    items.reserve(itemCount);
    for (int i = 0; i < itemCount; ++i)
        items << make(i);
    return items;
}

// The reference: the items copied and sorted by one number read from each, highest first.
qsizetype sortByOneNumber(const QList<QJsonObject>& items, QLatin1StringView key)
{
    struct Keyed {
        double number;
        QJsonObject item;
    };
    std::vector<Keyed> sorted;
    sorted.reserve(size_t(items.size()));
    for (const QJsonObject& item : items)
        sorted.push_back({item.value(key).toDouble(), item});
    std::stable_sort(sorted.begin(), sorted.end(), [](const Keyed& a, const Keyed& b) { return a.number > b.number; });
    return sorted.front().item.size();
}

template <typename Run> double milliseconds(Run run)
{
    const qint64 start = bench::monotonicNanoseconds();
    run();
    return double(bench::monotonicNanoseconds() - start) / 1e6;
}

void shortlistTenThousandItems(benchmark::State& state)
{
    const QList<QJsonObject> items = generated(sourceItem);
    std::vector<double> times, references;
    qsizetype kept = 0;
    for (auto _ : state) {
        references.push_back(milliseconds([&] { benchmark::DoNotOptimize(sortByOneNumber(items, QLatin1StringView("likes"))); }));
        QList<research::Candidate> best;
        const double took = milliseconds([&] {
            best = research::shortlist(items, research::ResearchPlatform::x, benchNow, QStringLiteral("@author5"), {});
        });
        kept = best.size();
        if (kept != research::shortlistLimit)
            state.SkipWithError("the shortlist did not fill");
        times.push_back(took);
        state.SetIterationTime(took / 1e3);
    }
    bench::Figure figure = bench::beside("time", bench::median(times), "sorting by likes", bench::median(references));
    figure.targetRatio = 10;
    figure.details = {{"items", itemCount}, {"kept", double(kept)}};
    bench::report(state, figure);
}
BENCHMARK(shortlistTenThousandItems)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void diversifyTenThousandItems(benchmark::State& state)
{
    const QList<QJsonObject> items = generated(assessedItem);
    std::vector<double> times, references;
    for (auto _ : state) {
        references.push_back(milliseconds([&] { benchmark::DoNotOptimize(sortByOneNumber(items, QLatin1StringView("score"))); }));
        QList<QJsonObject> chosen;
        const double took = milliseconds([&] { chosen = research::diversify(items); });
        if (chosen.size() != research::diversifyLimit)
            state.SkipWithError("diversify did not fill");
        times.push_back(took);
        state.SetIterationTime(took / 1e3);
    }
    bench::Figure figure = bench::beside("time", bench::median(times), "sorting by score", bench::median(references));
    figure.targetRatio = 10;
    figure.details = {{"items", itemCount}};
    bench::report(state, figure);
}
BENCHMARK(diversifyTenThousandItems)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

int main(int argc, char** argv) { return bench::runCoreBenchmarks(argc, argv); }
