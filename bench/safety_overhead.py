#!/usr/bin/env python3
"""What a safe repair costs: the default run (journaled) and /N (preview)
against the in-place run (/I).

Makes (once, then reuses) a sample with 100,000 notes and 1,000,000 memo
records, then, on fresh copies of the three files each time, times the
in-place run, the default run and a preview, all with /P, taking turns, and
prints the median of several runs of each side by side, their ratios to the
in-place run against the target (the default run at most 1.1 times the
in-place one), the median processor time (user and system) beside the wall
time, the machine's load average before and after (on a shared machine the
wall times spread with it; the processor times much less), the peak resident
memory, and the journal's size per memo record. It checks that the default run leaves the same memo records as the
in-place one and that the preview leaves the memo file byte for byte as it
was.

Usage: bench/safety_overhead.py [--build DIR] [--work DIR] [--runs N]
"""

import argparse
import filecmp
import os
import shutil
import statistics
import sys

from repair_vs_peer import dump, make_sample, run_measured

MEMOS = 1_000_000
TARGET = 1.1  # the default run's time at most this times the in-place run's


def fresh_copy(sample, scratch):
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    for name in ("notes.old", "notes.new", "memo.dat"):
        shutil.copyfile(os.path.join(sample, name), os.path.join(scratch, name))
    return [os.path.join(scratch, n) for n in ("notes.old", "notes.new", "memo.dat")]


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(top, "build"))
    parser.add_argument("--work", default="/tmp/repoint-bench")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    repoint = os.path.join(args.build, "app", "repoint")
    recmgr = os.path.join(args.build, "tools", "recmgr")

    sample = os.path.join(args.work, "sample-1m")
    make_sample(recmgr, sample, MEMOS)
    scratch = os.path.join(args.work, "scratch-safety")

    modes = {"in place /I": ["/I"], "default": [], "preview /N": ["/N"]}
    seconds = {mode: [] for mode in modes}
    cpu_seconds = {mode: [] for mode in modes}
    peak_kib = {mode: 0 for mode in modes}
    journal_bytes = 0
    results = {}
    load_before = os.getloadavg()[0]
    for _ in range(args.runs):
        for mode, option in modes.items():
            names = fresh_copy(sample, scratch)
            figures = run_measured([repoint, *names, "/P", "/S", *option])
            if figures["status"] != 9:
                sys.exit(f"{mode} ended with {figures['status']}: {figures['errors']}")
            seconds[mode].append(figures["wall"])
            cpu_seconds[mode].append(figures["cpu"])
            peak_kib[mode] = max(peak_kib[mode], figures["rss_mib"] * 1024)
            if mode == "preview /N" and not filecmp.cmp(names[2], os.path.join(sample, "memo.dat"),
                                                        shallow=False):
                sys.exit("the preview changed the memo file")
            if mode == "default":
                journal_bytes = os.path.getsize(names[2] + ".repoint")
            results[mode] = dump(recmgr, names[2])
    if results["default"] != results["in place /I"]:
        sys.exit("the default run and the in-place run left different memo records")

    in_place = statistics.median(seconds["in place /I"])
    in_place_cpu = statistics.median(cpu_seconds["in place /I"])
    print(f"{MEMOS} memo records, 100000 notes, /P; median of {args.runs} runs each; load "
          f"average {load_before:.2f} before, {os.getloadavg()[0]:.2f} after, {os.cpu_count()} "
          f"processors")
    for mode in modes:
        median = statistics.median(seconds[mode])
        cpu = statistics.median(cpu_seconds[mode])
        print(f"  {mode:<11} {median:7.2f} s   x{median / in_place:4.2f}   "
              f"+{median - in_place:6.2f} s   processor {cpu:6.2f} s x{cpu / in_place_cpu:4.2f}   "
              f"peak {peak_kib[mode] / 1024:6.1f} MiB   "
              f"(runs: {', '.join(f'{s:.2f}' for s in seconds[mode])})")
    ratio = statistics.median(seconds["default"]) / in_place
    print(f"  default / in place: x{ratio:.2f} (target: at most x{TARGET:.2f}) "
          f"{'met' if ratio <= TARGET else 'NOT met'}")
    print(f"  journal: {journal_bytes} bytes, {journal_bytes / MEMOS:.1f} bytes per memo record")


if __name__ == "__main__":
    main()
