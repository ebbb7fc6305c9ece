#!/usr/bin/env python3
"""The real repoint meeting real faults: a full disk (a small tmpfs), I/O
errors on chosen system calls (an LD_PRELOAD library), and damaged files.

Whatever the fault, no memo record with an owner is deleted, none is
attached to another note, every file stays sound, and a run that does not
say that its updates may be lost reports as updated and purged exactly the
memo records it changed.

Usage: fault_test.py REPOINT RECMGR FAULT_LIBRARY
"""

import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "support"))
import memo_oracle  # noqa: E402

REPOINT = RECMGR = FAULT_LIBRARY = None
FILES = ("notes.old", "notes.new", "memo.dat")


def count(text, label):
    match = re.search(label + r"\s*: (\d+)", text)
    return int(match.group(1)) if match else 0


class FaultTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sample = tempfile.mkdtemp(prefix="repoint-faults-")
        # More memos than the 4,096 writes after which the memo file's index
        # is set aside and built anew in the commit: the faults meet both.
        subprocess.run([RECMGR, "sample", cls.sample, "--notes", "600", "--memos", "6000"],
                       check=True, stdout=subprocess.DEVNULL)
        cls.intact = {f: memo_oracle.read_records(os.path.join(cls.sample, f)) for f in FILES}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.sample)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="repoint-fault-run-")

    def tearDown(self):
        shutil.rmtree(self.work)

    def copy_sample(self, directory):
        for name in FILES:
            shutil.copy(os.path.join(self.sample, name), directory)

    def repair(self, directory, environment=None, in_place=True):
        """Runs repoint /P there, in place (/I) or journaled, and checks every
        rule; returns the run."""
        mode = ["/I"] if in_place else []
        run = subprocess.run([REPOINT, "notes.old", "notes.new", "memo.dat", "/P", "/S", *mode],
                             cwd=directory, capture_output=True, text=True,
                             env=dict(os.environ, **(environment or {})))
        after = memo_oracle.read_records(os.path.join(directory, "memo.dat"))
        verdict = memo_oracle.judge(self.intact["notes.old"], self.intact["notes.new"],
                                    self.intact["memo.dat"], self.intact["memo.dat"], after)
        # What was kept (a commit may come before the fault) was done right.
        self.assertTrue(verdict.sound(), f"{verdict}\n{run.stdout}{run.stderr}")
        # Unless the run says that its counts may take in changes the file
        # lost, what it counted is in the file, whatever its exit status; and
        # it ends as the normal end only when that holds.
        if not any(words in run.stdout for words in memo_oracle.COUNTS_NOT_HELD):
            reported = count(run.stdout, "Records Updated") + count(run.stdout, "Orphans Purged")
            self.assertEqual(reported, verdict.changed, run.stdout)
        check = subprocess.run([RECMGR, "check", "memo.dat"], cwd=directory, capture_output=True,
                               text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        return run

    def test_a_full_disk_stops_the_run_and_says_the_updates_may_be_lost(self):
        if os.geteuid() != 0:
            self.skipTest("needs root, to mount a small tmpfs")
        size = sum(os.path.getsize(os.path.join(self.sample, f)) for f in FILES)
        disk = os.path.join(self.work, "disk")
        os.mkdir(disk)
        # Room for the files and a little: not for the journal of a whole run.
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size // 1024 + 48}k", "tmpfs", disk],
                       check=True)
        try:
            self.copy_sample(disk)
            run = self.repair(disk)
        finally:
            subprocess.run(["umount", disk], check=True)
        self.assertEqual(run.returncode, 18, run.stdout + run.stderr)

    def test_a_full_disk_stops_a_journaled_run_counting_what_the_disk_holds(self):
        if os.geteuid() != 0:
            self.skipTest("needs root, to mount a small tmpfs")
        size = sum(os.path.getsize(os.path.join(self.sample, f)) for f in FILES)
        disk = os.path.join(self.work, "disk")
        os.mkdir(disk)
        # Room for the files and the journal (some 150 KB), not for the memo
        # file's commit.
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size // 1024 + 200}k", "tmpfs",
                        disk], check=True)
        try:
            self.copy_sample(disk)
            run = self.repair(disk, in_place=False)
            subprocess.run(["mount", "-o", "remount,size=64m", disk], check=True)
            again = self.repair(disk, in_place=False)
        finally:
            subprocess.run(["umount", disk], check=True)
        self.assertEqual(run.returncode, 18, run.stdout + run.stderr)
        self.assertIn("The disk is full: free space on the memo file's disk, then run the same "
                      "command again", run.stdout)
        self.assertEqual(again.returncode, 9, again.stdout + again.stderr)

    def test_another_process_reading_the_memo_file_loses_no_counted_change(self):
        self.copy_sample(self.work)
        reader = sqlite3.connect(os.path.join(self.work, "memo.dat"))
        try:
            reader.execute("BEGIN")
            reader.execute("SELECT count(*) FROM sqlite_master").fetchall()
            run = self.repair(self.work, in_place=False)
        finally:
            reader.close()
        self.assertEqual(run.returncode, 85, run.stdout + run.stderr)
        self.assertIn("Another process holds the memo file", run.stdout)
        again = self.repair(self.work, in_place=False)
        self.assertEqual(again.returncode, 9, again.stdout + again.stderr)

    def test_io_errors_on_the_memo_file_are_never_reported_as_success(self):
        cases = [
            ("the last sync fails once", "fdatasync", 1, 1),
            ("writes fail from the 40th", "write,pwrite", 40, 0),
            ("every sync fails", "fsync,fdatasync", 1, 0),
        ]
        for name, calls, first, times in cases:
            with self.subTest(name):
                directory = os.path.join(self.work, calls + str(first))
                os.mkdir(directory)
                self.copy_sample(directory)
                run = self.repair(directory, {
                    "LD_PRELOAD": FAULT_LIBRARY, "REPOINT_FAULT_PATH": "memo.dat",
                    "REPOINT_FAULT_CALLS": calls, "REPOINT_FAULT_FROM": str(first),
                    "REPOINT_FAULT_TIMES": str(times), "ASAN_OPTIONS": "verify_asan_link_order=0"})
                self.assertEqual(run.returncode, 2, run.stdout + run.stderr)

    def test_damaged_files_cost_no_memo(self):
        sweep = subprocess.run(
            [sys.executable, os.path.join(HERE, "..", "bench", "damage_sweep.py"), "--build",
             os.path.dirname(os.path.dirname(REPOINT)), "--copies", "8", "--notes", "300",
             "--memos", "3000", "--work", self.work], capture_output=True, text=True)
        self.assertEqual(sweep.returncode, 0, sweep.stdout + sweep.stderr)


if __name__ == "__main__":
    REPOINT, RECMGR, FAULT_LIBRARY = (os.path.abspath(a) for a in sys.argv[1:4])
    del sys.argv[1:4]
    unittest.main()
