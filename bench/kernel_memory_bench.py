#!/usr/bin/python3
"""Whole runs of the program on the clustered kernel problems of
make_kernel_files.py, with the kernel matrix held whole and with the row
store under smaller budgets: wall, user and system time, peak resident
memory, and whether the decision values equal the whole matrix's bit for
bit.  Each run is a fresh process; the figures are medians over --reps runs.

usage: kernel_memory_bench.py --quelb build/quelb [--dir DIR] [--sizes 5000,10000]
       [--budgets whole,1/4,1/16] [--threads 1,2,4,8] [--reps 1] [--kernel-memory-only]

A budget "1/4" is a quarter of the size of the whole matrix (l*l doubles);
"whole" leaves the default budget, under which the matrix is held whole.
Problems are written to DIR (default: the current folder) unless present."""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def problem(directory, l):
    prefix = os.path.join(directory, "kernel_%d" % l)
    if not os.path.exists(prefix + ".test"):
        subprocess.run([sys.executable, os.path.join(HERE, "make_kernel_files.py"), str(l), "2000", prefix],
                       check=True)
    return prefix


def run_once(command, threads):
    env = dict(os.environ, QUELB_THREADS=str(threads))
    start = time.monotonic()
    child = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    if status != 0:
        sys.exit("failed: %s" % " ".join(command))
    return wall, usage.ru_utime, usage.ru_stime, usage.ru_maxrss / 1024.0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quelb", required=True)
    ap.add_argument("--dir", default=".")
    ap.add_argument("--sizes", default="5000,10000")
    ap.add_argument("--budgets", default="whole,1/4,1/16")
    ap.add_argument("--threads", default="1,2,4,8")
    ap.add_argument("--reps", type=int, default=1)
    ap.add_argument("--options", default="-k 2 -p 1000,1,0.3")
    args = ap.parse_args()
    print("%7s %8s %9s %7s %8s %8s %8s %9s %6s %5s" % (
        "l", "budget", "MiB", "threads", "wall s", "user s", "sys s", "peak MiB", "ratio", "bits"))
    for l in [int(v) for v in args.sizes.split(",")]:
        prefix = problem(args.dir, l)
        whole_mib = l * l * 8 / 1048576.0
        reference = None
        base_wall = {}
        for budget in args.budgets.split(","):
            if budget == "whole":
                memory = []
                mib = None
            else:
                num, den = budget.split("/")
                mib = whole_mib * float(num) / float(den)
                memory = ["--kernel-memory", "%.3f" % mib]
            for threads in [int(v) for v in args.threads.split(",")]:
                out = "%s.%s.%d.out" % (prefix, budget.replace("/", "_"), threads)
                command = [args.quelb, "-q"] + memory + args.options.split() + [
                    prefix + ".train", prefix + ".test", out]
                runs = [run_once(command, threads) for _ in range(args.reps)]
                wall, user, sys_, peak = (statistics.median(r[k] for r in runs) for k in range(4))
                with open(out, "rb") as f:
                    values = f.read()
                if reference is None:
                    reference = values
                if budget == "whole":
                    base_wall[threads] = wall
                ratio = wall / base_wall[threads] if threads in base_wall else float("nan")
                print("%7d %8s %9s %7d %8.2f %8.2f %8.2f %9.0f %6.2f %5s" % (
                    l, budget, "default" if mib is None else "%.0f" % mib, threads, wall, user, sys_,
                    peak, ratio, "same" if values == reference else "DIFF"), flush=True)


main()
