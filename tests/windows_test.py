#!/usr/bin/env python3
"""The Windows programs, run under Wine, against the Linux programs on the
same files.

Usage: windows_test.py WINDOWS_BUILD LINUX_BUILD

WINDOWS_BUILD is a 64-bit MinGW-w64 build with REPOINT_WINDOWS_TESTS on;
LINUX_BUILD the ordinary build. WINEPREFIX must name a prefix made for this
run (scripts/test-windows makes one). Each Windows run is compared with the
Linux run of the same command on identical copies of the same files: the
same standard output, standard error and exit status once CRLF is read as
LF, and the same files afterwards. Sample files are made by the Linux recmgr
and read back by it after the Windows programs wrote them, and the other way
round.

Wine's console host keeps a terminal cooked, so keys typed at it never reach
a program's keyboard: the console cases type through tests/windows/
console_input.cc, which writes into the console's input as a key press
does on Windows, or presses Ctrl+C.
"""

import fcntl
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import unittest

WINE = "/usr/lib/wine/wine64"
WINDOWS_BUILD = LINUX_BUILD = ""
TIMEOUT = 120


def linux_program(name):
    return {"repoint": "app/repoint", "recmgr": "tools/recmgr",
            "engine_test_process": "engine/engine_test_process"}[name]


def run(command, cwd, env=None, stdin=subprocess.DEVNULL):
    done = subprocess.run(command, cwd=cwd, env=dict(os.environ, **(env or {})), stdin=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
    return done.returncode, done.stdout.replace(b"\r\n", b"\n"), done.stderr.replace(b"\r\n", b"\n")


class Programs:
    """The Windows programs, in one directory per record manager: the
    engine's wbtrv32.dll or the scripted one, each beside repoint.exe as the
    platform's loader wants it."""

    def __init__(self, root):
        self.root = root
        build = WINDOWS_BUILD
        common = ["app/repoint.exe", "tools/recmgr.exe", "engine/engine_test_process.exe",
                  "tests/console_input.exe"]
        self.dirs = {}
        for kind, dll in (("engine", "engine/wbtrv32.dll"), ("scripted", "tests/scripted/wbtrv32.dll")):
            directory = os.path.join(root, kind)
            os.makedirs(directory)
            for path in common + [dll]:
                shutil.copy(os.path.join(build, path), directory)
            self.dirs[kind] = directory
        self.alone = os.path.join(root, "alone")
        os.makedirs(self.alone)
        shutil.copy(os.path.join(build, "app/repoint.exe"), self.alone)

    def exe(self, name, kind="engine"):
        return os.path.join(self.dirs[kind], name + ".exe")


PROGRAMS = None


def windows(name, args, cwd, kind="engine", env=None, stdin=subprocess.DEVNULL):
    return run([WINE, PROGRAMS.exe(name, kind)] + args, cwd, env, stdin)


def linux(name, args, cwd, env=None, stdin=subprocess.DEVNULL):
    return run([os.path.join(LINUX_BUILD, linux_program(name))] + args, cwd, env, stdin)


def on_console(args, cwd, kind="engine", env=None):
    """A Windows program run on a console (a pseudo-terminal as standard
    input), its output going to files; returns (status, out, err)."""
    master, slave = pty.openpty()
    try:
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            status = subprocess.run([WINE, PROGRAMS.exe("console_input", kind)] + args, cwd=cwd,
                                    env=dict(os.environ, **(env or {})), stdin=slave, stdout=out,
                                    stderr=err, timeout=TIMEOUT, start_new_session=True).returncode
            out.seek(0)
            err.seek(0)
            return (status, out.read().replace(b"\r\n", b"\n"),
                    err.read().replace(b"\r\n", b"\n"))
    finally:
        os.close(master)
        os.close(slave)


def on_linux_terminal(args, cwd, columns):
    """The Linux repoint run on a pseudo-terminal COLUMNS wide, all three
    streams on it; returns (status, the bytes it showed)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, columns, 0, 0))
    shown = []

    def read_all():
        try:
            while True:
                data = os.read(master, 65536)
                if not data:
                    return
                shown.append(data)
        except OSError:
            return

    reader = threading.Thread(target=read_all)
    reader.start()
    try:
        status = subprocess.run([os.path.join(LINUX_BUILD, linux_program("repoint"))] + args,
                                cwd=cwd, stdin=slave, stdout=slave, stderr=slave,
                                timeout=TIMEOUT, start_new_session=True).returncode
    finally:
        os.close(slave)
        reader.join(timeout=TIMEOUT)
        os.close(master)
    return status, b"".join(shown)


def screen_of(shown, columns):
    """The text that bytes shown on a console COLUMNS wide leave on its
    screen, a line per row, trailing blanks left out, as console_input's
    screen mode gives a console's. A character written in the last column
    takes the cursor on to the next row at once."""
    rows = [[]]
    column = 0
    for character in shown.decode():
        if character == "\r":
            column = 0
        elif character == "\n":
            rows.append([])
            column = 0
        elif character == "\b":
            column = max(column - 1, 0)
        else:
            row = rows[-1]
            row.extend(" " * (column + 1 - len(row)))
            row[column] = character
            column += 1
            if column == columns:
                rows.append([])
                column = 0
    return "".join("".join(row).rstrip() + "\n" for row in rows)


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="windows_test.")
        self.addCleanup(shutil.rmtree, self.dir)

    def sample(self, name, memos=300):
        """A sample made by the Linux recmgr, in a directory of its own."""
        directory = os.path.join(self.dir, name)
        os.makedirs(directory)
        status, _, err = linux("recmgr", ["sample", ".", "--notes", "120", "--memos", str(memos),
                                          "--seed", "7"], directory)
        self.assertEqual(status, 0, err)
        return directory

    def twin(self, directory, name):
        copy = os.path.join(self.dir, name)
        shutil.copytree(directory, copy)
        return copy

    def assertSameRun(self, linux_run, windows_run):
        self.assertEqual(windows_run[1].decode(), linux_run[1].decode(), "standard output")
        self.assertEqual(windows_run[2].decode(), linux_run[2].decode(), "standard error")
        self.assertEqual(windows_run[0], linux_run[0], "exit status")


class UsageAndRepair(Case):
    def test_usage_text_is_the_linux_one(self):
        for args in ([], ["/?"], ["a", "b"]):
            with self.subTest(args=args):
                windows_run = windows("repoint", args, self.dir)
                self.assertIn(b"Usage:", windows_run[1])
                self.assertSameRun(linux("repoint", args, self.dir), windows_run)

    def test_without_wbtrv32_dll_the_loader_refuses_to_start(self):
        status, out, _ = run([WINE, os.path.join(PROGRAMS.alone, "repoint.exe")], self.dir)
        self.assertNotEqual(status, 0)
        self.assertNotIn(b"Usage:", out)

    def test_a_whole_repair_matches_the_linux_run_and_leaves_the_same_files(self):
        for options in ([], ["/P"], ["/S", "/D"]):
            with self.subTest(options=options):
                on_linux = self.sample("linux" + "".join(options).replace("/", "_"))
                on_windows = self.twin(on_linux, os.path.basename(on_linux) + ".win")
                _, owners_before, _ = linux("recmgr", ["owners", "memo.dat", "notes.old"], on_linux)
                args = ["notes.old", "notes.new", "memo.dat"] + options
                linux_run = linux("repoint", args, on_linux)
                windows_run = windows("repoint", args, on_windows)
                self.assertEqual(linux_run[0], 9, linux_run[2])
                self.assertSameRun(linux_run, windows_run)

                # The memo file that Windows wrote, read on Linux: the same
                # records, and every repaired memo finds its owner in the
                # rebuilt note file.
                dump = linux("recmgr", ["dump", "memo.dat"], on_linux)
                self.assertEqual(linux("recmgr", ["dump", "memo.dat"], on_windows), dump)
                self.assertEqual(linux("recmgr", ["check", "memo.dat"], on_windows)[0], 0)
                _, owners_after, _ = linux("recmgr", ["owners", "memo.dat", "notes.new"], on_windows)
                # A memo without an owner has an empty key field.
                owned = {line for line in owners_before.splitlines()
                         if not re.match(rb"^[0-9]+\t\t", line)}
                updated = int(re.search(rb"Records Updated: ([0-9]+)", linux_run[1]).group(1))
                self.assertGreater(updated, 0)
                self.assertEqual(len(owned & set(owners_after.splitlines())), updated)
                # The Windows recmgr reads it the same.
                self.assertEqual(windows("recmgr", ["dump", "memo.dat"], on_windows)[1], dump[1])

    def test_memo_files_named_beyond_ascii_repair_like_any_other(self):
        # Wine reads a command line in the locale's character set: UTF-8, as
        # a user's terminal has it.
        env = {"LC_ALL": "C.UTF-8"}
        for script, memo in (("latin", "m\u00e9mo.dat"), ("cjk", "\u5099\u5fd8.dat")):
            with self.subTest(memo=memo):
                on_linux = self.sample(script)
                os.rename(os.path.join(on_linux, "memo.dat"), os.path.join(on_linux, memo))
                on_windows = self.twin(on_linux, script + ".win")
                args = ["notes.old", "notes.new", memo]
                linux_run = linux("repoint", args, on_linux, env)
                self.assertEqual(linux_run[0], 9, linux_run[2])
                self.assertIn(memo.encode(), linux_run[2])
                self.assertSameRun(linux_run, windows("repoint", args, on_windows, env=env))
                # The same files, the journal beside the memo file under its
                # name, and the Windows recmgr opens the repaired file too.
                self.assertEqual(sorted(os.listdir(on_windows)), sorted(os.listdir(on_linux)))
                dump = linux("recmgr", ["dump", memo], on_linux, env)
                self.assertEqual(dump[0], 0, dump[2])
                self.assertEqual(linux("recmgr", ["dump", memo], on_windows, env), dump)
                self.assertEqual(windows("recmgr", ["dump", memo], on_windows, env=env), dump)

    def test_a_preview_a_journaled_repair_its_repeat_and_its_undo_match_the_linux_runs(self):
        on_linux = self.sample("journal")
        on_windows = self.twin(on_linux, "journal.win")
        # The plain run between them is refused beside a journal not undone.
        for options in (["/N", "/P"], ["/J", "/P"], ["/J", "/P"], [], ["/U"]):
            with self.subTest(options=options):
                args = ["notes.old", "notes.new", "memo.dat", "/S"] + options
                self.assertSameRun(linux("repoint", args, on_linux),
                                   windows("repoint", args, on_windows))
        self.assertEqual(linux("recmgr", ["dump", "memo.dat"], on_windows),
                         linux("recmgr", ["dump", "memo.dat"], on_linux))
        journals = []
        for directory in (on_linux, on_windows):
            with open(os.path.join(directory, "memo.dat.repoint"), "rb") as journal:
                journals.append(journal.read())
        self.assertEqual(journals[1], journals[0])

    def test_files_written_by_the_windows_recmgr_open_on_linux(self):
        directory = os.path.join(self.dir, "made_on_windows")
        os.makedirs(directory)
        status, _, err = windows("recmgr", ["sample", ".", "--notes", "50", "--memos", "80",
                                            "--seed", "3"], directory)
        self.assertEqual(status, 0, err.decode())
        for name in ("notes.old", "notes.new", "memo.dat"):
            with self.subTest(file=name):
                self.assertEqual(linux("recmgr", ["check", name], directory)[0], 0)
                self.assertEqual(linux("recmgr", ["dump", name], directory),
                                 windows("recmgr", ["dump", name], directory))


class Failures(Case):
    def test_open_failures_match_the_linux_run(self):
        # The memo file named, and the status the run ends with.
        cases = {
            "missing": ("gone.dat", 12),
            "not_a_file_of_the_record_manager": ("plain.txt", 30),
            "a_directory": ("subdir", 30),
        }
        on_linux = self.sample("linux", memos=20)
        with open(os.path.join(on_linux, "plain.txt"), "w") as plain:
            plain.write("just text\n" * 400)
        os.makedirs(os.path.join(on_linux, "subdir"))
        on_windows = self.twin(on_linux, "windows")
        for name, (memo, status) in cases.items():
            with self.subTest(case=name):
                args = ["notes.old", "notes.new", memo]
                linux_run = linux("repoint", args, on_linux)
                self.assertEqual(linux_run[0], status)
                self.assertSameRun(linux_run, windows("repoint", args, on_windows))

    def test_a_share_that_cannot_be_reached_is_told_as_such_not_as_damage(self):
        on_windows = self.sample("windows", memos=20)
        # Into files, not pipes: the first path of a share starts a service of
        # Wine's that inherits the program's handles and keeps a pipe open
        # after the program has ended.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            status = subprocess.run(
                [WINE, PROGRAMS.exe("repoint", "engine"), "notes.old", "notes.new",
                 r"\\nohost\share\memo.dat"], cwd=on_windows, stdin=subprocess.DEVNULL,
                stdout=out, stderr=err, timeout=TIMEOUT).returncode
            out.seek(0)
            err.seek(0)
            said = out.read() + err.read()
        self.assertEqual(status, 95, said)
        self.assertIn(b"status 95 (the file's disk or network share cannot be reached)", said)
        self.assertNotIn(b"Corruption", said)

    def test_a_second_program_is_refused_with_85_while_one_holds_the_memo_file(self):
        on_linux = self.sample("linux", memos=20)
        on_windows = self.twin(on_linux, "windows")
        args = ["notes.old", "notes.new", "memo.dat"]
        runs = []
        for side, directory in ((linux, on_linux), (windows, on_windows)):
            holder_command = ([os.path.join(LINUX_BUILD, linux_program("engine_test_process"))]
                              if side is linux else [WINE, PROGRAMS.exe("engine_test_process")])
            holder = subprocess.Popen(holder_command + ["hold", "memo.dat", "0"], cwd=directory,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            try:
                self.assertEqual(holder.stdout.readline().strip(), b"open 0")
                runs.append(side("repoint", args, directory))
            finally:
                holder.stdin.close()
                holder.wait(timeout=TIMEOUT)
                holder.stdout.close()
        self.assertEqual(runs[0][0], 85)
        self.assertSameRun(*runs)

    def test_statuses_from_the_scripted_record_manager_match_the_linux_run(self):
        files = "old 100 alpha\nnew 7 alpha\nmemo 100 owned\nmemo 300 orphan\n"
        # The script's faults, and the exit status each gives.
        scripts = {
            "update_corrupt_2": ("fail 3 1 2", 2),
            "update_10": ("fail 3 1 10", 10),
            "update_54": ("fail 3 1 54", 54),
            "not_loaded_20": ("fail 0 1 20", 1),
            "open_locked_85": ("fail 0 3 85", 85),
            "stat_fails": ("fail 15 1 2", 2),
            "step_next_512": ("fail 24 1 512", 255),
            "get_equal_not_found": ("fail 5 1 4", 9),
        }
        scripted_lib = os.path.join(LINUX_BUILD, "tests", "scripted")
        for name, (faults, status) in scripts.items():
            with self.subTest(script=name):
                with open(os.path.join(self.dir, "script.txt"), "w") as out:
                    out.write(files + faults + "\n")
                # The pass alone, in place, without the sample that would
                # take the scripted faults' turns.
                args = ["notes.old", "notes.new", "memo.dat", "/P", "/I", "/F"]
                env = {"REPOINT_SCRIPT": "script.txt"}
                linux_run = linux("repoint", args, self.dir,
                                  dict(env, LD_LIBRARY_PATH=scripted_lib))
                self.assertEqual(linux_run[0], status, linux_run[2])
                self.assertSameRun(linux_run, windows("repoint", args, self.dir, "scripted", env))


class Console(Case):
    def test_keys_typed_ahead_are_read_one_per_record_and_esc_stops_the_pass(self):
        # Esc alone stops the pass at its first record; two plain keys and a
        # cursor key (two codes) before it delay that by four records.
        cases = {"esc": 0, "x,x,up,esc": 4}
        for keys, scanned in cases.items():
            with self.subTest(keys=keys):
                directory = self.sample(keys.replace(",", "_"), memos=50)
                # In place: a journaled run's planning pass would take the
                # keys first.
                status, out, err = on_console(
                    ["keys", keys, PROGRAMS.exe("repoint"), "notes.old", "notes.new", "memo.dat",
                     "/I"], directory)
                self.assertEqual(status, 255, err)
                self.assertIn(b"\nRepoint Terminated by the User.\n", err)
                self.assertIn(b"Records Scanned: %d\n" % scanned, out)
                self.assertNotIn(b"100%", err)

    def test_ctrl_c_stops_the_pass_as_esc_does(self):
        # Records come slowly enough (a run would take minutes) for Ctrl+C,
        # pressed once "Updating..." has been printed, to land inside the
        # pass. On a loaded machine it can come before the walk has begun,
        # where by design it ends the process at once, with nothing written
        # after that line: such a try is made again.
        with open(os.path.join(self.dir, "script.txt"), "w") as out:
            out.write("old 100 alpha\nnew 200 alpha\nmemos 100000 100 text\nstep_delay_ms 1\n")
        for _ in range(5):
            status, out, err = on_console(
                ["ctrl-c", "Updating...", PROGRAMS.exe("repoint", "scripted"), "notes.old",
                 "notes.new", "memo.dat"],
                self.dir, "scripted", {"REPOINT_SCRIPT": "script.txt"})
            before_the_walk = (status != 255 and b"Records Scanned" not in out
                               and b"Terminated" not in err)
            if not before_the_walk:
                break
        self.assertEqual(status, 255, err)
        self.assertIn(b"\nRepoint Terminated by the User.\n", err)
        self.assertIn(b"Records Scanned: ", out)
        self.assertNotIn(b"Records Scanned: 100000\n", out)

    def test_a_console_shows_every_byte_in_the_order_printed_as_a_linux_terminal_does(self):
        # On a console the prints of a moment go out in one write: the
        # screen must still end as the Linux run's bytes leave one of the
        # same width, turning marks, percentages and the two streams' lines
        # all in place.
        columns = 100
        for options in ([], ["/I", "/P"]):
            with self.subTest(options=options):
                name = "screen" + "".join(options).replace("/", "_")
                on_linux = self.sample(name, memos=3000)
                on_windows = self.twin(on_linux, name + ".win")
                args = ["notes.old", "notes.new", "memo.dat"] + options
                linux_status, shown = on_linux_terminal(args, on_linux, columns)
                status, screen, err = on_console(
                    ["screen", str(columns), PROGRAMS.exe("repoint")] + args, on_windows)
                self.assertEqual(status, linux_status, err)
                self.assertIn(b"Records Scanned: 3000\n", screen)
                self.assertIn(b"100%", screen)
                self.assertEqual(screen.decode(), screen_of(shown, columns))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    WINDOWS_BUILD, LINUX_BUILD = (os.path.abspath(path) for path in sys.argv[1:3])
    with tempfile.TemporaryDirectory(prefix="windows_programs.") as root:
        PROGRAMS = Programs(root)
        unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
