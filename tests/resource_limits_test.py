#!/usr/bin/env python3
"""The real repoint with too few file descriptors (ulimit -n 5 to 9) or too
little memory (ulimit -v 8 to 30 MiB): whatever the limit, the run ends with
a status its documentation gives (86: no more files may be opened, 101: out
of memory, 1: no memory for the record buffers, or 9 when it had enough),
never by a signal or an uncaught exception, with no sanitizer report, and
leaves every file sound with every memo record old or rightly repaired.

Under the sanitizers these runs must end as the plain ones do: a report of
UBSan's vptr check starved of descriptors (see SANITIZER_STARVED) fails the
test with its cause. With AddressSanitizer (--sanitized) only the descriptor limits run: its
shadow memory takes terabytes of address space, and it cannot start under
any memory limit. A build with UndefinedBehaviorSanitizer alone (--ubsan)
runs them all; its runtime makes the program some megabytes larger, so that
under the smallest limits the system's loader cannot map it (exit status 127,
"error while loading shared libraries"): nothing of it ran, and every file
must be as it was.

Usage: resource_limits_test.py REPOINT RECMGR [--sanitized | --ubsan]
"""

import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "support"))
import memo_oracle  # noqa: E402

REPOINT = RECMGR = None
SANITIZED = UBSAN = False
FILES = ("notes.old", "notes.new", "memo.dat")

# (limit, values, the exit statuses those runs may end with)
LIMITS = [
    ("-n", [5, 6, 7, 8, 9], {9, 86}),
    # Every MiB: at 9 a lookup that failed for want of memory once ran the
    # file's check, which failed for the same want and called the file
    # damaged (status 2).
    ("-v", [mib << 10 for mib in range(8, 31)], {1, 9, 101}),
]
SANITIZER_REPORTS = ("runtime error:", "AddressSanitizer", "LeakSanitizer", "terminate called")
# UBSan's vptr check, the first time it meets a class with a vtable, reads
# the object's vtable only after testing that the memory may be read, with a
# pipe of its own: with every descriptor taken it cannot make one, calls the
# valid object's vptr invalid, saying that it cannot print its memory, and
# stops the run (exit status 1). Runtime suppressions cannot silence it (a
# vptr suppression matches the object's type, which the starved check cannot
# read). So the classes that the engine uses while files are open have no
# vtable (engine.h: no shared pointers); a report of this kind names the
# class that brought one back.
SANITIZER_STARVED = ": note: object has invalid vptr\n<memory cannot be printed>\n"


class ResourceLimitsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sample = tempfile.mkdtemp(prefix="repoint-limits-")
        # More memos than the 4,096 writes after which the memo file's index
        # is set aside, and more misses than start the note files' read-ahead.
        subprocess.run([RECMGR, "sample", cls.sample, "--notes", "2000", "--memos", "6000"],
                       check=True, stdout=subprocess.DEVNULL)
        cls.intact = {f: memo_oracle.read_records(os.path.join(cls.sample, f)) for f in FILES}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.sample)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="repoint-limits-run-")

    def tearDown(self):
        shutil.rmtree(self.work)

    def run_limited(self, limit, value):
        directory = os.path.join(self.work, f"{limit}{value}")
        os.mkdir(directory)
        for name in FILES:
            shutil.copy(os.path.join(self.sample, name), directory)
        run = subprocess.run(["sh", "-c", f'ulimit {limit} {value}; exec "$@"', "sh", REPOINT,
                              *FILES, "/P", "/S"], cwd=directory, capture_output=True, text=True,
                             timeout=300)
        return directory, run

    def test_every_limit_ends_with_a_documented_status_and_sound_files(self):
        for limit, values, statuses in LIMITS:
            if limit == "-v" and SANITIZED:
                continue
            for value in values:
                with self.subTest(f"ulimit {limit} {value}"):
                    directory, run = self.run_limited(limit, value)
                    said = run.stdout + run.stderr
                    if UBSAN and run.returncode == 127:
                        self.assertIn("error while loading shared libraries", run.stderr)
                        self.assertLess(value, 30 << 10, "the program needs more than 30 MiB "
                                        "of address space to be loaded at all")
                        for name in FILES:
                            self.assertTrue(filecmp.cmp(os.path.join(directory, name),
                                                        os.path.join(self.sample, name),
                                                        shallow=False), name)
                        continue
                    self.assertNotIn(SANITIZER_STARVED, run.stderr,
                                     "UBSan's vptr check, starved of descriptors, met a class "
                                     "with a vtable first used at the limit:\n" + run.stderr)
                    self.assertIn(run.returncode, statuses, said)
                    for report in SANITIZER_REPORTS:
                        self.assertNotIn(report, run.stderr)
                    # Every file is sound: a want of memory or descriptors
                    # is never told as damage.
                    self.assertNotIn("Status 2", said, said[:4000])
                    if run.returncode == 86:
                        # The record manager's status, or the system's words
                        # where Repoint's own journal met the limit first.
                        self.assertTrue("Btrieve Error 86" in run.stderr
                                        or "(Too many open files)" in run.stdout, said)
                    for name in FILES:
                        check = subprocess.run([RECMGR, "check", name], cwd=directory,
                                               capture_output=True, text=True)
                        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
                    after = memo_oracle.read_records(os.path.join(directory, "memo.dat"))
                    verdict = memo_oracle.judge(self.intact["notes.old"],
                                                self.intact["notes.new"], self.intact["memo.dat"],
                                                self.intact["memo.dat"], after)
                    self.assertTrue(verdict.sound(), f"{verdict}\n{said}")


if __name__ == "__main__":
    SANITIZED = "--sanitized" in sys.argv
    UBSAN = "--ubsan" in sys.argv
    # CTest passes a flag's place as an empty argument in a plain build.
    sys.argv = [a for a in sys.argv if a not in ("--sanitized", "--ubsan", "")]
    REPOINT, RECMGR = (os.path.abspath(a) for a in sys.argv[1:3])
    del sys.argv[1:3]
    unittest.main()
