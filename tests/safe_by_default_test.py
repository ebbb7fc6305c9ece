#!/usr/bin/env python3
"""The real repoint as a new user meets it: the ordinary mistakes and
interruptions, each ending with no memo lost and a sentence saying what to
do next.

Every run is judged against intact copies of the files: no memo record with
an owner deleted, none attached to another note, and a run that counts
changes has them in the file.

Usage: safe_by_default_test.py REPOINT RECMGR
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "support"))
import memo_oracle  # noqa: E402

REPOINT = RECMGR = None
FILES = ("notes.old", "notes.new", "memo.dat")


def count(text, label):
    for line in text.splitlines():
        if line.startswith(label):
            return int(line.split(":")[1])
    return 0


class SafeByDefaultTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sample = tempfile.mkdtemp(prefix="repoint-safe-")
        subprocess.run([RECMGR, "sample", cls.sample, "--notes", "600", "--memos", "6000"],
                       check=True, stdout=subprocess.DEVNULL)
        cls.intact = {f: memo_oracle.read_records(os.path.join(cls.sample, f)) for f in FILES}
        cls.uninterrupted = cls.repaired_copy(["/P", "/S"])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.sample)

    @classmethod
    def repaired_copy(cls, options):
        """The memo file's dump after one uninterrupted run on a copy."""
        directory = tempfile.mkdtemp(prefix="repoint-safe-whole-")
        try:
            for name in FILES:
                shutil.copy(os.path.join(cls.sample, name), directory)
            run = subprocess.run([REPOINT, *FILES, *options], cwd=directory, capture_output=True)
            assert run.returncode == 9, run.stdout + run.stderr
            return cls.dump(directory)
        finally:
            shutil.rmtree(directory)

    @staticmethod
    def dump(directory):
        return subprocess.run([RECMGR, "dump", "memo.dat"], cwd=directory, check=True,
                              capture_output=True).stdout

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="repoint-safe-run-")
        for name in FILES:
            shutil.copy(os.path.join(self.sample, name), self.work)

    def tearDown(self):
        shutil.rmtree(self.work)

    def repoint(self, *arguments):
        return subprocess.run([REPOINT, *arguments], cwd=self.work, capture_output=True,
                              text=True)

    def bytes_of(self, name):
        with open(os.path.join(self.work, name), "rb") as file:
            return file.read()

    def assert_sound(self, run=None):
        """No owned memo deleted, none misattached; what a run counted is in
        the file."""
        after = memo_oracle.read_records(os.path.join(self.work, "memo.dat"))
        verdict = memo_oracle.judge(self.intact["notes.old"], self.intact["notes.new"],
                                    self.intact["memo.dat"], self.intact["memo.dat"], after)
        self.assertTrue(verdict.sound(), verdict)
        for name in ("notes.old", "notes.new"):
            self.assertEqual(memo_oracle.read_records(os.path.join(self.work, name)),
                             self.intact[name], name)
        return verdict

    def test_the_readmes_two_repair_lines_run_one_after_the_other(self):
        first = self.repoint("notes.old", "notes.new", "memo.dat")
        memo = self.bytes_of("memo.dat")
        second = self.repoint("notes.old", "notes.new", "memo.dat", "/K1", "/P")

        self.assertEqual(first.returncode, 9, first.stdout + first.stderr)
        self.assertEqual(second.returncode, 1, second.stdout + second.stderr)
        self.assertIn("To start a new repair, move the journal away first", second.stdout)
        self.assertEqual(self.bytes_of("memo.dat"), memo)
        self.assert_sound()

    def test_the_same_command_twice_changes_nothing_the_second_time(self):
        first = self.repoint("notes.old", "notes.new", "memo.dat", "/P", "/S")
        memo = self.bytes_of("memo.dat")
        second = self.repoint("notes.old", "notes.new", "memo.dat", "/P", "/S")

        self.assertEqual(first.returncode, 9)
        self.assertEqual(second.returncode, 9, second.stdout + second.stderr)
        self.assertIn("was complete already; nothing was changed.", second.stdout)
        self.assertEqual(self.bytes_of("memo.dat"), memo)
        self.assertEqual(self.dump(self.work), self.uninterrupted)

    def test_files_that_cannot_be_right_are_refused_before_the_first_change(self):
        cases = [
            ("note files swapped, /P", ("notes.new", "notes.old", "memo.dat", "/P")),
            ("note files swapped", ("notes.new", "notes.old", "memo.dat")),
            ("note files swapped, in place, /P", ("notes.new", "notes.old", "memo.dat", "/I", "/P")),
            ("memo file first, /P", ("memo.dat", "notes.new", "notes.old", "/P")),
        ]
        before = {name: self.bytes_of(name) for name in FILES}
        for name, arguments in cases:
            with self.subTest(name):
                run = self.repoint(*arguments)
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn("the old and new note files swapped", run.stdout)
                self.assertIn("Look with /N", run.stdout)
                for file in FILES:
                    self.assertEqual(self.bytes_of(file), before[file], file)
                self.assertFalse(os.path.exists(os.path.join(self.work, "memo.dat.repoint")))

    def test_a_user_who_has_looked_goes_on_with_f(self):
        run = self.repoint("notes.new", "notes.old", "memo.dat", "/F", "/S")
        self.assertEqual(run.returncode, 9, run.stdout + run.stderr)

    def test_a_memo_file_already_repaired_in_place_is_refused(self):
        first = self.repoint("notes.old", "notes.new", "memo.dat", "/I", "/S")
        memo = self.bytes_of("memo.dat")
        again = self.repoint("notes.old", "notes.new", "memo.dat", "/I", "/S")

        self.assertEqual(first.returncode, 9, first.stdout + first.stderr)
        self.assertEqual(again.returncode, 1, again.stdout + again.stderr)
        self.assertIn("Of the first 6000 memo records of memo.dat", again.stdout)
        self.assertEqual(self.bytes_of("memo.dat"), memo)

    def test_killed_as_the_summary_is_written_every_counted_change_is_in_the_file(self):
        process = subprocess.Popen([REPOINT, *FILES, "/P", "/S"], cwd=self.work,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        out = b""
        for line in process.stdout:
            out += line
            if line.startswith(b"Orphans Purged"):
                process.send_signal(signal.SIGKILL)
                break
        process.wait()
        process.stdout.close()
        text = out.decode()

        verdict = self.assert_sound()
        self.assertIn("Orphans Purged", text)
        self.assertEqual(verdict.changed,
                         count(text, "Records Updated") + count(text, "Orphans Purged"), text)
        self.assertGreater(verdict.changed, 0)

    def test_a_stopped_run_run_again_ends_as_an_uninterrupted_one(self):
        process = subprocess.Popen([REPOINT, *FILES, "/P", "/S"], cwd=self.work,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        for line in process.stderr:
            if line.startswith(b"Journal memo.dat.repoint written"):
                process.send_signal(signal.SIGKILL)
                break
        process.wait()
        process.stderr.close()
        self.assert_sound()

        again = self.repoint("notes.old", "notes.new", "memo.dat", "/P", "/S")
        self.assertEqual(again.returncode, 9, again.stdout + again.stderr)
        self.assertEqual(self.dump(self.work), self.uninterrupted)

    def test_a_directory_where_no_journal_can_be_written_is_refused_naming_i(self):
        if os.geteuid() != 0:
            self.skipTest("needs root, for a read-only bind mount")
        mount = os.path.join(self.work, "read-only")
        os.mkdir(mount)
        subprocess.run(["mount", "--bind", "-o", "ro", self.work, mount], check=True)
        try:
            run = subprocess.run([REPOINT, *FILES, "/P"], cwd=mount, capture_output=True,
                                 text=True)
        finally:
            subprocess.run(["umount", mount], check=True)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("cannot be written beside the memo file", run.stdout)
        self.assertIn("give /I to repair in place", run.stdout)
        with open(os.path.join(self.sample, "memo.dat"), "rb") as intact:
            self.assertEqual(self.bytes_of("memo.dat"), intact.read())


if __name__ == "__main__":
    REPOINT, RECMGR = (os.path.abspath(a) for a in sys.argv[1:3])
    del sys.argv[1:3]
    unittest.main()
