#!/usr/bin/env python3
"""Writes one Markdown table of every figure the benches of a run reported (see BenchReport.h).

Usage: bench-table.py <folder of bench JSON files> <output .md>
"""
import json
import os
import sys


def figures(benchmark):
    counters = {k: v for k, v in benchmark.items() if isinstance(v, (int, float)) and "." in k}
    names = sorted({k.split(".", 1)[0] for k in counters}, key=lambda n: (n != "time", n))
    labels = {}
    for part in benchmark.get("label", "").split("; "):
        if " in " in part and " vs " in part:
            name, rest = part.split(" in ", 1)
            unit, reference = rest.split(" vs ", 1)
            labels[name] = (unit, reference)
    for name in names:
        unit, reference = labels.get(name, ("", ""))
        get = lambda key: counters.get(f"{name}.{key}")
        details = ", ".join(f"{k.split('.', 1)[1]} {v:.3g}" for k, v in counters.items()
                            if k.startswith(name + ".") and k.split(".", 1)[1]
                            not in ("value", "reference", "ratio", "target", "target_value"))
        yield name, unit, reference, get("value"), get("reference"), get("ratio"), get("target"), get("target_value"), details


def verdict(ratio, target, value, target_value):
    checks = []
    if target is not None and ratio is not None:
        checks.append(ratio <= target)
    if target_value is not None and value is not None:
        checks.append(value <= target_value)
    if not checks:
        return ""
    return "holds" if all(checks) else "misses"


def main():
    folder, output = sys.argv[1], sys.argv[2]
    rows = []
    for file in sorted(os.listdir(folder)):
        if not file.endswith(".json"):
            continue
        with open(os.path.join(folder, file)) as handle:
            try:
                data = json.load(handle)
            except json.JSONDecodeError:
                continue
        program = file[:-5].removeprefix("bench_")
        for benchmark in data.get("benchmarks", []):
            if benchmark.get("run_type") == "aggregate":
                continue
            found = list(figures(benchmark))
            if not found:
                # A bench timed beside a reference run as a benchmark of its own (its row follows).
                time = benchmark.get("real_time")
                if time is not None:
                    rows.append(f"| {program} | {benchmark['name']} | time | {time:.4g} {benchmark.get('time_unit', '')} | "
                                f"a reference row of its own |  |  |  |  |")
                continue
            for name, unit, reference, value, ref, ratio, target, target_value, details in found:
                target_text = " ".join(t for t in (f"≤ {target:g}×" if target is not None else "",
                                                    f"≤ {target_value:g} {unit}" if target_value is not None else "") if t)
                rows.append(f"| {program} | {benchmark['name']} | {name} | "
                            f"{value:.4g} {unit} | {reference}: {ref:.4g} {unit} | {ratio:.2f}× | "
                            f"{target_text} | {verdict(ratio, target, value, target_value)} | {details} |")
    load = open("/proc/loadavg").read().split()[:3] if os.path.exists("/proc/loadavg") else ["?"] * 3
    with open(output, "w") as out:
        out.write(f"Load average at the end of the run: {' '.join(load)} ({os.cpu_count()} cores)\n\n")
        out.write("| bench | case | figure | measured | reference | ratio | target | | details |\n")
        out.write("|---|---|---|---|---|---|---|---|---|\n")
        out.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
