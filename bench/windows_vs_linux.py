#!/usr/bin/env python3
"""The same repair by the Linux repoint and by the 64-bit repoint.exe under
Wine, each with its own build of the record manager, on identical copies of
one sample: whole-process figures, medians of several runs, side by side.

Usage: bench/windows_vs_linux.py [--linux build] [--windows build-windows-64]
                                 [--before OTHER_REPOINT_EXE] [--memos 200000]
                                 [--runs 5] [--before-runs RUNS]

Each program runs with its progress display on, as a user meets it:

  linux, output to files        the Linux repoint
  windows, output to files      repoint.exe, no console at all
  windows, keyboard on console  repoint.exe on a console (a pseudo-terminal
                                as its standard input), its output to files:
                                the cost of asking the console's keyboard
  windows, on a console         repoint.exe with its input and output on a
                                console: the cost of writing to it too

--before adds the console runs of another repoint.exe (say, a build from
before a change), beside the same runs of --windows; --before-runs runs them
fewer times than the others when they are slow.

Makes the sample with the Linux recmgr, and a Wine prefix of its own for the
run (the Wine server is kept up between runs, so that its start is not
counted in each).
"""

import argparse
import os
import pty
import shutil
import statistics
import subprocess
import tempfile
import threading
import time

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"


def drain(master):
    """Reads a pseudo-terminal's master side until it closes, so that the
    program writing to the terminal never waits for a reader."""
    def read_all():
        try:
            while os.read(master, 65536):
                pass
        except OSError:
            pass
    reader = threading.Thread(target=read_all, daemon=True)
    reader.start()
    return reader


def timed(command, cwd, env, console):
    """Seconds of one run. console: None (no terminal at all), "input" (a
    pseudo-terminal as standard input, output to files) or "all"."""
    master = slave = None
    streams = {"stdin": subprocess.DEVNULL}
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        streams.update(stdout=out, stderr=err)
        if console:
            master, slave = pty.openpty()
            streams["stdin"] = slave
            if console == "all":
                streams.update(stdout=slave, stderr=slave)
        try:
            reader = drain(master) if console == "all" else None
            start = time.monotonic()
            status = subprocess.run(command, cwd=cwd, env=env, start_new_session=True,
                                    **streams).returncode
            elapsed = time.monotonic() - start
        finally:
            if slave is not None:
                os.close(slave)
                os.close(master)
        if reader:
            reader.join(timeout=5)
    if status != 9:
        raise SystemExit("%s ended with %d, not 9" % (command[-1], status))
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", default="build")
    parser.add_argument("--windows", default="build-windows-64")
    parser.add_argument("--before", help="another repoint.exe, for its console runs")
    parser.add_argument("--memos", type=int, default=200000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--before-runs", type=int, help="runs of --before (default: --runs)")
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
            exe = os.path.join(programs, "repoint.exe")
            sample = os.path.join(work, "sample")
            subprocess.run([os.path.join(options.linux, "tools/recmgr"), "sample", sample,
                            "--notes", str(max(options.memos // 10, 10)), "--memos",
                            str(options.memos), "--seed", "5"], check=True,
                           stdout=subprocess.DEVNULL)
            linux = [os.path.abspath(os.path.join(options.linux, "app/repoint"))]
            runs = {
                "linux, output to files": (linux, None),
                "windows, output to files": ([WINE, exe], None),
                "windows, keyboard on console": ([WINE, exe], "input"),
                "windows, on a console": ([WINE, exe], "all"),
            }
            if options.before:
                before = os.path.join(programs, "before.exe")
                shutil.copy(options.before, before)
                runs["before, keyboard on console"] = ([WINE, before], "input")
                runs["before, on a console"] = ([WINE, before], "all")
            figures = {name: [] for name in runs}
            before_runs = options.before_runs or options.runs
            for turn in range(max(options.runs, before_runs)):
                for name, (command, console) in runs.items():
                    if turn >= (before_runs if name.startswith("before") else options.runs):
                        continue
                    copy = os.path.join(work, "copy")
                    shutil.rmtree(copy, ignore_errors=True)
                    shutil.copytree(sample, copy)
                    figures[name].append(timed(command + ["notes.old", "notes.new", "memo.dat"],
                                               copy, env, console))
        finally:
            subprocess.run([WINESERVER, "-k"], env=env)

    medians = {name: statistics.median(values) for name, values in figures.items()}
    print("repair of %d memo records, progress display on, median of %d runs "
          "(whole-process figures)" % (options.memos, options.runs))
    if options.before:
        print("  (before: %d runs)" % (options.before_runs or options.runs))
    for name, median in medians.items():
        print("  %-36s %9.3f s   (%s)" % (name, median,
                                           ", ".join("%.3f" % v for v in figures[name])))
    files = medians["windows, output to files"]
    print("  %-36s %9.2f" % ("windows / linux, files", files / medians["linux, output to files"]))
    print("  %-36s %9.2f   (target: at most 1.05)"
          % ("keyboard on console / files", medians["windows, keyboard on console"] / files))
    print("  %-36s %9.2f   (target: at most 2)"
          % ("on a console / files", medians["windows, on a console"] / files))
    if options.before:
        print("  %-36s %9.2f" % ("before: keyboard on console / files",
                                 medians["before, keyboard on console"] / files))
        print("  %-36s %9.2f" % ("before: on a console / files",
                                 medians["before, on a console"] / files))


if __name__ == "__main__":
    main()
