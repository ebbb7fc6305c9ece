#!/usr/bin/env python3
"""Times a memo repair by repoint against the same repair done by SQL by hand.

For each size it makes (once, then reuses) a sample of 100,000 notes per
1,000,000 memo records with `recmgr sample`, then runs on fresh copies:

  repoint  the tool, through the record manager's call entry (/S): the
           default run, journaled;
  in-place the same run in place (/S /I), the classic run;
  join     one set-based UPDATE joining the three files through their key
           indexes, in one transaction, run by the sqlite3 shell;
  bulk     what a database administrator does for a bulk change, in one
           transaction: drop the memo file's key-0 index, the same UPDATE,
           create the index again;
  copy     a plain copy of the memo file (the floor);
  owners   `recmgr owners` of the memo file into the old note file (a read
           of the whole memo file with one lookup per memo, as a repair).

With --before DIR, the default and in-place runs of the build in DIR run
beside them (before and in-place before), so that a change is measured
against the code it changes in the same run.

Each figure is the median of --runs runs: wall time, CPU time, bytes written
(write_bytes of /proc/PID/io, counted when the process dirties pages, the
journal's included; beside it, "to disk", less cancelled_write_bytes: the
temporary files that a sort spills and deletes before they reach the disk)
and peak resident memory, with the peaks of its
anonymous and file-backed parts (RssAnon, RssFile of /proc/PID/status,
sampled every 20 ms: a memory map of a file counts in the second). After
every run the repaired memo files of repoint, of both of its in-place runs,
of the join peer and of the bulk peer must hold the same records, byte for
byte (`recmgr dump`), and repoint's must pass `recmgr check`.

Targets printed beside the figures, for the default run: at most 0.5x the
bulk peer and below the join peer at every size; bytes written at most 2x
the memo file; peak memory at most 256 MiB; a size's time over 1M's at most
1.1x the ratio of their sizes (11 for 10M, 22 for 20M). With --before, the
in-place run no slower than the in-place run before.

Modes: --quick (250K and 1M, a few minutes on 2 cores), --full (1M and 4M),
--sizes (e.g. 1000000,10000000,20000000: 20M takes about half an hour a
run, the sample 2.5 GB of disk).

Usage: bench/repair_vs_peer.py [--quick | --full | --sizes N,N,...]
           [--build DIR] [--before DIR] [--work DIR] [--runs N] [--sample-time]
"""

import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

MIB = 1024 * 1024

# The stored value of the memo key is the pointer itself (an unsigned 4-byte
# key is kept as an INTEGER); the new pointer's four bytes are cut from a
# 256-byte table, since this SQLite has no unhex().
BYTE_TABLE = "X'" + "".join(f"{b:02X}" for b in range(256)) + "'"
UPDATE_SQL = f"""
UPDATE main.records AS m
   SET k0 = n.pos,
       data = CAST(substr({BYTE_TABLE}, (n.pos & 255) + 1, 1)
                || substr({BYTE_TABLE}, ((n.pos >> 8) & 255) + 1, 1)
                || substr({BYTE_TABLE}, ((n.pos >> 16) & 255) + 1, 1)
                || substr({BYTE_TABLE}, ((n.pos >> 24) & 255) + 1, 1)
                || substr(m.data, 5) AS BLOB)
  FROM old.records AS o JOIN new.records AS n ON n.k0 = o.k0
 WHERE o.pos = m.k0;
"""
ATTACH_SQL = "ATTACH 'OLD' AS old; ATTACH 'NEW' AS new;"
JOIN_SQL = ATTACH_SQL + "BEGIN;" + UPDATE_SQL + "COMMIT;"
# The memo file's key allows duplicates: a plain index, as the record
# manager makes it (see engine/file_format.h).
BULK_SQL = (ATTACH_SQL + "BEGIN; DROP INDEX main.records_k0;" + UPDATE_SQL +
            "CREATE INDEX main.records_k0 ON records(k0); COMMIT;")

CONTENDERS = ("repoint", "in-place", "join", "bulk", "copy", "owners")
# ...and with --before.
BEFORE_CONTENDERS = ("before", "in-place before")


def write_bytes_so_far():
    """This process's write_bytes and cancelled_write_bytes, which include
    every child it has reaped."""
    counts = {}
    with open("/proc/self/io") as f:
        for line in f:
            name, _, value = line.partition(":")
            counts[name] = int(value)
    if "write_bytes" not in counts:
        raise RuntimeError("no write_bytes in /proc/self/io")
    return counts["write_bytes"], counts.get("cancelled_write_bytes", 0)


