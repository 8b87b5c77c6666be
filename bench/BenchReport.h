#pragma once
// How every bench reports a figure, so that one table can hold them all: each figure is a value
// measured as a writer or client meets it, the reference measured in the same run the same way,
// their ratio, and the target for that ratio (or for the value itself). A benchmark may report
// several figures ("time", "memory", ...); each becomes counters named <figure>.value,
// <figure>.reference, <figure>.ratio and <figure>.target (and <figure>.target_value for a target
// on the value), plus any details as <figure>.<detail>. bench/bench-table.py turns the JSON files
// of one run into build/bench-results.md, one row per figure.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::bench {

struct Figure {
    std::string name = "time"; // the figure within the benchmark
    std::string unit = "ms";
    double value = 0;
    std::string reference; // what the reference is, in a few words
    double referenceValue = 0;
    std::optional<double> targetRatio;
    std::optional<double> targetValue;
    std::vector<std::pair<std::string, double>> details;
};

// A figure measured beside its reference, in milliseconds.
inline Figure beside(std::string name, double value, std::string reference, double referenceValue)
{
    Figure figure;
    figure.name = std::move(name);
    figure.value = value;
    figure.reference = std::move(reference);
    figure.referenceValue = referenceValue;
    return figure;
}

inline void report(benchmark::State& state, const std::vector<Figure>& figures)
{
    // The label carries each figure's unit and reference into the JSON and onto the console.
    std::string label;
    for (const Figure& figure : figures) {
        const std::string prefix = figure.name + ".";
        state.counters[prefix + "value"] = figure.value;
        state.counters[prefix + "reference"] = figure.referenceValue;
        state.counters[prefix + "ratio"] = figure.referenceValue > 0 ? figure.value / figure.referenceValue : 0;
        if (figure.targetRatio)
            state.counters[prefix + "target"] = *figure.targetRatio;
        if (figure.targetValue)
            state.counters[prefix + "target_value"] = *figure.targetValue;
        for (const auto& [detail, value] : figure.details)
            state.counters[prefix + detail] = value;
        label += (label.empty() ? "" : "; ") + figure.name + " in " + figure.unit + " vs " + figure.reference;
    }
    state.SetLabel(label);
}

inline void report(benchmark::State& state, const Figure& figure) { report(state, std::vector<Figure>{figure}); }

// The whole main of a bench that shows no widgets.
inline int runCoreBenchmarks(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The whole main of a bench that shows widgets: offscreen unless a platform is named, with the
// targets its figures are read against in the printed context.
inline int runWindowBenchmarks(int argc, char** argv, const char* targets)
{
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::AddCustomContext("targets", targets);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace quillmere::bench
