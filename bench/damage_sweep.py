#!/usr/bin/env python3
"""Runs repoint /P on many damaged copies of a sample and judges every run.

For each of the three files of a `recmgr sample` (2,000 notes and 20,000
memos unless told otherwise), makes COPIES damaged copies of that file, half
with one 4 KiB block zeroed, half with 1 to 16 random bit flips, and runs
repoint on the damaged file and intact copies of the other two. Each run is
judged against the intact files (tests/support/memo_oracle.py): no memo
record whose owner is in the old note file may be deleted, none may be
attached to another note, and a run that exits 0 or 9 must report as
"Records Updated" plus "Orphans Purged" exactly the memo records it changed.

Prints one line per damaged file and exits 1 when any run broke a rule.

Usage: bench/damage_sweep.py [--build DIR] [--copies N] [--notes N] [--memos M]
                             [--seed S] [--files FILE...] [--work DIR]
"""

import argparse
import collections
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
import memo_oracle  # noqa: E402

FILES = ("notes.old", "notes.new", "memo.dat")
BLOCK = 4096


def damage(path, rng, copy_number):
    data = bytearray(open(path, "rb").read())
    if copy_number % 2 == 0:
        block = rng.randrange(len(data) // BLOCK)
        data[block * BLOCK:(block + 1) * BLOCK] = bytes(BLOCK)
        what = f"block {block} zeroed"
    else:
        flips = rng.randint(1, 16)
        for _ in range(flips):
            bit = rng.randrange(len(data) * 8)
            data[bit // 8] ^= 1 << (bit % 8)
        what = f"{flips} bits flipped"
    open(path, "wb").write(data)
    return what


def count(text, label):
    match = re.search(label + r"\s*: (\d+)", text)
    return int(match.group(1)) if match else 0


def sweep(args):
    rng = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="damage-sweep-", dir=args.work)
    repoint = os.path.join(args.build, "app", "repoint")
    recmgr = os.path.join(args.build, "tools", "recmgr")
    intact_dir = os.path.join(work, "intact")
    subprocess.run([recmgr, "sample", intact_dir, "--notes", str(args.notes), "--memos",
                    str(args.memos), "--seed", str(args.seed)], check=True,
                   stdout=subprocess.DEVNULL)
    intact = {f: memo_oracle.read_records(os.path.join(intact_dir, f)) for f in FILES}
    positions = list(intact["memo.dat"])
    broken = 0
    for damaged_file in args.files:
        exits = collections.Counter()
        totals = collections.Counter()
        for copy_number in range(args.copies):
            run_dir = os.path.join(work, "run")
            shutil.rmtree(run_dir, ignore_errors=True)
            shutil.copytree(intact_dir, run_dir)
            what = damage(os.path.join(run_dir, damaged_file), rng, copy_number)
            memo_path = os.path.join(run_dir, "memo.dat")
            before = memo_oracle.read_records(memo_path, positions)
            run = subprocess.run([repoint, "notes.old", "notes.new", "memo.dat", "/P", "/S"],
                                 cwd=run_dir, capture_output=True, text=True, errors="replace")
            after = memo_oracle.read_records(memo_path, positions)
            verdict = memo_oracle.judge(intact["notes.old"], intact["notes.new"],
                                        intact["memo.dat"], before, after)
            exits[run.returncode] += 1
            totals["owned deleted"] += verdict.owned_deleted
            totals["misattached"] += verdict.misattached
            totals["changed"] += verdict.changed
            reported = count(run.stdout, "Records Updated") + count(run.stdout, "Orphans Purged")
            miscounted = run.returncode in (0, 9) and reported != verdict.changed
            totals["miscounted runs"] += miscounted
            if not verdict.sound() or miscounted or run.returncode < 0:
                broken += 1
                print(f"  {damaged_file} copy {copy_number}, {what}: exit {run.returncode}, {verdict}, "
                      f"reported {reported}", flush=True)
        print(f"{damaged_file}: {args.copies} damaged copies; exits "
              f"{dict(sorted(exits.items()))}; owned memos deleted {totals['owned deleted']}, "
              f"attached to another note {totals['misattached']}, runs exiting 0/9 whose "
              f"counts differ from the file {totals['miscounted runs']}, memo records changed "
              f"{totals['changed']}", flush=True)
    shutil.rmtree(work, ignore_errors=True)
    return 1 if broken else 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "build"))
    parser.add_argument("--copies", type=int, default=1000)
    parser.add_argument("--notes", type=int, default=2000)
    parser.add_argument("--memos", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--files", nargs="+", choices=FILES, default=list(FILES),
                        help="the files to damage (default: all three)")
    parser.add_argument("--work", default=None, help="where the copies go (default: the temp dir)")
    sys.exit(sweep(parser.parse_args()))


if __name__ == "__main__":
    main()
