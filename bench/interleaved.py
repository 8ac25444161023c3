#!/usr/bin/env python3
"""Times commands in turn, round after round, so that a change of load on a shared machine falls
on every command alike instead of on whichever ran during it.

    interleaved.py [--runs N] [--warmup N] [--remove PATH]... -- CMD [CMD...]

Each CMD is one string split like a shell word list (no shell runs it). Every PATH is removed
before each run, so that each run writes new files. Prints one line per command: median
wall-clock seconds, median processor seconds (user + system, its children included), and the
medians of the per-round ratios of both to the first command's.
"""
import argparse
import os
import resource
import shlex
import statistics
import subprocess
import sys
import time


def run_once(argv, remove):
    for path in remove:
        try:
            os.remove(path)
        except FileNotFoundError:
            pass
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit(f"interleaved.py: {shlex.join(argv)} exited with {done.returncode}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--remove", action="append", default=[])
    parser.add_argument("commands", nargs="+")
    args = parser.parse_args()
    commands = [shlex.split(c) for c in args.commands]
    for _ in range(args.warmup):
        for argv in commands:
            run_once(argv, args.remove)
    rounds = [[run_once(argv, args.remove) for argv in commands] for _ in range(args.runs)]
    for k in range(len(commands)):
        wall = statistics.median(r[k][0] for r in rounds)
        cpu = statistics.median(r[k][1] for r in rounds)
        wall_ratio = statistics.median(r[k][0] / r[0][0] for r in rounds)
        cpu_ratio = statistics.median(r[k][1] / r[0][1] for r in rounds)
        print(f"{wall:.6f} {cpu:.6f} {wall_ratio:.6f} {cpu_ratio:.6f}")


if __name__ == "__main__":
    main()
