#!/usr/bin/python3
"""Figures for the runtime host: logic steps per second against the configured
rate in each pacing mode with the process's CPU use, and the time from start
to the first Loop call. Prints a table; passes or fails nothing.

Usage: /usr/bin/python3 bench/host_bench.py [--seconds N] [--bin PATH]
"""

import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "blackbox"))
import harness  # noqa: E402

COUNTER = """
var steps = 0, t0 = 0;
function Loop() {
  var now = Date.now();
  if (steps == 0) t0 = now;
  steps++;
  if (now - t0 >= %d) { Cout(JSON.stringify({steps: steps, ms: now - t0})); Quit(); }
}
"""

MODES = [
    ("tick timer, 60/s, vsync", {"ticks_per_second": 60}, {"use_vsync": 1}),
    ("tick timer, 60/s, no vsync", {"ticks_per_second": 60}, {"use_vsync": 0}),
    ("sleep, 60/s", {"ticks_per_second": 60, "use_tick_timer": 0}, {}),
    ("sleep, 120/s", {"ticks_per_second": 120, "use_tick_timer": 0}, {}),
    ("unthrottled", {"use_tick_timer": 0, "max_ticks": 1}, {}),
]


def run_once(binary, display, folder, main_js, config, timeout):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "main.js").write_text(main_js)
    (folder / "config.cfg").write_text(config)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.monotonic()
    proc = subprocess.run([str(binary)], cwd=str(folder), env=harness.child_env(display),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=timeout)
    wall = time.monotonic() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return proc, wall, cpu


def first_loop_time(binary, display, folder, runs=10):
    """Wall time from starting the program to its first Loop call, which
    quits at once: start-up, script start and the first tick's wait."""
    js = "function Loop() { Quit(); }\n"
    config = harness.config_text({"game": {"use_tick_timer": 0, "max_ticks": 1}})
    times = []
    for i in range(runs):
        proc, wall, _ = run_once(binary, display, folder / ("first%d" % i), js, config, 20)
        if proc.returncode == 0:
            times.append(wall)
    return sorted(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=5.0)
    ap.add_argument("--bin", default=None)
    args = ap.parse_args()
    binary = Path(args.bin).resolve() if args.bin else harness.murvane_bin()
    xvfb = harness.Xvfb()
    try:
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            print("program: %s" % binary)
            print("%-28s %9s %10s %8s %7s" % ("mode", "rate", "steps/s", "of rate", "CPU"))
            for name, game, gfx in MODES:
                ms = int(args.seconds * 1000)
                config = harness.config_text({"gfx": gfx, "game": game})
                proc, wall, cpu = run_once(binary, xvfb.display, tmp / name.replace(" ", "_"),
                                           COUNTER % ms, config, args.seconds + 30)
                got = json.loads(proc.stdout.decode().splitlines()[0])
                rate = got["steps"] * 1000.0 / max(got["ms"], 1)
                wanted = game.get("ticks_per_second", 60) if "max_ticks" not in game else None
                share = "%7.1f%%" % (100.0 * rate / wanted) if wanted else "      -"
                print("%-28s %9s %10.1f %8s %6.0f%%" % (
                    name, wanted or "-", rate, share, 100.0 * cpu / wall))
            times = first_loop_time(binary, xvfb.display, tmp)
            if times:
                print("start to first Loop: median %.1f ms, best %.1f ms (%d runs)"
                      % (1000 * times[len(times) // 2], 1000 * times[0], len(times)))
    finally:
        xvfb.stop()


if __name__ == "__main__":
    main()
