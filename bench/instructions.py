#!/usr/bin/env python3
"""Instructions counted by callgrind, for one or more build trees.

Read: bench_read_throughput runs under callgrind for each scan mode, the job's first page and
one timed page, so two pages of that mode pass through Read. Printed per image MB of Read: the
whole call, the simulated device's part (its requests, less the completions they hand back to
the host) and the rest (the driver and the platform's device handle), and the blocks read.

Documents: bench_metadata runs under callgrind for each of its GenerateMetaData cases; its first
document (which also reads the settings' current document) is left out, so the figure is the
instructions of one block's document once the settings are read.

  bench/instructions.py TREE [TREE...] [--mode grey/simplex]... [--no-documents]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

MODES = ["colour/simplex", "grey/simplex", "lineart/simplex", "colour_jpeg/simplex", "grey_jpeg/simplex"]
PAGES = 2  # the job's first page, then one timed page

LINE = re.compile(r"\s*([\d,]+) \([ \d.]+%\)\s+(\S.*)$")


def callgrind(command):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "callgrind.out")
        done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + command +
                              ["--benchmark_min_time=0.0001", "--benchmark_color=false"],
                              capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"{command[0]} under callgrind failed:\n{done.stdout}\n{done.stderr}")
        annotated = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out],
                                   capture_output=True, text=True).stdout
    return done.stdout, annotated


def inclusive(annotated, pattern):
    for line in annotated.splitlines():
        m = LINE.match(line)
        if m and not m.group(2).startswith("=>") and re.search(pattern, m.group(2)):
            return int(m.group(1).replace(",", ""))
    return 0


def calls_into(annotated, pattern):
    """(instructions, calls) of each call site of the function."""
    sites = []
    for line in annotated.splitlines():
        m = LINE.match(line)
        if m and m.group(2).startswith("=>") and re.search(pattern, m.group(2)):
            count = re.search(r"\((\d+)x\)\s*$", m.group(2))
            if count:
                sites.append((int(m.group(1).replace(",", "")), int(count.group(1))))
    return sites


def measure_read(tree, mode):
    stdout, annotated = callgrind([os.path.join(tree, "bench", "bench_read_throughput"),
                                   f"--benchmark_filter=^Read/{mode}/"])
    page = re.search(r"page_MB=([\d.]+)", stdout)
    if page is None:
        sys.exit(f"no page size in:\n{stdout}")
    megabytes = float(page.group(1)) * PAGES
    read = inclusive(annotated, r"ModuleControl\.cpp:ReadImpl\(")
    device = inclusive(annotated, r"TimedUsbDevice\.cpp:lmn45::bench::\(anonymous namespace\)::TimedChannel::Submit\(")
    completions = inclusive(annotated, r"_Function_handler<void \(lmn45::platform::usb::UsbResult\), "
                                       r"lmn45::bench::\(anonymous namespace\)::TimedChannel::Submit")
    sites = calls_into(annotated, r"ModuleControl\.cpp:ReadImpl\(")
    blocks = max((count for _, count in sites), default=0)
    return megabytes, read, device - completions, blocks


def document_cases(tree):
    listed = subprocess.run([os.path.join(tree, "bench", "bench_metadata"), "--benchmark_list_tests"],
                            capture_output=True, text=True).stdout.split()
    return [name for name in listed if name.startswith("GenerateMetaData/")]


def measure_document(tree, case):
    _, annotated = callgrind([os.path.join(tree, "bench", "bench_metadata"), f"--benchmark_filter=^{case}$"])
    # The first document reads the settings; the others are a block's document alone.
    sites = calls_into(annotated, r"metadata::GenerateMetaData\(AvisionWindowDesc")
    return min((cost / count for cost, count in sites), default=0.0)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("trees", nargs="+")
    parser.add_argument("--mode", action="append", choices=MODES)
    parser.add_argument("--no-documents", action="store_true")
    args = parser.parse_args()
    print(f"{'tree':36} {'mode':20} {'Read Ir/MB':>12} {'device Ir/MB':>13} {'driver Ir/MB':>13} {'blocks':>7}")
    for mode in args.mode or MODES:
        for tree in args.trees:
            megabytes, read, device, blocks = measure_read(tree, mode)
            print(f"{tree[-36:]:36} {mode:20} {read / megabytes:12.0f} {device / megabytes:13.0f} "
                  f"{(read - device) / megabytes:13.0f} {blocks:7d}", flush=True)
    if args.no_documents:
        return
    print(f"\n{'tree':36} {'document':44} {'Ir per document':>16}")
    for case in document_cases(args.trees[0]):
        for tree in args.trees:
            print(f"{tree[-36:]:36} {case:44} {measure_document(tree, case):16.0f}", flush=True)


if __name__ == "__main__":
    main()
