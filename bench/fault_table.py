#!/usr/bin/env python3
"""Measures what repoint does under each fault of the fault table: a full
disk, a failed sync at the last commit, writes failing from the 400th, a
second Ctrl+C just after the first, mistakes on the command line, two runs
started together. For each, the exit status, the "Records Updated" and
"Orphans Purged" that the run printed, and the memo records that really
changed in the file.

Usage: bench/fault_table.py [--build DIR] [--notes N] [--memos M] [--work DIR]
(root is needed for the full disk, a small tmpfs)
"""

import argparse
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import memo_oracle  # noqa: E402

FILES = ("notes.old", "notes.new", "memo.dat")


def count(text, label):
    match = re.search(label + r"\s*: (\d+)", text)
    return int(match.group(1)) if match else None


class Table:
    def __init__(self, args):
        self.args = args
        self.repoint = os.path.join(args.build, "app", "repoint")
        self.recmgr = os.path.join(args.build, "tools", "recmgr")
        self.shim = os.path.join(args.build, "tests", "libio_fault_shim.so")
        self.work = tempfile.mkdtemp(prefix="fault-table-", dir=args.work)
        self.sample = os.path.join(self.work, "sample")
        subprocess.run([self.recmgr, "sample", self.sample, "--notes", str(args.notes), "--memos",
                        str(args.memos)], check=True, stdout=subprocess.DEVNULL)
        self.intact = {f: memo_oracle.read_records(os.path.join(self.sample, f)) for f in FILES}

    def fresh(self, name):
        directory = os.path.join(self.work, name)
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        for f in FILES:
            shutil.copy(os.path.join(self.sample, f), directory)
        return directory

    def judge(self, directory):
        after = memo_oracle.read_records(os.path.join(directory, "memo.dat"))
        return memo_oracle.judge(self.intact["notes.old"], self.intact["notes.new"],
                                 self.intact["memo.dat"], self.intact["memo.dat"], after)

    def report(self, fault, code, out, verdict, note=""):
        updated = count(out, "Records Updated")
        purged = count(out, "Orphans Purged")
        lost = any(words in out for words in memo_oracle.COUNTS_NOT_HELD)
        print(f"{fault:<44} exit {code:>4}  updated {updated}  purged {purged}  changed in file "
              f"{verdict.changed}  owned deleted {verdict.owned_deleted}  attached elsewhere "
              f"{verdict.misattached}{'  says its counts may not be held' if lost else ''}{note}",
              flush=True)

    def run(self, directory, options=("/S",), environment=None, names=FILES):
        run = subprocess.run([self.repoint, *names, *options], cwd=directory, capture_output=True,
                             text=True, env=dict(os.environ, **(environment or {})))
        return run.returncode, run.stdout + run.stderr

    def plain(self):
        d = self.fresh("plain")
        code, out = self.run(d)
        self.report("no fault", code, out, self.judge(d))

    def full_disk(self, margin_kib):
        size = sum(os.path.getsize(os.path.join(self.sample, f)) for f in FILES) // 1024
        d = os.path.join(self.work, "disk")
        os.makedirs(d, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size + margin_kib}k", "tmpfs", d],
                       check=True)
        try:
            for f in FILES:
                shutil.copy(os.path.join(self.sample, f), d)
            code, out = self.run(d)
            verdict = self.judge(d)
        finally:
            subprocess.run(["umount", d], check=True)
        self.report(f"disk full: tmpfs of the files + {margin_kib} KiB", code, out, verdict)

    def io_fault(self, fault, calls, first, times):
        d = self.fresh("io")
        environment = {"LD_PRELOAD": self.shim, "REPOINT_FAULT_PATH": "memo.dat",
                       "REPOINT_FAULT_CALLS": calls, "REPOINT_FAULT_FROM": str(first),
                       "REPOINT_FAULT_TIMES": str(times)}
        code, out = self.run(d, environment=environment)
        self.report(fault, code, out, self.judge(d))

    def last_sync_fails(self):
        d = self.fresh("count")
        counted = os.path.join(self.work, "syncs")
        self.run(d, environment={"LD_PRELOAD": self.shim, "REPOINT_FAULT_PATH": "memo.dat",
                                 "REPOINT_FAULT_CALLS": "fdatasync", "REPOINT_FAULT_FROM": "999999999",
                                 "REPOINT_FAULT_COUNT_FILE": counted})
        last = int(open(counted).read())
        # The last commit syncs the journal, then the file, then the emptied
        # journal: fail each of them once.
        for nth in (last - 2, last - 1, last):
            self.io_fault(f"fdatasync EIO once: call {nth} of {last}", "fdatasync", nth, 1)

    def second_ctrl_c(self, delay_ms):
        d = self.fresh("ctrl-c")
        pid, master = pty.fork()
        if pid == 0:
            # A job started in the background inherits SIGINT ignored.
            signal.signal(signal.SIGINT, signal.SIG_DFL)
            os.chdir(d)
            os.execv(self.repoint, [self.repoint, *FILES])
        output = b""
        deadline = time.monotonic() + 0.3
        while time.monotonic() < deadline:
            output += self.read_some(master, 0.05)
        os.write(master, b"\x03")
        time.sleep(delay_ms / 1000)
        os.write(master, b"\x03")
        while True:
            chunk = self.read_some(master, 1.0)
            if not chunk:
                finished, status = os.waitpid(pid, os.WNOHANG)
                if finished:
                    break
            output += chunk
        os.close(master)
        code = -os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status)
        out = output.decode(errors="replace")
        summary = "Records Updated" in out
        self.report(f"second Ctrl+C {delay_ms} ms after the first", code, out, self.judge(d),
                    f"  summary {'shown' if summary else 'not shown'}")

    @staticmethod
    def read_some(fd, seconds):
        import select
        ready, _, _ = select.select([fd], [], [], seconds)
        if not ready:
            return b""
        try:
            return os.read(fd, 65536)
        except OSError:
            return b""

    def mistakes(self):
        for fault, names, options in [
                ("memo file = old note file, /P", ("notes.old", "notes.new", "notes.old"), ("/P",)),
                ("/K5 (no such key)", FILES, ("/K5",)),
                ("/K128", FILES, ("/K128",)),
                ("/K257", FILES, ("/K257",))]:
            d = self.fresh("mistake")
            before = memo_oracle.read_records(os.path.join(d, "notes.old"))
            code, out = self.run(d, options, names=names)
            old_intact = memo_oracle.read_records(os.path.join(d, "notes.old")) == before
            self.report(fault, code, out, self.judge(d),
                        f"  notes.old {'intact' if old_intact else 'CHANGED'}")

    def two_runs(self, trials):
        outcomes = {}
        for _ in range(trials):
            d = self.fresh("two")
            both = [subprocess.Popen([self.repoint, *FILES, "/S"], cwd=d, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL) for _ in range(2)]
            codes = tuple(sorted(p.wait() for p in both))
            outcomes[codes] = outcomes.get(codes, 0) + 1
        print(f"{'two runs started together, ' + str(trials) + ' trials':<44} exit pairs "
              f"{dict(sorted(outcomes.items()))}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--notes", type=int, default=2000)
    parser.add_argument("--memos", type=int, default=20000)
    parser.add_argument("--work", default=None)
    parser.add_argument("--trials", type=int, default=30)
    args = parser.parse_args()
    table = Table(args)
    print(f"{args.notes} notes, {args.memos} memos")
    table.plain()
    if os.geteuid() == 0:
        for margin in (512, 128):
            table.full_disk(margin)
    table.last_sync_fails()
    table.io_fault("pwrite EIO from the 400th", "pwrite", 400, 0)
    for delay in (1, 3, 5):
        table.second_ctrl_c(delay)
    table.mistakes()
    table.two_runs(args.trials)
    shutil.rmtree(table.work, ignore_errors=True)


if __name__ == "__main__":
    main()
