#!/usr/bin/env python3
"""Soak run: the shipped app against the stand-in with a flow every ten
seconds (two translate-and-replace runs, then one translate-and-popup), and
every minute the open descriptors, threads, processes and memory of its
process tree. At the end it says whether each stayed flat.

With --streamed-popups N it runs N translate-and-popup flows instead, each
streamed from the stand-in as a long answer (8 KB in 500 pieces by default),
and reports the host process's resident memory (VmRSS) before and after:
every piece is a message from the host to the pages.

Run through bench/soak.sh, which builds everything and starts the headless
desktop this needs."""
import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from harness import (Standin, open_target, popup_once, proctree, replace_once, tree_memory, wait_until,
                     write_app_config)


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


def host_rss_mib(pid):
    """Resident memory of the host process alone (VmRSS), in MiB."""
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return float("nan")


def stop(app, target, standin, log):
    """Ends what a soak run started: the target window, the app, the stand-in, the app's log."""
    if target:
        target.close()
    if app.poll() is None:
        app.terminate()
        app.wait(timeout=10)
    standin.close()
    log.close()


def streamed_popups(args):
    """N popup flows whose answers stream as long texts; the host's memory before and after."""
    build = Path(args.build)
    work = Path(tempfile.mkdtemp(prefix="qb-soak."))
    standin = Standin(work, "--answer-words", args.answer_words, "--word-gap-ms", args.word_gap_ms)
    # No service address: the built-in provider asks the chat API, streamed.
    path = Path(os.environ["XDG_CONFIG_HOME"]) / "com.lumotranslate.app" / "config.json"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"apiRoots": {p: standin.root for p in ("builtin", "openai", "openrouter", "groq",
                                                                      "gemini")},
                                "builtinKey": base64.b64encode(b"bench-key").decode()}))
    log = open(work / "app.log", "w")
    app = subprocess.Popen([str(build / "quillbox")], stdout=log, stderr=subprocess.STDOUT)
    target = None
    size = args.answer_words * 16
    try:
        time.sleep(5)
        if app.poll() is not None:
            raise RuntimeError(f"the app exited with {app.returncode}; log in {work}")
        target = open_target(build)

        def flow(n):
            before = len([r for r in standin.records() if r.get("stream")])
            target.set(f"Soak text {n}")
            target.present()
            time.sleep(0.7)
            target.press("p")
            wait_until(lambda: len([r for r in standin.records() if r.get("stream")]) > before, timeout=120,
                       what=f"streamed answer {n}")

        for n in range(2):  # the popup window and its page exist, caches warm
            flow(n)
        time.sleep(2)
        first = host_rss_mib(app.pid)
        say(f"streamed popups: {args.streamed_popups} flows, answers of {size} bytes in {args.answer_words} pieces; "
            f"host pid {app.pid}, VmRSS {first:.1f} MiB after 2 warm-up flows")
        for n in range(args.streamed_popups):
            flow(n + 2)
            if (n + 1) % 10 == 0:
                say(f"  after {n + 1:3d} flows: host VmRSS {host_rss_mib(app.pid):7.1f} MiB")
        time.sleep(2)
        last = host_rss_mib(app.pid)
    finally:
        stop(app, target, standin, log)
    shutil.rmtree(work, ignore_errors=True)
    per_flow = (last - first) / max(1, args.streamed_popups)
    say(f"host VmRSS {first:.1f} → {last:.1f} MiB: {last - first:+.1f} MiB, {per_flow * 1024:+.0f} KiB per flow")
    # A page's message kept by the host would cost about the answer's size per piece sent.
    flat = per_flow * 1024 < 512
    say("result: " + ("flat" if flat else "GROWING"))
    return 0 if flat else 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--tools")
    ap.add_argument("--duration", type=float, default=3600, help="seconds")
    ap.add_argument("--flow-every", type=float, default=10)
    ap.add_argument("--sample-every", type=float, default=60)
    ap.add_argument("--streamed-popups", type=int, default=0, metavar="N",
                    help="instead: N popup flows with long streamed answers, host memory before and after")
    ap.add_argument("--answer-words", type=int, default=500, help="pieces (of 16 bytes) of each streamed answer")
    ap.add_argument("--word-gap-ms", type=float, default=2)
    args = ap.parse_args()
    if args.streamed_popups:
        return streamed_popups(args)
    if not args.tools:
        ap.error("--tools is needed for the timed soak")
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
        stop(app, target, standin, log)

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
