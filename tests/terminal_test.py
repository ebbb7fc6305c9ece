#!/usr/bin/env python3
"""The real repoint on a real pseudo-terminal, as a person at a console meets it.

Each run gets a fresh pseudo-terminal as its controlling terminal, with
standard input from /dev/null (the keyboard is the terminal, not standard
input) and standard output and error on the terminal. What the terminal
shows is read back from its master side; its settings are compared with
`stty -g` before and after.

Usage: terminal_test.py REPOINT RECMGR SCRIPTED_LIBRARY_DIR
"""

import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

REPOINT = RECMGR = SCRIPTED_DIR = None

# Guards against a hung run; never part of what a test checks.
RUN_GUARD_SECONDS = 60
# How often a key typed again and again is typed.
REPEAT_SECONDS = 0.2

ESC = b"\x1b"
CTRL_C = b"\x03"
MARKS = b"-\\|/"
TERMINATED = b"\nRepoint Terminated by the User.\n"
COMPLETED = b"\nRepoint Run Completed!\n"
PARTIAL_REPAIR = (b"The memo records up to this point were repaired; running Repoint again on "
                  b"this file would misread their new pointers as old ones. Restore the copy of "
                  b"the memo file and repair it with /J.\n")


def percentage_line(value):
    return b"%03d%%\b\b\b\b" % value


def counts(scanned, updated, skipped=0, purged=0):
    return (b"Records Scanned: %d\nRecords Updated: %d\nRecords Skipped: %d\n"
            b"Orphans Purged : %d\n" % (scanned, updated, skipped, purged))


class Run:
    """One finished run: what the terminal showed, and how it ended."""

    def __init__(self, screen, status, settings_before, settings_after, settings_during):
        # The terminal turns each line end into CR LF; the program wrote LF.
        self.screen = screen.replace(b"\r\n", b"\n")
        self.status = status
        self.settings_before = settings_before
        self.settings_after = settings_after
        self.settings_during = settings_during

    def field(self):
        """The progress field: what stands behind "Updating..." up to the
        next message that begins a new line."""
        start = self.screen.index(b"Updating...") + len(b"Updating...")
        end = self.screen.index(b"\n", start)
        return self.screen[start:end]


def stty_settings(fd):
    return subprocess.run(["stty", "-g"], stdin=fd, capture_output=True,
                          check=True).stdout.strip()


def make_raw_before(fd):
    """A terminal already without echo and line editing, so keys typed
    before the run wait, unechoed, for the pass's first poll."""
    attributes = termios.tcgetattr(fd)
    attributes[3] &= ~(termios.ICANON | termios.ECHO)
    termios.tcsetattr(fd, termios.TCSANOW, attributes)


def run_on_terminal(args, cwd, env=None, typed_ahead=b"", while_updating=(),
                    raw_before=False, then_repeat=b"", columns=0):
    """Runs repoint with a pseudo-terminal as its controlling terminal.

    typed_ahead is typed before the process starts; each (keys, pause) of
    while_updating is typed once "Updating..." is on the screen, then the
    pause in seconds; then_repeat is typed after them every REPEAT_SECONDS
    until the run ends: a key whose effect must follow another's does not
    depend on the machine running the process within a fixed pause (two
    signals that arrive before it runs are taken as one). columns, when
    given, is the terminal's width; a new pseudo-terminal has none."""
    master, slave = os.openpty()
    try:
        if columns:
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        if raw_before:
            make_raw_before(slave)
        before = stty_settings(slave)
        if typed_ahead:
            os.write(master, typed_ahead)

        def take_terminal():
            fcntl.ioctl(1, termios.TIOCSCTTY, 0)

        process = subprocess.Popen(
            args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=slave,
            stderr=slave, start_new_session=True, preexec_fn=take_terminal)
        screen = b""
        during = None
        repeat_at = None
        deadline = time.monotonic() + RUN_GUARD_SECONDS
        while True:
            ready, _, _ = select.select([master], [], [], 0.01)
            if ready:
                screen += os.read(master, 65536)
            if during is None and b"Updating..." in screen:
                during = stty_settings(slave)
                for keys, pause in while_updating:
                    os.write(master, keys)
                    time.sleep(pause)
                repeat_at = time.monotonic()
            if then_repeat and during is not None and time.monotonic() >= repeat_at:
                os.write(master, then_repeat)
                repeat_at = time.monotonic() + REPEAT_SECONDS
            if process.poll() is not None:
                break
            if time.monotonic() > deadline:
                process.kill()
                raise AssertionError("run did not end: %r" % screen[-200:])
        status = process.wait()
        after = stty_settings(slave)
        # What the process wrote last may still be on its way through the
        # terminal when it has ended (the more so on a loaded machine): with
        # the last slave closed, the master gives the rest, then EIO.
        os.close(slave)
        slave = None
        while True:
            try:
                rest = os.read(master, 65536)
            except OSError:
                break
            if not rest:
                break
            screen += rest
        return Run(screen, status, before, after, during)
    finally:
        os.close(master)
        if slave is not None:
            os.close(slave)


