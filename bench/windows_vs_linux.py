#!/usr/bin/env python3
"""The same repair by the Linux repoint and by the 64-bit repoint.exe under
Wine, each with its own build of the record manager, on identical copies of
one sample: whole-process figures, medians of several runs, side by side.

Usage: bench/windows_vs_linux.py [--linux build] [--windows build-windows-64]
                                 [--memos 200000] [--runs 5]

Makes the sample with the Linux recmgr, and a Wine prefix of its own for the
run (the Wine server is kept up between runs, so that its start is not
counted in each).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"


def timed(command, cwd, env):
    start = time.monotonic()
    status = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
    elapsed = time.monotonic() - start
    if status != 9:
        raise SystemExit("%s ended with %d, not 9" % (command[0], status))
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", default="build")
    parser.add_argument("--windows", default="build-windows-64")
    parser.add_argument("--memos", type=int, default=200000)
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="windows_vs_linux.") as work:
        env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        os.makedirs(env["WINEPREFIX"])
        subprocess.run([WINESERVER, "-p"], env=env, check=True)
        try:
            subprocess.run([WINE, "wineboot", "--init"], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            programs = os.path.join(work, "programs")
            os.makedirs(programs)
            for path in ("app/repoint.exe", "engine/wbtrv32.dll"):
                shutil.copy(os.path.join(options.windows, path), programs)
            sample = os.path.join(work, "sample")
            subprocess.run([os.path.join(options.linux, "tools/recmgr"), "sample", sample,
                            "--notes", str(max(options.memos // 10, 10)), "--memos",
                            str(options.memos), "--seed", "5"], check=True,
                           stdout=subprocess.DEVNULL)
            commands = {
                "linux": [os.path.abspath(os.path.join(options.linux, "app/repoint"))],
                "windows under wine": [WINE, os.path.join(programs, "repoint.exe")],
            }
            figures = {name: [] for name in commands}
            for _ in range(options.runs):
                for name, command in commands.items():
                    copy = os.path.join(work, "copy")
                    shutil.rmtree(copy, ignore_errors=True)
                    shutil.copytree(sample, copy)
                    figures[name].append(timed(
                        command + ["notes.old", "notes.new", "memo.dat", "/S"], copy, env))
        finally:
            subprocess.run([WINESERVER, "-k"], env=env)

    medians = {name: statistics.median(values) for name, values in figures.items()}
    print("repair of %d memo records, median of %d runs (whole-process figures)"
          % (options.memos, options.runs))
    for name, median in medians.items():
        print("  %-20s %8.3f s   (%s)" % (name, median,
                                          ", ".join("%.3f" % v for v in figures[name])))
    print("  windows / linux      %8.2f" % (medians["windows under wine"] / medians["linux"]))


if __name__ == "__main__":
    main()
