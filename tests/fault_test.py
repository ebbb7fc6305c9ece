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
                # The bare status is followed by the file, the status in
                # words and the record manager's own cause.
                self.assertRegex(run.stderr,
                                 r"Data File Corruption \(Status 2\) Detected!\n"
                                 r"repoint: cannot [a-z' ]+ memo\.dat: status 2 \(I/O error or "
                                 r"damaged file\): \S[^\n]*\n")

    # Output that cannot be written, and a file size limit: the run stops as
    # on Esc, closes every file and never exits 9 or by the signal; the same
    # command with its output written then finishes the repair.

    def run_shell(self, directory, shell, read_lines=None):
        """Runs the journaled repair through `sh -c shell` ("$@" is the
        command); with read_lines, its output and error go into a pipe that
        is closed after that many lines, as `2>&1 | head -N` does."""
        command = ["sh", "-c", shell, "sh", REPOINT, *FILES, "/P", "/S", "/J"]
        if read_lines is None:
            return subprocess.run(command, cwd=directory, capture_output=True, text=True,
                                  timeout=120)
        process = subprocess.Popen(command, cwd=directory, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True)
        head = "".join(process.stdout.readline() for _ in range(read_lines))
        process.stdout.close()
        process.wait(timeout=120)
        return subprocess.CompletedProcess(command, process.returncode, head, "")

    def test_output_that_cannot_be_written_stops_the_run_as_esc_does(self):
        cases = [
            # name, shell, lines read before the pipe closes, what stderr says
            ("pipe closed after three lines", 'exec "$@"', 3, None),
            ("standard output closed", 'exec "$@" >&-', None,
             "standard output was closed when Repoint started"),
            ("standard output on a full device", 'exec "$@" >/dev/full', None,
             "writing to standard output failed"),
        ]
        for name, shell, read_lines, said in cases:
            with self.subTest(name):
                directory = os.path.join(self.work, name.replace(" ", "_"))
                os.mkdir(directory)
                self.copy_sample(directory)
                run = self.run_shell(directory, shell, read_lines)
                self.assertEqual(run.returncode, 255, run.stdout + run.stderr)
                if said:
                    self.assertIn("Repoint stops here, as on Esc: " + said, run.stderr)
                after = memo_oracle.read_records(os.path.join(directory, "memo.dat"))
                self.assertEqual(after, self.intact["memo.dat"], "stopped before any change")
                self.assertFalse(os.path.exists(os.path.join(directory, "memo.dat.repoint")))
                self.assertEqual(self.repair(directory).returncode, 9)

    def test_a_summary_that_cannot_be_written_is_no_success(self):
        # Error output is read to its end; standard output, which says nothing
        # before the summary but "Indicated Record Count", is closed after
        # its first line: the repair is done and kept, but the exit says the
        # summary was lost.
        self.copy_sample(self.work)
        process = subprocess.Popen([REPOINT, *FILES, "/P", "/S", "/J"], cwd=self.work,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        process.stdout.readline()
        process.stdout.close()
        err = process.stderr.read()
        process.stderr.close()
        self.assertEqual(process.wait(timeout=120), 255, err)
        self.assertIn("summary may be missing", err)

    def test_a_file_size_limit_stops_the_run_in_order(self):
        # 64 KiB: room for the files as they are, not for the journal.
        self.copy_sample(self.work)
        run = self.run_shell(self.work, 'ulimit -f 64; exec "$@"')
        self.assertIn(run.returncode, (1, 255), run.stdout + run.stderr)
        self.assertIn("a file reached the size limit set for this process (ulimit -f)", run.stderr)
        self.assertEqual(memo_oracle.read_records(os.path.join(self.work, "memo.dat")),
                         self.intact["memo.dat"])
        self.assertEqual(sorted(os.listdir(self.work)), sorted(FILES))
        self.assertEqual(self.repair(self.work).returncode, 9)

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
