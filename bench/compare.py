#!/usr/bin/env python3
"""Runs the benchmark programs of two build trees side by side in one session and prints their
figures next to each other with the ratio new / base.

Each program runs in the base tree, then in the new one, round after round, so that both see
the same load; each figure is the median of its runs (rounds x repetitions). Figures:
bench_read_throughput's share of the USB 2.0 time of the same bytes (the whole call and the
driver's part), bench_read_cost's fitted fixed cost per block and its page turn,
bench_metadata's time per document; with --program bench_halsvc, the service's read against the
driver alone (vs_driver, own_us_per_block and the time per page of each side); with --program
bench_stack, the whole stack against the driver alone (vs_driver of each pair). Both give the
context switches per block of each process of the run where the program counts them (sw_...).
--filter passes a benchmark filter to the programs (e.g. "pair" for bench_stack), --min-time the
least time of each benchmark (more iterations per run).

  bench/compare.py BASE_TREE NEW_TREE [--rounds N] [--repetitions N] [--program NAME]...

A tree is a build directory with the benchmarks built (scripts/build.sh DIR plain), e.g. one of
a worktree of the commit to compare with:
  git worktree add ../base COMMIT && (cd ../base && scripts/build.sh build/plain plain)
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

PROGRAMS = ["bench_read_throughput", "bench_read_cost", "bench_metadata"]
# Run only when named; they live in a folder of their own below bench/.
OTHER_PROGRAMS = {"bench_halsvc": "halsvc", "bench_stack": "stack"}
HALSVC_FIGURES = ["vs_driver", "own_us_per_block", "driver_ms", "service_ms"]

FIT = re.compile(r"^\s+(\S+)\s+(whole|driver):\s+a =\s+([-\d.]+) us, b =\s+([-\d.]+) ns/byte; "
                 r"a \+ b x block = ([-\d.]+)% ")
TURN = re.compile(r"^\s+(\S+)\s+whole\s+([-\d.]+) us, driver\s+([-\d.]+) us;")


def run(tree, program, repetitions, benchmark_filter=None, min_time=None):
    path = os.path.join(tree, "bench", OTHER_PROGRAMS.get(program, ""), program)
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        json_path = out.name
    try:
        done = subprocess.run([path, "--benchmark_color=false", "--benchmark_out=" + json_path,
                               "--benchmark_out_format=json", f"--benchmark_repetitions={repetitions}"]
                              + ([f"--benchmark_filter={benchmark_filter}"] if benchmark_filter else [])
                              + ([f"--benchmark_min_time={min_time}"] if min_time else []),
                              capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"{path} failed ({done.returncode}):\n{done.stdout}\n{done.stderr}")
        with open(json_path) as f:
            runs = json.load(f)
    finally:
        os.unlink(json_path)
    figures = {}

    def add(key, value):
        figures.setdefault(key, []).append(value)

    for b in runs.get("benchmarks", []):
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        name = b["name"].replace("/manual_time", "")
        if program == "bench_read_throughput" and name.startswith("Read/"):
            add(name + " usb2_pct", b["usb2_pct"])
            add(name + " driver_usb2_pct", b["driver_usb2_pct"])
        elif program in ("bench_halsvc", "bench_stack"):
            for figure in HALSVC_FIGURES if program == "bench_halsvc" else ["vs_driver"]:
                if figure in b:
                    add(f"{name} {figure}", b[figure])
            for figure, value in b.items():
                if figure.startswith(("sw_", "cpu_")):
                    add(f"{name} {figure}", value)
        elif program == "bench_metadata":
            add(name + " us", b["real_time"] if b["time_unit"] == "us" else b["real_time"] / 1e3)
    for line in done.stdout.splitlines():
        m = FIT.match(line)
        if m:
            add(f"fit/{m.group(1)} {m.group(2)} a_us", float(m.group(3)))
            add(f"fit/{m.group(1)} {m.group(2)} block_usb2_pct", float(m.group(5)))
        m = TURN.match(line)
        if m:
            add(f"turn/{m.group(1)} whole_us", float(m.group(2)))
            add(f"turn/{m.group(1)} driver_us", float(m.group(3)))
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("base")
    parser.add_argument("new")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--repetitions", type=int, default=1, help="runs of each benchmark per program run")
    parser.add_argument("--program", action="append", choices=PROGRAMS + list(OTHER_PROGRAMS))
    parser.add_argument("--filter", help="benchmark filter passed to the programs")
    parser.add_argument("--min-time", help="seconds each benchmark runs at least (--benchmark_min_time)")
    args = parser.parse_args()
    programs = args.program or PROGRAMS
    for program in programs:
        sums = {"base": {}, "new": {}}
        for r in range(args.rounds):
            for label, tree in (("base", args.base), ("new", args.new)):
                print(f"# {program}, round {r + 1}, {label}: {tree}", file=sys.stderr, flush=True)
                for key, values in run(tree, program, args.repetitions, args.filter, args.min_time).items():
                    sums[label].setdefault(key, []).extend(values)
        print(f"\n{program} (median of {args.rounds} round(s) x {args.repetitions} repetition(s); "
              f"ratio = new / base)")
        print(f"  {'figure':60} {'base':>12} {'new':>12} {'ratio':>8}")
        for key in sorted(set(sums["base"]) | set(sums["new"])):
            values = [sums[label].get(key) for label in ("base", "new")]
            means = [statistics.median(v) if v else None for v in values]
            cells = [f"{m:12.3f}" if m is not None else f"{'-':>12}" for m in means]
            ratio = f"{means[1] / means[0]:8.3f}" if None not in means and means[0] != 0 else f"{'-':>8}"
            print(f"  {key:60} {cells[0]} {cells[1]} {ratio}")


if __name__ == "__main__":
    main()
