#!/usr/bin/env python3
"""Soak run: the shipped app against the stand-in with a flow every ten
seconds (two translate-and-replace runs, then one translate-and-popup), and
every minute the open descriptors, threads, processes and memory of its
process tree. At the end it says whether each stayed flat.

Run through bench/soak.sh, which builds everything and starts the headless
desktop this needs."""
import argparse
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from harness import Standin, open_target, popup_once, proctree, replace_once, tree_memory, write_app_config


def say(*args):
    print(*args, flush=True)


def sample(tools, pid):
    pids = proctree.tree(pid)
    res = proctree.resources(pids)
    mem = tree_memory(tools, pid)
    return {**res, "rss": mem["rss"] / 1024, "pss": mem["pss"] / 1024, "once": mem["unique"] / 1024}


def verdict(samples):
    """Compares the first sample taken after the windows exist with the last,
    and the memory trend over the second half against the first."""
    if len(samples) < 3:
        return ["too short to tell (fewer than three samples)"], False
    base, last = samples[1], samples[-1]
    lines, flat = [], True
    for key, slack in (("fds", 2), ("threads", 3), ("processes", 0)):
        grew = last[key] - base[key]
        ok = grew <= slack
        flat &= ok
        lines.append(f"{key:10s} {base[key]:6d} → {last[key]:6d}  {'flat' if ok else 'GROWING'}")
    half = len(samples) // 2
    first = sum(s["once"] for s in samples[1:half + 1]) / max(1, half)
    second = sum(s["once"] for s in samples[half:]) / max(1, len(samples) - half)
    # A page's heap breathes by some MiB as it collects garbage: flat means
    # the second half's average is within 5 % of the first half's.
    ok = second <= first * 1.05
    flat &= ok
    lines.append(f"{'memory':10s} {base['once']:6.1f} → {last['once']:6.1f} MiB (pages once); halves "
                 f"{first:.1f} → {second:.1f}  {'flat' if ok else 'GROWING'}")
    return lines, flat


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--tools", required=True)
    ap.add_argument("--duration", type=float, default=3600, help="seconds")
    ap.add_argument("--flow-every", type=float, default=10)
    ap.add_argument("--sample-every", type=float, default=60)
    args = ap.parse_args()
    tools, build = Path(args.tools), Path(args.build)
    work = Path(tempfile.mkdtemp(prefix="qb-soak."))

    standin = Standin(work)
    write_app_config(standin)
    log = open(work / "app.log", "w")
    app = subprocess.Popen([str(build / "quillbox")], stdout=log, stderr=subprocess.STDOUT)
    target = None
    samples, flows, failures = [], 0, []
    try:
        time.sleep(5)  # the settings page loads and binds the shortcuts
        if app.poll() is not None:
            raise RuntimeError(f"the app exited with {app.returncode}; log in {work}")
        target = open_target(build)
        say(f"soak: {args.duration:.0f} s, a flow every {args.flow_every:.0f} s, a sample every "
            f"{args.sample_every:.0f} s; app pid {app.pid}")
        say(f"{'min':>5s} {'flows':>5s} {'fail':>4s} {'fds':>5s} {'thr':>5s} {'proc':>4s} "
            f"{'RSS':>7s} {'PSS':>7s} {'once':>7s}  (MiB)")
        start = time.monotonic()
        next_flow = next_sample = start
        while True:
            t = time.monotonic()
            if t >= next_sample:
                s = sample(tools, app.pid)
                s["minute"] = (t - start) / 60
                samples.append(s)
                say(f"{s['minute']:5.1f} {flows:5d} {len(failures):4d} {s['fds']:5d} {s['threads']:5d} "
                    f"{s['processes']:4d} {s['rss']:7.1f} {s['pss']:7.1f} {s['once']:7.1f}")
                next_sample += args.sample_every
            if t - start >= args.duration:
                break
            if t >= next_flow:
                try:
                    if flows % 3 == 2:
                        popup_once(target, standin, f"Soak text {flows}")
                    else:
                        replace_once(target, standin, None, f"Soak text {flows}")
                except (TimeoutError, RuntimeError) as e:
                    failures.append((flows, str(e)))
                flows += 1
                next_flow += args.flow_every
            if app.poll() is not None:
                raise RuntimeError(f"the app exited with {app.returncode} during the soak; log in {work}")
            time.sleep(max(0.0, min(next_flow, next_sample) - time.monotonic()))
    finally:
        if target:
            target.close()
        if app.poll() is None:
            app.terminate()
            app.wait(timeout=10)
        standin.close()
        log.close()

    shutil.rmtree(work, ignore_errors=True)
    lines, flat = verdict(samples)
    say(f"\n{flows} flows, {len(failures)} failed")
    for n, why in failures[:10]:
        say(f"  flow {n}: {why}")
    for line in lines:
        say("  " + line)
    say("result: " + ("flat" if flat and not failures else "NOT FLAT" if not flat else "flat, but flows failed"))
    return 0 if flat and not failures else 1


if __name__ == "__main__":
    sys.exit(main())
