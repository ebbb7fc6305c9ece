#!/usr/bin/env python3
"""The real repoint as a new user meets it: the ordinary mistakes and
interruptions, each ending with no memo lost and a sentence saying what to
do next.

Every run is judged against intact copies of the files: no memo record with
an owner deleted, none attached to another note, and a run that counts
changes has them in the file.

Usage: safe_by_default_test.py REPOINT RECMGR
"""

import fcntl
import os
import select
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
# Longer than any run here takes: a run still going after it has hung.
HANG_GUARD_SECONDS = 300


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

    def run_stopped(self, arguments, cues, stop):
        """Runs repoint with /DD, its output and error in one pipe of one
        page. Once `cues` have come out in that order it stops reading, so
        that the run waits in a write in the phase the cues mark, and stops
        it: with a signal, or by closing the pipe (`stop` None). Returns the
        exit status and the output."""
        # The pipe is made one page small before the run starts: shrinking it
        # after would fail (EBUSY) once the run had written more than a page.
        read_end, write_end = os.pipe()
        fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
        with open(write_end, "wb", closefd=True) as write_file:
            process = subprocess.Popen([REPOINT, *FILES, "/P", "/DD", *arguments],
                                       cwd=self.work, stdin=subprocess.DEVNULL,
                                       stdout=write_file, stderr=subprocess.STDOUT)
        process.stdout = open(read_end, "rb")
        output, found, cue = b"", 0, 0
        while cue < len(cues):
            ready, _, _ = select.select([process.stdout], [], [], HANG_GUARD_SECONDS)
            chunk = os.read(process.stdout.fileno(), 4096) if ready else b""
            if not chunk:
                process.kill()
                process.communicate()
                self.fail(f"the run ended or hung before {cues[cue]!r}: {output[-400:]!r}")
            output += chunk
            while cue < len(cues) and (at := output.find(cues[cue], found)) >= 0:
                found, cue = at + len(cues[cue]), cue + 1
        if stop is None:
            process.stdout.close()
            return process.wait(timeout=HANG_GUARD_SECONDS), output.decode(errors="replace")
        process.send_signal(stop)
        rest, _ = process.communicate(timeout=HANG_GUARD_SECONDS)
        return process.returncode, (output + rest).decode(errors="replace")

    def run_in_shell(self, shell, arguments):
        """Runs repoint as `bash -c shell` ("$@" is the command)."""
        run = subprocess.run(["bash", "-c", shell, "bash", REPOINT, *FILES, "/P", "/S",
                              *arguments], cwd=self.work, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=HANG_GUARD_SECONDS)
        return run.returncode, (run.stdout + run.stderr).decode(errors="replace")

    def test_stopped_in_any_phase_the_same_command_finishes_the_run(self):
        # A closed standard output, one on a full device and a file size
        # limit that the journal meets are fault_test's: they stop the run
        # before its first change. These come later.
        applying = (b"Journal memo.dat.repoint written", b"010%")
        memo_kib = os.path.getsize(os.path.join(self.sample, "memo.dat")) // 1024
        # Room for the journal, not for the memo file's changes.
        limit_while_changing = f'ulimit -f {memo_kib // 2}; exec "$@"'
        # Room for the files and the first lines of standard output, which
        # goes into a file: the summary goes past the limit.
        limit_at_summary = (f'ulimit -f {memo_kib * 2}; head -c {memo_kib * 2 * 1024 - 50} '
                            f'/dev/zero >output; exec "$@" >>output')
        stopped = "Repoint Terminated by the User."
        cases = [
            # name, set-up, arguments, how the run is made and stopped, the
            # exit statuses it may end with (None: any but 0 and 9), what it
            # must have said
            #
            # Whether head has gone before the summary's last line is written
            # is up to the scheduler; the lines written before are the pipe's.
            ("piped into head -3", None, (),
             lambda a: self.run_in_shell('"$@" | head -3; exit "${PIPESTATUS[0]}"', a), (9, 255),
             ()),
            # An open of the FIFO would wait forever for a writer: the journal
            # is opened without waiting and refused, or SIGTERM, come first,
            # ends the run.
            ("SIGTERM as the journal opens, a FIFO in its place", "fifo", (),
             lambda a: self.run_stopped(a, (b"Updating...",), signal.SIGTERM),
             (1, -signal.SIGTERM), ()),
            ("SIGTERM while planning", None, (),
             lambda a: self.run_stopped(a, (b"010%",), signal.SIGTERM), (255,),
             (stopped, "Stopped while planning")),
            ("SIGTERM while changing records", None, (),
             lambda a: self.run_stopped(a, applying, signal.SIGTERM), (255,), (stopped,)),
            ("SIGHUP while changing records", None, (),
             lambda a: self.run_stopped(a, applying, signal.SIGHUP), (255,), (stopped,)),
            ("output closed while changing records", None, (),
             lambda a: self.run_stopped(a, applying, None), (255,), ()),
            ("SIGTERM while undoing", "repaired", ("/U",),
             lambda a: self.run_stopped(a, (b"010%",), signal.SIGTERM), (255,), (stopped,)),
            ("file size limit met while changing records", None, (),
             lambda a: self.run_in_shell(limit_while_changing, a), None,
             ("Journal memo.dat.repoint written",
              "A file reached the size limit set for this process (ulimit -f)")),
            ("file size limit met by the summary", None, (),
             lambda a: self.run_in_shell(limit_at_summary, a), (255,),
             ("writing to standard output failed: its file reached the size limit",
              "summary may be missing")),
        ]
        for name, setup, arguments, run, statuses, said in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                journal = os.path.join(self.work, "memo.dat.repoint")
                if setup == "fifo":
                    os.mkfifo(journal)
                if setup == "repaired":
                    self.assertEqual(self.repoint(*FILES, "/P", "/S").returncode, 9)

                status, output = run(arguments)

                if statuses is None:
                    self.assertNotIn(status, (0, 9), output[-2000:])
                else:
                    self.assertIn(status, statuses, output[-2000:])
                for words in said:
                    self.assertIn(words, output)
                check = subprocess.run([RECMGR, "check", "memo.dat"], cwd=self.work,
                                       capture_output=True, text=True)
                if name.startswith("file size limit") and check.returncode != 0:
                    # A commit due before the journal met the limit (a slow
                    # machine) wrote part of the file and failed past the
                    # limit, where rolling it back fails too: its journal
                    # waits for the next writer, the same command again.
                    self.assertIn("status 15", check.stdout + check.stderr)
                    self.assertTrue(os.path.exists(os.path.join(self.work, "memo.dat-journal")))
                else:
                    self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
                    self.assert_sound()
                self.assertFalse(os.path.exists(journal + ".partial"), output[-2000:])
                if setup == "fifo":
                    self.assertFalse(os.path.isfile(journal))
                    os.remove(journal)
                again = self.repoint(*FILES, "/P", "/S", *arguments)
                self.assertEqual(again.returncode, 9, again.stdout + again.stderr)
                self.assert_sound()
                if setup != "repaired":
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