class PeakSampler:
    """Samples the anonymous and file-backed resident memory of the process
    that `parent` (GNU time) runs, every 20 ms, keeping the peaks in MiB."""

    def __init__(self, parent):
        self.parent = parent
        self.anon_mib = 0.0
        self.file_mib = 0.0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _child(self):
        try:
            with open(f"/proc/{self.parent}/task/{self.parent}/children") as f:
                children = f.read().split()
        except OSError:
            return None
        return children[0] if children else None

    def _run(self):
        while not self._stop.wait(0.02):
            child = self._child()
            if child is None:
                continue
            try:
                with open(f"/proc/{child}/status") as f:
                    for line in f:
                        if line.startswith("RssAnon:"):
                            self.anon_mib = max(self.anon_mib, int(line.split()[1]) / 1024)
                        elif line.startswith("RssFile:"):
                            self.file_mib = max(self.file_mib, int(line.split()[1]) / 1024)
            except OSError:
                pass

    def stop(self):
        self._stop.set()
        self._thread.join()


def run_measured(argv):
    """Runs argv to its end; returns its figures. A failure ends the bench."""
    # Standard error goes to a file: a pipe that nobody reads while waiting
    # would stop a child that reports much (repoint's skipped memos).
    # Peak memory comes from GNU time: the figure of a child forked from
    # this process would count this process's memory until the exec.
    with tempfile.TemporaryFile() as errors_file, \
            tempfile.NamedTemporaryFile(mode="r") as peak_file:
        written_before, cancelled_before = write_bytes_so_far()
        start = time.perf_counter()
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file.name, *argv],
                                 stdout=subprocess.DEVNULL, stderr=errors_file)
        sampler = PeakSampler(child.pid)
        _, status, usage = os.wait4(child.pid, 0)
        sampler.stop()
        wall = time.perf_counter() - start
        written_after, cancelled_after = write_bytes_so_far()
        written = written_after - written_before
        cancelled = cancelled_after - cancelled_before
        errors_file.seek(-min(os.fstat(errors_file.fileno()).st_size, 2000), os.SEEK_END)
        errors = errors_file.read().decode(errors="replace")
        peak_kib = int(peak_file.read().split()[-1])
    return {
        "status": os.waitstatus_to_exitcode(status),
        "errors": errors,
        "wall": wall,
        "cpu": usage.ru_utime + usage.ru_stime,
        "written": written,
        "to_disk": written - cancelled,
        "rss_mib": peak_kib / 1024,
        "anon_mib": sampler.anon_mib,
        "file_mib": sampler.file_mib,
    }


