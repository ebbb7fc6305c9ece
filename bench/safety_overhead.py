#!/usr/bin/env python3
"""What a safe repair costs: /N (preview) and /J (journaled) against a plain run.

Makes (once, then reuses) a sample with 100,000 notes and 1,000,000 memo
records, then, on fresh copies of the three files each time, times a plain
run, a preview (/N) and a journaled run (/J), all with /P, and prints the
median of several runs of each side by side, their ratios to the plain run,
the peak resident memory, and the journal's size per memo record. It checks
that the journaled run leaves the same memo records as the plain one and
that the preview leaves the memo file byte for byte as it was.

Usage: bench/safety_overhead.py [--build DIR] [--work DIR] [--runs N]
"""

import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys

from repair_vs_peer import dump, make_sample, run_timed

MEMOS = 1_000_000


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

    modes = {"plain": [], "preview /N": ["/N"], "journal /J": ["/J"]}
    seconds = {mode: [] for mode in modes}
    peak_kib = {mode: 0 for mode in modes}
    journal_bytes = 0
    results = {}
    for _ in range(args.runs):
        for mode, option in modes.items():
            names = fresh_copy(sample, scratch)
            taken, kib = run_timed([repoint, *names, "/P", "/S", *option],
                                   stderr=subprocess.DEVNULL)
            seconds[mode].append(taken)
            peak_kib[mode] = max(peak_kib[mode], kib)
            if mode == "preview /N" and not filecmp.cmp(names[2], os.path.join(sample, "memo.dat"),
                                                        shallow=False):
                sys.exit("the preview changed the memo file")
            if mode == "journal /J":
                journal_bytes = os.path.getsize(names[2] + ".repoint")
            results[mode] = dump(recmgr, names[2])
    if results["journal /J"] != results["plain"]:
        sys.exit("the journaled run and the plain run left different memo records")

    plain = statistics.median(seconds["plain"])
    print(f"{MEMOS} memo records, 100000 notes, /P; median of {args.runs} runs each")
    for mode in modes:
        median = statistics.median(seconds[mode])
        print(f"  {mode:<11} {median:7.2f} s   x{median / plain:4.2f}   "
              f"+{median - plain:6.2f} s   peak {peak_kib[mode] / 1024:6.1f} MiB   "
              f"(runs: {', '.join(f'{s:.2f}' for s in seconds[mode])})")
    print(f"  journal: {journal_bytes} bytes, {journal_bytes / MEMOS:.1f} bytes per memo record")


if __name__ == "__main__":
    main()
