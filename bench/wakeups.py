#!/usr/bin/env python3
"""Wake-ups of every thread of a process tree at idle: context switches per
second over a while (/proc/PID/task/TID/status) and the time each thread
spent on a CPU (schedstat).
Usage: bench/wakeups.py PID [SECONDS]"""
import sys
import time

import proctree


def measure(root, seconds):
    """[(process, thread, tid, wake-ups a second, µs on a CPU a second)], most wake-ups first."""
    pids = proctree.tree(root)
    before, ran = proctree.switches(pids), proctree.run_ns(pids)
    time.sleep(seconds)
    pids = proctree.tree(root)
    after, ran_after = proctree.switches(pids), proctree.run_ns(pids)
    by_tid = {tid: ns - ran.get((pid, tid), 0) for (pid, tid), ns in ran_after.items()}
    return [(*row, by_tid.get(row[2], 0) / 1000 / seconds)
            for row in proctree.wakeups_between(before, after, seconds)]


def main():
    root = int(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30
    rows = measure(root, seconds)
    print(f"{'process':18s} {'thread':25s} {'tid':>8s} {'wake-ups/s':>10s} {'CPU µs/s':>9s}")
    for pname, tname, tid, rate, cpu in rows:
        print(f"{pname:18s} {tname:25s} {tid:8d} {rate:10.2f} {cpu:9.1f}")
    print(f"{'total':53s} {sum(r[3] for r in rows):10.2f} {sum(r[4] for r in rows):9.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