def make_sample(recmgr, directory, memos):
    """Makes a sample of 100,000 notes per 1,000,000 memo records in
    directory unless one is there; returns the figures of recmgr sample, or
    None when the sample was there."""
    if os.path.exists(os.path.join(directory, "done")):
        return None
    shutil.rmtree(directory, ignore_errors=True)
    notes = max(1000, memos // 10)
    print(f"making a sample of {notes} notes and {memos} memo records in {directory}",
          flush=True)
    figures = run_measured([recmgr, "sample", directory, "--notes", str(notes), "--memos",
                            str(memos)])
    if figures["status"] != 0:
        sys.exit(f"recmgr sample failed: {figures['errors']}")
    open(os.path.join(directory, "done"), "w").close()
    return figures


def fresh_copy(sample, scratch):
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    for name in ("notes.old", "notes.new", "memo.dat"):
        shutil.copyfile(os.path.join(sample, name), os.path.join(scratch, name))
    # What the copy wrote must not be charged to the next contender.
    os.sync()


def peer_argv(sql, scratch):
    sql = sql.replace("OLD", os.path.join(scratch, "notes.old"))
    sql = sql.replace("NEW", os.path.join(scratch, "notes.new"))
    return ["sqlite3", "-bail", os.path.join(scratch, "memo.dat"), sql]


def dump(recmgr, memo):
    return subprocess.run([recmgr, "dump", memo], check=True, capture_output=True).stdout


def dump_digest(args, memo):
    digest = hashlib.sha256()
    with subprocess.Popen([args.recmgr, "dump", memo], stdout=subprocess.PIPE) as dump:
        for chunk in iter(lambda: dump.stdout.read(1 << 20), b""):
            digest.update(chunk)
    if dump.returncode != 0:
        sys.exit(f"recmgr dump {memo} failed")
    return digest.hexdigest()


def run_contender(args, name, sample, scratch):
    memo = os.path.join(scratch, "memo.dat")
    if name == "copy":
        fresh_copy(sample, scratch)
        os.unlink(memo)
        return run_measured(["cp", os.path.join(sample, "memo.dat"), memo]), None
    fresh_copy(sample, scratch)
    if name == "owners":
        return run_measured([args.recmgr, "owners", memo, os.path.join(scratch, "notes.old")]), None
    if name in ("repoint", "in-place", "before", "in-place before"):
        repoint = args.before_repoint if "before" in name else args.repoint
        names = [os.path.join(scratch, n) for n in ("notes.old", "notes.new", "memo.dat")]
        in_place = ["/I"] if name.startswith("in-place") else []
        figures = run_measured([repoint, *names, "/S", *in_place])
        if figures["status"] != 9:
            sys.exit(f"{name} ended with {figures['status']}: {figures['errors']}")
        if args.check:
            check = subprocess.run([args.recmgr, "check", memo], capture_output=True, text=True)
            if check.returncode != 0:
                sys.exit(f"{name} left an unsound memo file: {check.stdout}{check.stderr}")
    else:
        figures = run_measured(peer_argv(JOIN_SQL if name == "join" else BULK_SQL, scratch))
        if figures["status"] != 0:
            sys.exit(f"the {name} peer failed: {figures['errors']}")
    return figures, dump_digest(args, memo)


def measure(args, memos):
    """Medians over args.runs runs of every contender on a sample of `memos`."""
    sample = os.path.join(args.work, f"sample-{memos}")
    sample_figures = make_sample(args.recmgr, sample, memos)
    scratch = os.path.join(args.work, "scratch")
    runs = {name: [] for name in args.contenders}
    for run in range(args.runs):
        digests = {}
        for name in args.contenders:
            figures, digest = run_contender(args, name, sample, scratch)
            runs[name].append(figures)
            if digest is not None:
                digests[name] = digest
        if len(set(digests.values())) != 1:
            sys.exit(f"the repaired memo files differ ({digests}): the comparison is void")
        print(f"  {memos} memos, run {run + 1}: "
              + ", ".join(f"{n} {runs[n][-1]['wall']:.2f} s" for n in args.contenders), flush=True)
    shutil.rmtree(scratch, ignore_errors=True)
    medians = {
        name: {key: statistics.median(r[key] for r in results)
               for key in ("wall", "cpu", "written", "to_disk", "rss_mib", "anon_mib",
                           "file_mib")}
        for name, results in runs.items()
    }
    spread = {name: (min(r["wall"] for r in results), max(r["wall"] for r in results))
              for name, results in runs.items()}
    return {
        "memos": memos,
        "memo_bytes": os.path.getsize(os.path.join(sample, "memo.dat")),
        "medians": medians,
        "spread": spread,
        "sample": sample_figures,
    }


def verdict(holds):
    return "holds" if holds else "FAILS"


def report(results, args):
    print()
    print(f"medians of {args.runs} runs; wall time spread min-max in brackets; peak resident "
          "memory, and the peaks of its anonymous and file-backed parts")
    print(f"{'memos':>9} {'who':<15} {'wall s':>8} {'(spread)':>15} {'cpu s':>7} "
          f"{'written MB':>11} {'x memo':>7} {'to disk x':>9} {'peak MiB':>9} {'anon':>6} "
          f"{'file':>6}")
    for result in results:
        for name in args.contenders:
            m = result["medians"][name]
            low, high = result["spread"][name]
            print(f"{result['memos']:>9} {name:<15} {m['wall']:>8.2f} "
                  f"{f'({low:.2f}-{high:.2f})':>15} {m['cpu']:>7.2f} "
                  f"{m['written'] / 1e6:>11.1f} {m['written'] / result['memo_bytes']:>7.2f} "
                  f"{m['to_disk'] / result['memo_bytes']:>9.2f} "
                  f"{m['rss_mib']:>9.1f} {m['anon_mib']:>6.1f} {m['file_mib']:>6.1f}")
        print(f"{'':>9} memo file {result['memo_bytes'] / 1e6:.1f} MB")
    print()
    for result in results:
        m = result["medians"]
        repoint = m["repoint"]
        bulk = repoint["wall"] / m["bulk"]["wall"]
        print(f"{result['memos']:>9} memos: repoint / bulk {bulk:.2f} (target at most 0.5: "
              f"{verdict(bulk <= 0.5)}), repoint / join {repoint['wall'] / m['join']['wall']:.2f} "
              f"({verdict(repoint['wall'] < m['join']['wall'])}), "
              f"in-place / bulk {m['in-place']['wall'] / m['bulk']['wall']:.2f}, "
              f"repoint / copy {repoint['wall'] / m['copy']['wall']:.1f}, "
              f"owners / repoint {m['owners']['wall'] / repoint['wall']:.2f}")
        ratio = repoint["written"] / result["memo_bytes"]
        print(f"{'':>9}        written {ratio:.2f}x the memo file "
              f"(target at most 2: {verdict(ratio <= 2)}; "
              f"{repoint['to_disk'] / result['memo_bytes']:.2f}x without the temporary files "
              f"deleted before they reached the disk), peak "
              f"{repoint['rss_mib']:.1f} MiB (target at most 256: "
              f"{verdict(repoint['rss_mib'] <= 256)}; anonymous {repoint['anon_mib']:.1f}, "
              f"file-backed {repoint['file_mib']:.1f})")
        if "before" in m:
            for now, then in (("repoint", "before"), ("in-place", "in-place before")):
                change = m[now]["wall"] / m[then]["wall"]
                target = (f" (target at most 1.0: {verdict(change <= 1.0)})"
                          if now == "in-place" else "")
                print(f"{'':>9}        {now} / {then} {change:.2f}{target}, cpu "
                      f"{m[now]['cpu'] / m[then]['cpu']:.2f}, written "
                      f"{m[now]['written'] / max(m[then]['written'], 1):.2f}, peak "
                      f"{m[now]['rss_mib'] / m[then]['rss_mib']:.2f}")
    base = next((r for r in results if r["memos"] == 1_000_000), None)
    for result in results:
        if base is None or result["memos"] <= base["memos"]:
            continue
        scale = result["memos"] / base["memos"]
        for name in ("repoint", "in-place", "bulk", "join"):
            ratio = result["medians"][name]["wall"] / base["medians"][name]["wall"]
            target = (f" (target at most {1.1 * scale:.1f}: {verdict(ratio <= 1.1 * scale)})"
                      if name == "repoint" else "")
            print(f"{name} {result['memos'] // 1_000_000}M / 1M: {ratio:.2f}{target}")
    for result in results:
        if result["sample"] is not None:
            print(f"recmgr sample of {result['memos']} memos: {result['sample']['wall']:.2f} s, "
                  f"peak {result['sample']['rss_mib']:.1f} MiB")


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--quick", action="store_true", help="250K and 1M memos (the default)")
    mode.add_argument("--full", action="store_true", help="1M and 4M memos")
    mode.add_argument("--sizes", help="memo counts, comma-separated")
    parser.add_argument("--build", default=os.path.join(top, "build"))
    parser.add_argument("--work", default="/tmp/repoint-bench")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--before", metavar="DIR",
                        help="a build of the code before a change, run beside this one")
    parser.add_argument("--no-check", dest="check", action="store_false",
                        help="skip recmgr check of repoint's result")
    parser.add_argument("--sample-time", action="store_true",
                        help="make the samples anew, to time recmgr sample")
    args = parser.parse_args()
    args.repoint = os.path.join(args.build, "app", "repoint")
    args.recmgr = os.path.join(args.build, "tools", "recmgr")
    args.contenders = CONTENDERS
    if args.before:
        args.before_repoint = os.path.join(args.before, "app", "repoint")
        args.contenders = CONTENDERS[:2] + BEFORE_CONTENDERS + CONTENDERS[2:]
    if args.sizes:
        sizes = [int(s) for s in args.sizes.split(",")]
    elif args.full:
        sizes = [1_000_000, 4_000_000]
    else:
        sizes = [250_000, 1_000_000]
    if args.sample_time:
        for memos in sizes:
            shutil.rmtree(os.path.join(args.work, f"sample-{memos}"), ignore_errors=True)
    report([measure(args, memos) for memos in sizes], args)


if __name__ == "__main__":
    main()
