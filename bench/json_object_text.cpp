// Records' fields kept as their compact text (json::ObjectText) beside the parsed QJsonObject they
// replace: loading fifty thousand record payloads as the store reads them from SQLite (time, and
// the heap the loaded fields keep), and reading five fields of every loaded record.

#include "BenchReport.h"
#include "BenchWorkspaces.h"
#include "base/Json.h"
#include "base/JsonObjectText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <malloc.h>

using namespace quillmere;
using json::ObjectText;

namespace {

constexpr int recordCount = 50000;

// A draft's payload as the store writes it: about twenty fields, 1 KB of text with line breaks
// and quotes, a nested schedule and a few lists.
QByteArray payload(int i)
{
    // Both parts are zero-padded so that ids have one length: the largest i, 49999, is c34f in hex
    // and fills its four digits, and 49999 * 7919 = 395942081 still fits an int and the twelve
    // decimal digits.
    const QString id = QStringLiteral("3f2a%1-7c1e-4b8a-9d2f-%2").arg(i, 4, 16, QLatin1Char('0')).arg(i * 7919, 12, 10, QLatin1Char('0'));
    QString content = bench::paragraph(i);
    // Line breaks and straight quotes have to be escaped in JSON, and the curly quotes and the
    // dash take several bytes in UTF-8, so reading the content means decoding it and not just
    // copying plain ASCII.
    content.insert(400, QStringLiteral("\n\n\u201cQuoted\u201d \"words\" \u2014 and a list:\n- one\n- two\n"));
    // The day runs from 01 to 28 and wraps (i = 27 gives 28, i = 28 gives 01), so it is a valid
    // date for every i.
    const QJsonObject schedule{{"status", i % 3 ? "scheduled" : "posted"},
                               {"slotAt", QStringLiteral("2026-12-%1T09:30:00Z").arg(1 + i % 28, 2, 10, QLatin1Char('0'))},
                               {"pickedAt", "2026-11-30T18:02:11Z"},
                               {"url", QStringLiteral("https://example.org/posts/%1").arg(i)}};
    // Exactly twenty top-level fields, with the schedule counting as one. loadFiftyThousandRecords
    // checks for that number, so a field added or removed here must change it there too.
    const QJsonObject fields{{"id", id},
                             {"projectId", "8d1c0a4e-55aa-4f6e-9a51-0c2f7e3b9a10"},
                             {"kind", "draft"},
                             {"createdAt", "2026-11-29T08:15:42.120Z"},
                             {"updatedAt", QStringLiteral("2026-12-01T10:%1:00.000Z").arg(i % 60, 2, 10, QLatin1Char('0'))},
                             {"title", QStringLiteral("Draft %1: owning your folder").arg(i)},
                             {"content", content},
                             {"format", "thread"},
                             {"status", "ready"},
                             {"platform", i % 2 ? "linkedin" : "x"},
                             {"tone", "plain"},
                             {"brief", "Why small tools beat platforms for a writer who ships in public."},
                             {"provider", "local"},
                             {"model", "writer-7b"},
                             {"bookmarked", i % 5 == 0},
                             {"longPost", false},
                             {"revision", i % 17},
                             {"sourceIds", QJsonArray{QStringLiteral("src-%1").arg(i % 97), QStringLiteral("src-%1").arg(i % 89)}},
                             {"schedule", schedule},
                             {"tiktokCoverTime", 1.5}};
    return json::write(fields);
}

const std::vector<QByteArray>& payloads()
{
    // Built on the first call and kept until the process ends, so both representations and both
    // benchmarks read the same bytes.
    static const std::vector<QByteArray> all = [] {
        std::vector<QByteArray> list;
        list.reserve(recordCount);
        for (int i = 0; i < recordCount; ++i)
            list.push_back(payload(i));
        return list;
    }();
    return all;
}

// Bytes in blocks now allocated, not what the process holds from the system: memory freed but kept
// by the allocator for reuse does not count.
size_t heapInUse() { return mallinfo2().uordblks; }

struct Loaded {
    double milliseconds = 0;
    double megabytes = 0;
};

// Loads every payload as the store does, from bytes SQLite hands over (copied into a new
// QByteArray), keeping what `read` makes of each; the heap is what the kept values hold.
template<typename Value, typename Read>
Loaded load(std::vector<Value>& kept, Read read)
{
    kept.clear();
    // Clearing keeps the vector's capacity; the old buffer is given up here, before the heap is
    // first read.
    kept.shrink_to_fit();
    const size_t heapBefore = heapInUse();
    const qint64 start = bench::monotonicNanoseconds();
    // Reserved in one step, so the timed loop never moves values already read into a larger
    // buffer.
    kept.reserve(recordCount);
    // The copy is a temporary that ends with each statement, so its buffer stays in the heap
    // figure only if the kept value holds on to it.
    for (const QByteArray& stored : payloads())
        kept.push_back(read(QByteArray(stored.constData(), stored.size())));
    // The clock is read before the heap is asked again, which keeps the cost of that query out of
    // the time.
    const qint64 took = bench::monotonicNanoseconds() - start;
    return {double(took) / 1e6, double(heapInUse() - heapBefore) / (1024.0 * 1024.0)};
}

// The result is dereferenced unchecked, so this takes only bytes that are known to parse, as those
// from payload() must.
ObjectText readText(const QByteArray& bytes) { return *ObjectText::fromJson(bytes); }
// A payload that failed to parse would give an empty object here, not an error.
QJsonObject readObject(const QByteArray& bytes) { return QJsonDocument::fromJson(bytes).object(); }

// Size of the raw JSON, in the same 1024 * 1024 unit as Loaded::megabytes, so the two can be
// compared directly.
double payloadMegabytes()
{
    double bytes = 0;
    for (const QByteArray& stored : payloads())
        bytes += stored.size();
    return bytes / (1024.0 * 1024.0);
}

void loadFiftyThousandRecords(benchmark::State& state)
{
    std::vector<double> textTimes, objectTimes, textHeap, objectHeap;
    for (auto _ : state) {
        std::vector<QJsonObject> objects;
        const Loaded object = load(objects, readObject);
        // The parsed objects are released before the texts load, so the two sets are never in
        // memory together.
        objects.clear();
        objects.shrink_to_fit();
        std::vector<ObjectText> texts;
        const Loaded text = load(texts, readText);
        if (texts.size() != size_t(recordCount) || texts.back().size() != 20)
            state.SkipWithError("a payload was not read");
        textTimes.push_back(text.milliseconds);
        objectTimes.push_back(object.milliseconds);
        textHeap.push_back(text.megabytes);
        objectHeap.push_back(object.megabytes);
        // Only the text load counts as the benchmark's own time, converted from milliseconds to
        // seconds; the object load appears just as the reference in the report.
        state.SetIterationTime(text.milliseconds / 1e3);
    }
    bench::report(state, {{.name = "time", .unit = "ms", .value = bench::median(textTimes),
                           .reference = "QJsonDocument::fromJson", .referenceValue = bench::median(objectTimes)},
                          {.name = "memory", .unit = "MB", .value = bench::median(textHeap),
                           .reference = "parsed QJsonObjects", .referenceValue = bench::median(objectHeap),
                           .details = {{"payload", payloadMegabytes()}}}});
}
BENCHMARK(loadFiftyThousandRecords)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Five fields of every loaded record, as a list of drafts reads them.
template<typename Fields>
qsizetype readFiveFields(const std::vector<Fields>& records)
{
    // The sum makes every value read count towards a result the caller compares. Record 0 adds 27
    // for the title, 5 for "ready", 24 for the timestamp, 1 for the bookmark and 4 for the
    // schedule's fields: 61.
    qsizetype total = 0;
    for (const Fields& fields : records) {
        total += fields.value(QLatin1StringView("title")).toString().size();
        total += fields.value(QLatin1StringView("status")).toString().size();
        total += fields.value(QLatin1StringView("updatedAt")).toString().size();
        total += fields.value(QLatin1StringView("bookmarked")).toBool();
        total += fields.value(QLatin1StringView("schedule")).toObject().size();
    }
    return total;
}

void readFiveFieldsOfEachRecord(benchmark::State& state)
{
    std::vector<ObjectText> texts;
    // Loaded once, outside the measured loop; the time and heap figures that load returns are not
    // used here.
    load(texts, readText);
    std::vector<QJsonObject> objects;
    load(objects, readObject);
    std::vector<double> textTimes, objectTimes;
    for (auto _ : state) {
        qint64 start = bench::monotonicNanoseconds();
        const qsizetype fromObjects = readFiveFields(objects);
        objectTimes.push_back(double(bench::monotonicNanoseconds() - start) / 1e6);
        start = bench::monotonicNanoseconds();
        const qsizetype fromTexts = readFiveFields(texts);
        const double took = double(bench::monotonicNanoseconds() - start) / 1e6;
        textTimes.push_back(took);
        // Both sets come from the same payloads, so their totals must agree; a field that one side
        // cannot find or converts to another length shows up here.
        if (fromTexts != fromObjects)
            state.SkipWithError("the fields read differ");
        state.SetIterationTime(took / 1e3);
    }
    bench::report(state, {.name = "time", .unit = "ms", .value = bench::median(textTimes),
                          .reference = "QJsonObject::value", .referenceValue = bench::median(objectTimes)});
}
BENCHMARK(readFiveFieldsOfEachRecord)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) { return bench::runCoreBenchmarks(argc, argv); }