def write_script(directory, text):
    path = os.path.join(directory, "script.txt")
    with open(path, "w") as script:
        script.write(text)
    env = dict(os.environ, REPOINT_SCRIPT=path,
               LD_LIBRARY_PATH=SCRIPTED_DIR + os.pathsep + os.environ.get("LD_LIBRARY_PATH", ""))
    return env


def slow_memo_script(memos, delay_ms):
    """N memo records, each owned by a note found in both note files, handed
    out slowly enough to type keys between them."""
    return ("old 100 alpha\nnew 200 alpha\nmemos %d 100 text\nstep_delay_ms %d\n"
            % (memos, delay_ms))


class Samples:
    """Real files of the embedded record manager, one sample directory per
    memo count, made once with recmgr."""

    def __init__(self, root):
        self.root = root
        self.made = {}

    def __call__(self, memos):
        if memos not in self.made:
            directory = os.path.join(self.root, "memos%d" % memos)
            subprocess.run([RECMGR, "sample", directory, "--notes", "50", "--memos", str(memos),
                            "--gaps", "0", "--dropped", "0", "--orphans", "0"],
                           check=True, capture_output=True)
            self.made[memos] = directory
        return self.made[memos]


def repoint_on_sample(*options):
    """The command line for the sample files in the working directory: the
    run in place (/I), whose one pass the progress field follows."""
    return [REPOINT, "notes.old", "notes.new", "memo.dat", "/I", *options]


class TerminalTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.temporary = tempfile.TemporaryDirectory()
        cls.samples = Samples(cls.temporary.name)

    @classmethod
    def tearDownClass(cls):
        cls.temporary.cleanup()

    def fresh_sample(self, memos):
        """A copy of the sample, for one run to repair."""
        directory = tempfile.mkdtemp(dir=self.temporary.name)
        shutil.copytree(self.samples(memos), directory, dirs_exist_ok=True)
        return directory

    def run_sample(self, memos, *options, **terminal):
        directory = self.fresh_sample(memos)
        return run_on_terminal(repoint_on_sample(*options), directory, **terminal)

    def assert_marks_follow(self, marks):
        """The first mark of the process is the hyphen-minus, and each
        next one follows in "-\\|/", round and round."""
        expected = bytes(MARKS[i % 4] for i in range(len(marks)))
        self.assertEqual(marks, expected)

    def split_field(self, field):
        """The progress field without its turning marks, and the marks."""
        marks = bytes(m[0] for m in re.findall(rb"[-\\|/]\x08", field))
        return re.sub(rb"[-\\|/]\x08", b"", field), marks

    # The progress field, byte for byte.

    def test_field_for_ten_records(self):
        run = self.run_sample(10)
        self.assertEqual(run.status, 9)
        self.assertEqual(run.field(), b"".join(percentage_line(v) for v in range(10, 101, 10))
                         + b"100%")

    def test_field_for_larger_counts(self):
        cases = [
            # indicated count, percentage lines (one per interval), first bytes
            (1234, list(range(9, 100, 10)), b"-\b009%\b\b\b\b\\\b"),
            (5000, list(range(10, 101, 10)),
             b"-\b\\\b|\b/\b-\b010%\b\b\b\b\\\b|\b/\b-\b\\\b020%\b\b\b\b"),
            (100001, list(range(0, 100)), b"-\b\\\b|\b/\b-\b\\\b|\b/\b-\b\\\b000%\b\b\b\b|\b"),
        ]
        for count, percentages, first_bytes in cases:
            with self.subTest(count=count):
                run = self.run_sample(count)
                self.assertEqual(run.status, 9)
                field = run.field()
                self.assertTrue(field.startswith(first_bytes), field[:60])
                rest, marks = self.split_field(field)
                self.assertEqual(len(marks), count // 100)
                self.assert_marks_follow(marks)
                self.assertEqual(rest, b"".join(percentage_line(v) for v in percentages)
                                 + b"100%")
                self.assertIn(counts(count, count), run.screen)

    def test_field_without_status_reporting(self):
        run = self.run_sample(5000, "/S")
        self.assertEqual(run.status, 9)
        self.assertEqual(run.field(), b"100%")

    def test_field_for_empty_memo_file(self):
        run = self.run_sample(0)
        self.assertEqual(run.status, 9)
        self.assertEqual(run.field(), b"100%")
        self.assertIn(counts(0, 0), run.screen)

    # The abort key. Keys typed ahead on a terminal that already neither
    # echoes nor edits lines wait for the pass's first poll, one per record.

    def test_keys_typed_ahead(self):
        cases = [
            # keys, records scanned when the pass stops (None: runs to the end)
            (ESC, 0),
            (b"abc" + ESC, 3),
            (b"\x1b[A" + ESC, 2),  # a cursor key is two codes, two records
            (b"\x1bOP" + ESC, 2),  # so is F1
            (b"\x1b[A", None),  # and neither stops the pass
            (b"\x1bx", None),  # Alt+x is no Esc
            (b"\x1b[3~", None),  # Delete
        ]
        for keys, stopped_after in cases:
            with self.subTest(keys=keys):
                run = self.run_sample(10, typed_ahead=keys, raw_before=True)
                self.assertNotIn(keys, run.screen)  # nothing echoed
                if stopped_after is None:
                    self.assertEqual(run.status, 9)
                    self.assertIn(COMPLETED, run.screen)
                    self.assertIn(counts(10, 10), run.screen)
                    continue
                self.assertEqual(run.status, 255)
                self.assertIn(TERMINATED + counts(stopped_after, stopped_after), run.screen)
                self.assertNotIn(b"Repoint Run Completed!", run.screen)
                self.assertNotIn(b"Terminating Status", run.screen)
                self.assertNotIn(b"100%", run.screen)
                self.assertEqual(run.settings_after, run.settings_before)

    def test_esc_typed_before_the_run_on_a_line_editing_terminal(self):
        # As a person at a shell types it: the terminal still echoes and
        # edits lines until the keyboard opens, and the Esc still waits for
        # the first record.
        run = self.run_sample(10, typed_ahead=ESC)
        self.assertEqual(run.status, 255)
        self.assertIn(TERMINATED + counts(0, 0), run.screen)
        self.assertEqual(run.settings_after, run.settings_before)

    def test_esc_typed_while_the_pass_runs(self):
        with tempfile.TemporaryDirectory() as directory:
            env = write_script(directory, slow_memo_script(100, 20))
            run = run_on_terminal([REPOINT, "old", "new", "memo", "/I"], directory, env=env,
                                  while_updating=[(ESC, 0)])
        self.assertEqual(run.status, 255)
        scanned = int(re.search(rb"Records Scanned: (\d+)", run.screen).group(1))
        self.assertLess(scanned, 100)
        self.assertIn(TERMINATED + counts(scanned, scanned), run.screen)
        self.assertNotIn(b"Repoint Run Completed!", run.screen)
        self.assertNotIn(b"\x1b", run.screen)  # the key was not echoed
        self.assertNotEqual(run.settings_during, run.settings_before)
        self.assertEqual(run.settings_after, run.settings_before)

    # Ctrl+C stops the pass as Esc does; a second one ends the process.

    def test_ctrl_c_stops_like_esc(self):
        with tempfile.TemporaryDirectory() as directory:
            env = write_script(directory, slow_memo_script(100, 20))
            run = run_on_terminal([REPOINT, "old", "new", "memo", "/I"], directory, env=env,
                                  while_updating=[(CTRL_C, 0)])
        self.assertEqual(run.status, 255)
        scanned = int(re.search(rb"Records Scanned: (\d+)", run.screen).group(1))
        # Only a run that changed something warns against a second run.
        warning = PARTIAL_REPAIR if scanned > 0 else b""
        self.assertIn(TERMINATED + counts(scanned, scanned) + warning, run.screen)
        self.assertEqual(run.settings_after, run.settings_before)

    def test_second_ctrl_c_ends_at_once(self):
        with tempfile.TemporaryDirectory() as directory:
            env = write_script(directory, slow_memo_script(3, 5000))
            run = run_on_terminal([REPOINT, "old", "new", "memo", "/I"], directory, env=env,
                                  while_updating=[(CTRL_C, 0.2)], then_repeat=CTRL_C)
        self.assertEqual(run.status, -signal.SIGINT)
        self.assertNotIn(b"Records Scanned", run.screen)
        self.assertEqual(run.settings_after, run.settings_before)

    # The terminal's settings after every way out.

    def test_settings_restored(self):
        with tempfile.TemporaryDirectory() as directory:
            not_loaded = write_script(directory, "fail 0 1 20\n")
            cases = [
                ("normal end", self.fresh_sample(10), None, 9),
                ("failed open", directory, None, 12),
                ("record manager not loaded", directory, not_loaded, 1),
            ]
            for name, cwd, env, status in cases:
                with self.subTest(name):
                    run = run_on_terminal(repoint_on_sample(), cwd, env=env)
                    self.assertEqual(run.status, status, run.screen)
                    self.assertEqual(run.settings_after, run.settings_before)

    # Without any terminal (cron, CI, nohup): the run goes to its end.

    def test_without_terminal(self):
        directory = self.fresh_sample(1234)
        process = subprocess.run(repoint_on_sample(), cwd=directory,
                                 stdin=subprocess.DEVNULL, capture_output=True,
                                 start_new_session=True, timeout=RUN_GUARD_SECONDS)
        self.assertEqual(process.returncode, 9)
        # No turning marks: the start lines, the percentages with their
        # backspaces and the closing 100%, as a terminal has them.
        self.assertEqual(process.stderr,
                         b"Updating Data File memo.dat...\nPress <Esc> to Abort...\n"
                         + b"".join(percentage_line(v) for v in range(9, 100, 10)) + b"100%")
        self.assertIn(counts(1234, 1234), process.stdout)

    def test_journal_lines_of_a_resumed_run_start_their_own_line(self):
        directory = self.fresh_sample(10)
        for _ in range(2):  # the second run finds the journal complete
            process = subprocess.run([REPOINT, "notes.old", "notes.new", "memo.dat", "/S"],
                                     cwd=directory,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, timeout=RUN_GUARD_SECONDS)
            self.assertEqual(process.returncode, 9, process.stdout)
        self.assertIn(b"Updating...\nGoing on with the repair", process.stdout)

    # Messages of our own on a terminal narrower than they are.

    def test_long_message_broken_at_spaces_within_the_width(self):
        """The line after the summary on skipped memo records that now lead
        to notes of the new file, at 40 columns: broken only where a space
        was, no line wider than the terminal. Into a file it stays one
        line, byte for byte as before."""
        columns = 40
        skipped_line = rb"\n(\d+ of the \d+ skipped memo records .*?says what to do\.)\n"
        command = [REPOINT, "notes.old", "notes.new", "memo.dat", "/S"]

        in_file = subprocess.run(command, cwd=self.fresh_sample_with_misleading_skips(),
                                 stdin=subprocess.DEVNULL, capture_output=True,
                                 start_new_session=True, timeout=RUN_GUARD_SECONDS)
        self.assertEqual(in_file.returncode, 9, in_file.stderr)
        one_line = re.search(skipped_line, in_file.stderr, re.S).group(1)
        self.assertNotIn(b"\n", one_line)
        self.assertRegex(one_line, rb"^\d+ of the \d+ skipped memo records keep a pointer that is "
                         rb"also the position of a note in the new note file notes.new, so they "
                         rb"now read as that note's memos; no pointer was changed. \"recmgr "
                         rb"owners memo.dat notes.new --skipped memo.dat.repoint\" lists them; "
                         rb"the README's \"Skipped memos that point at other notes\" says what "
                         rb"to do.$")

        run = run_on_terminal(command, self.fresh_sample_with_misleading_skips(),
                              columns=columns)
        self.assertEqual(run.status, 9, run.screen)
        broken = re.search(skipped_line, run.screen, re.S).group(1)
        self.assertEqual(broken.replace(b"\n", b" "), one_line)
        lines = broken.split(b"\n")
        self.assertGreater(len(lines), len(one_line) // columns)
        for line in lines:
            self.assertLessEqual(len(line), columns, line)

    def fresh_sample_with_misleading_skips(self):
        """Files where some skipped memo records keep a pointer that is
        also the position of a note of the new note file."""
        directory = tempfile.mkdtemp(dir=self.temporary.name)
        subprocess.run([RECMGR, "sample", directory, "--notes", "10", "--memos", "40",
                        "--dropped", "3", "--orphans", "10"], check=True, capture_output=True)
        return directory


if __name__ == "__main__":
    REPOINT, RECMGR, SCRIPTED_DIR = (os.path.abspath(path) for path in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
