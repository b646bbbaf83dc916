#!/usr/bin/env python3
"""Measures the app beside the floor (a bare GTK window with one web view) and
prints one table. Run through bench/run.sh, which builds everything and starts
the headless desktop this needs."""
import argparse
import http.client
import json
import math
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from harness import (ControlledApp, Standin, Watched, open_target, busy_fraction, loadavg, machine, peers,
                     now_ms, popup_once, proctree, replace_once, scan_popup_times, tree_memory, wait_until,
                     write_app_config)

# Fixed waits on the way from the accelerator to the paste keystroke: none any
# more. Each step ends when its event arrives (the target has the focus, the
# clipboard has a new owner); the old fixed waits (copy 200+150+200, pipeline
# 400+100, paste 150) are only their upper bounds now.
FIXED_WAITS_MS = 0

# The offline row's text: an English paragraph of exactly 200 words.
OFFLINE_PARAGRAPH = " ".join([
    "The small town sits at the edge of a wide valley where the river turns toward the sea.",
    "Every morning the baker opens his shop before the sun rises, and the smell of fresh bread fills the narrow streets.",
    "Children walk to school along the old stone bridge, and their parents stop at the market to buy fruit, fish and flowers.",
    "In the afternoon the square becomes quiet, because most people rest in the shade of their houses.",
    "Later, when the heat is gone, the cafes put their tables outside and friends meet to talk about the day.",
    "Visitors often say that time moves slowly here, and many of them return every summer with their families.",
    "The library near the church has a large collection of books about the history of the region, and the teacher",
    "who works there is always happy to explain how the town grew from a few farms into a busy place.",
    "At night the lights of the fishing boats shine on the water, and the music from the harbour",
    "can be heard until late. Nobody here wants to live anywhere else, and it is easy to understand why when you walk along the quiet shore.",
])
assert len(OFFLINE_PARAGRAPH.split()) == 200, len(OFFLINE_PARAGRAPH.split())

# Sets a form control's value the way a user's input does, so React sees it.
SET_VALUE = """
  const el = document.querySelector(%s);
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, %s);
  el.dispatchEvent(new Event('change', {bubbles: true}));
  return el.value;
"""


def median(values):
    return statistics.median(values) if values else None


def p95(values):
    """Nearest-rank 95th percentile."""
    if not values:
        return None
    s = sorted(values)
    return s[max(0, math.ceil(0.95 * len(s)) - 1)]


def say(*args):
    print(*args, file=sys.stderr, flush=True)


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = Path(args.build)
        self.tools = Path(args.tools)
        self.work = Path(tempfile.mkdtemp(prefix="qb-bench."))
        self.results = {"machine": machine(), "load_start": loadavg()}
        self.standin = Standin(self.work)
        write_app_config(self.standin)

    def wanted(self, part):
        return not self.args.only or part in self.args.only

    def peers(self):
        """{package: argv} of the peers to measure beside the app."""
        return {pkg: [cmd] for pkg, cmd in peers()} if self.wanted("peers") else {}

    # -- cold start, and memory once the app has started ----------------------
    def programs(self):
        return {
            "floor": [self.tools / "bench-floor", "--no-gpu"],
            "floor_default": [self.tools / "bench-floor"],
            "app": [self.build / "quillbox"],
            # The app's pages run without the JavaScript JIT unless told otherwise.
            "app_jit": [self.build / "quillbox"],
            **self.peers(),
        }

    ENV = {"app_jit": {"JSC_useJIT": "1"}}

    def prepare_peers(self):
        """Starts each peer once, unmeasured, until it has settled: first starts
        index dictionaries and write settings, and may show a progress window
        before the main one."""
        for name, argv in self.peers().items():
            w = Watched(self.tools, argv, self.work / f"{name}-first.log", settle_ms=3000, timeout_ms=60000)
            w.close()

    def cold_start(self):
        self.prepare_peers()
        runs = {name: [] for name in self.programs()}
        if self.wanted("windows"):
            runs["app_three"] = []
        # One start of each first, not counted: it fills the file cache.
        for round_no in range(self.args.runs + 1):
            if self.wanted("windows"):
                # All three windows of the test build, in the same round as the floor.
                mem = self.three_windows_once(round_no)
                if round_no > 0:
                    runs["app_three"].append({"pss_kb": mem["pss"], "rss_kb": mem["rss"], "unique_kb": mem["unique"],
                                              "by": mem["by"]})
            for name, argv in self.programs().items():
                w = Watched(self.tools, argv, self.work / f"{name}-{round_no}.log", env=self.ENV.get(name))
                try:
                    if w.paint.get("painted") is None:
                        if name in self.peers():
                            # A peer's failed start leaves its round out; the app's and the floor's may not.
                            say(f"  start {round_no}/{self.args.runs} {name:14s} no finished paint ({w.paint}); left out")
                            if round_no > 0:
                                runs[name].append(None)
                            continue
                        raise RuntimeError(f"{name}: no finished paint ({w.paint}); log: {self.work}")
                    time.sleep(self.args.memory_delay)
                    mem = tree_memory(self.tools, w.pid)
                    run = {"mapped": w.since_exec("mapped"), "painted": w.since_exec("painted"),
                           "nonblank": w.since_exec("nonblank"), "settled": w.paint["settled"],
                           "pss_kb": mem["pss"], "rss_kb": mem["rss"], "unique_kb": mem["unique"], "by": mem["by"]}
                finally:
                    w.close()
                if round_no > 0:
                    runs[name].append(run)
                    say(f"  start {round_no}/{self.args.runs} {name:14s} painted {run['painted']:7.0f} ms  "
                        f"once {run['unique_kb'] / 1024:6.1f}  PSS {run['pss_kb'] / 1024:6.1f}  RSS {run['rss_kb'] / 1024:6.1f} MiB")
        self.results["start"] = runs

    def three_windows_once(self, round_no):
        app = ControlledApp(self.tools, self.build, self.work, tag=f"three-{round_no}")
        try:
            app.wait_page("settings")
            mem = self.show_three_windows(app)
        finally:
            app.close()
        if round_no > 0:
            say(f"  start {round_no}/{self.args.runs} {'three windows':14s} once {mem['unique'] / 1024:6.1f}  "
                f"PSS {mem['pss'] / 1024:6.1f}  RSS {mem['rss'] / 1024:6.1f} MiB")
        return mem

    # -- the running test build: idle CPU, three windows, latency, HTTP -------
    def shipped_idle(self):
        """Idle CPU of the app as users run it (no control socket), beside the
        floor and the peers, all running at once."""
        started = {}
        try:
            for name, argv in {"app": [self.build / "quillbox"], "floor": [self.tools / "bench-floor", "--no-gpu"],
                               **self.peers()}.items():
                started[name] = Watched(self.tools, argv, self.work / f"{name}-idle.log")
            self.results["idle_cpu"] = self.idle_rounds({k: w.pid for k, w in started.items()}, "settings window")
        finally:
            for w in started.values():
                w.close()

    def with_app(self):
        if self.wanted("idle"):
            self.shipped_idle()
        app = ControlledApp(self.tools, self.build, self.work)
        try:
            app.wait_page("settings")
            time.sleep(3)
            self.results["app_test_build_settings_alone"] = tree_memory(self.tools, app.pid)
            if self.wanted("windows"):
                self.three_windows(app)
            if self.wanted("idle") and self.wanted("windows"):
                self.idle_after_windows(app.pid)
            if self.wanted("flows"):
                self.flows(app)
            if self.wanted("latency"):
                self.latency(app)
            if self.wanted("http"):
                self.http(app)
            if self.wanted("stream"):
                self.stream_paint(app)
            if self.wanted("offline"):
                self.offline(app)
        finally:
            app.close()

    def idle_rounds(self, roots, what):
        """On-CPU time of each tree (% of one core) in rounds of --idle-seconds,
        all trees measured over the same seconds, after --idle-settle seconds
        (start-up work and the page's first garbage collections end).
        Returns {name: [% per round]}, "machine_busy": [fraction per round],
        "wakeups": {name: wake-ups a second over all rounds}."""
        seconds, rounds = self.args.idle_seconds, self.args.idle_rounds
        say(f"  idle CPU, {what}: {rounds} rounds of {seconds} s after {self.args.idle_settle} s ...")
        time.sleep(self.args.idle_settle)
        out = {k: [] for k in roots}
        out["machine_busy"] = []
        switches = {k: proctree.switches(proctree.tree(r)) for k, r in roots.items()}
        for i in range(rounds):
            exact = {k: proctree.run_ns(proctree.tree(r)) for k, r in roots.items()}
            busy = busy_fraction(seconds)
            for k, root in roots.items():
                ran = proctree.run_seconds_between(exact[k], proctree.run_ns(proctree.tree(root)))
                out[k].append(100.0 * ran / seconds)
            out["machine_busy"].append(busy)
            say(f"    round {i + 1}: " + "  ".join(f"{k} {v[-1]:.3f} %" for k, v in out.items() if k in roots) +
                f"  (machine {100 * busy:.0f} % busy)")
        total = seconds * rounds
        threads = {k: proctree.wakeups_between(switches[k], proctree.switches(proctree.tree(root)), total)
                   for k, root in roots.items()}
        out["wakeups"] = {k: sum(r[3] for r in rows) for k, rows in threads.items()}
        out["threads"] = threads
        return out

    def idle_after_windows(self, app_pid):
        """Idle again once the popup and loading windows exist, hidden: the
        state the app is in after its first flow (the test build, whose control
        socket creates the windows), beside a floor started for it."""
        floor = Watched(self.tools, [self.tools / "bench-floor", "--no-gpu"], self.work / "floor-idle2.log")
        try:
            self.results["idle_cpu_windows"] = self.idle_rounds({"app": app_pid, "floor": floor.pid},
                                                                "popup and loading created and hidden")
        finally:
            floor.close()

    def show_three_windows(self, app):
        """Shows the popup and loading windows beside the settings window; the
        tree's memory once they have settled."""
        app.command("show_popup")
        app.command("show_loading", x=None, y=None)
        app.wait_page("popup")
        app.wait_page("loading")
        time.sleep(3)
        return tree_memory(self.tools, app.pid)

    def three_windows(self, app):
        mem = self.show_three_windows(app)
        self.results["three_windows"] = mem
        say(f"  three windows: once {mem['unique'] / 1024:.1f}  PSS {mem['pss'] / 1024:.1f}  "
            f"RSS {mem['rss'] / 1024:.1f} MiB  {mem['by']}")
        app.command("hide_popup")
        app.command("hide_loading")

    def latency(self, app):
        target = open_target(self.build)
        try:
            self.results["latency"] = self.latency_series(app, target, self.args.latency_runs)
            # The settings window's console pane repaints for every log line
            # of the flow; with the window hidden that work is gone.
            app.command("hide_settings_window")
            self.results["latency_hidden"] = self.latency_series(app, target, self.args.latency_runs // 2, "hidden")
            app.command("show_settings_window")
        finally:
            target.close()

    def latency_series(self, app, target, count, tag=""):
        runs = []
        for i in range(count + 1):
            r = replace_once(target, self.standin, app, f"Hello world {i}")
            if len(r["requests"]) != 1:
                raise RuntimeError(f"expected one request to the stand-in, got {r['requests']}")
            req = r["requests"][0]
            run = {
                "total": r["paste_key"] - r["pressed"],
                "standin": req["handling"],
                "to_copy": r["copy_key"] - r["pressed"],
                "copy_to_request": req["start"] - r["copy_key"],
                "answer_to_paste": r["paste_key"] - req["end"],
                "paste_to_text": r["changed"] - r["paste_key"],
                "commands": {k: v - r["pressed"] for k, v in r["commands"].items()},
            }
            run["own"] = run["total"] - FIXED_WAITS_MS - run["standin"]
            if i > 0:  # the first run warms the page's code paths up
                runs.append(run)
                say(f"  replace {tag}{i:2d}: total {run['total']:7.1f}  own {run['own']:6.1f} ms "
                    f"(to copy {run['to_copy']:.1f}, copy→request {run['copy_to_request']:.1f}, "
                    f"answer→paste {run['answer_to_paste']:.1f}; stand-in {run['standin']:.1f})")
                say("      host commands at (ms after the press): " +
                    ", ".join(f"{k} {v:.0f}" for k, v in sorted(run["commands"].items(), key=lambda kv: kv[1])))
            # A successful replace keeps the busy flag for 2 s.
            time.sleep(2.3)
        return runs

    def offline(self, app):
        """The offline provider on a 200-word paragraph, press → Ctrl+V, each run
        beside `apertium -u eng-spa` on the same text from the command line."""
        for selector, value in (('select[aria-label="Provider"]', "offline"),
                                ('select[aria-label="Source language"]', "en"),
                                ('select[aria-label="Target language"]', "es")):
            got = app.js("settings", SET_VALUE % (json.dumps(selector), json.dumps(value)))
            if got != value:
                raise RuntimeError(f"could not set {selector} to {value}: {got}")
        target = open_target(self.build)
        runs = []
        try:
            for i in range(self.args.latency_runs + 1):
                r = replace_once(target, self.standin, app, OFFLINE_PARAGRAPH, timeout=30)
                if r["requests"]:
                    raise RuntimeError(f"the offline provider sent requests: {r['requests']}")
                started = time.monotonic()
                cli = subprocess.run(["apertium", "-u", "eng-spa"], input=OFFLINE_PARAGRAPH.encode(),
                                     capture_output=True, check=True)
                cli_ms = (time.monotonic() - started) * 1000
                run = {"total": r["paste_key"] - r["pressed"], "cli": cli_ms,
                       "to_copy": r["copy_key"] - r["pressed"]}
                if i > 0:
                    runs.append(run)
                    say(f"  offline {i:2d}: press → Ctrl+V {run['total']:7.1f} ms, apertium command line "
                        f"{cli_ms:7.1f} ms ({len(cli.stdout)} bytes)")
                time.sleep(2.3)
        finally:
            target.close()
        self.results["offline"] = runs

    def flows(self, app):
        """The tree's memory 3 s after the first flow and after --flows flows,
        translate-and-replace and translate-and-popup alternating."""
        target = open_target(self.build)
        samples, failed = {}, []
        try:
            for i in range(self.args.flows):
                try:
                    if i % 2 == 0:
                        replace_once(target, self.standin, None, f"Flow text {i}")
                    else:
                        popup_once(target, self.standin, f"Flow text {i}")
                except (TimeoutError, RuntimeError) as e:
                    failed.append((i, str(e)))
                # The busy flag of a finished flow lasts 2 s.
                time.sleep(2.3)
                if i + 1 in (1, self.args.flows) or (i + 1) % 100 == 0:
                    time.sleep(1)
                    mem = tree_memory(self.tools, app.pid)
                    samples[i + 1] = {"unique_kb": mem["unique"], "pss_kb": mem["pss"], "rss_kb": mem["rss"]}
                    say(f"  after {i + 1} flows: once {mem['unique'] / 1024:.1f}  PSS {mem['pss'] / 1024:.1f}  "
                        f"RSS {mem['rss'] / 1024:.1f} MiB; {len(failed)} failed")
        finally:
            target.close()
        self.results["flows"] = {"samples": samples, "failed": failed, "count": self.args.flows}

    def stream_paint(self, app, count=9):
        """Popup mode streams: from the first byte of the answer leaving the
        stand-in to the first text of this run painted in the popup (the
        animation frame after the text changed), both on the wall clock."""
        # A chat endpoint of the user's own (the built-in service does not stream): the stand-in.
        app.js("settings", """
            const pick = (sel, value, event) => {
              const el = document.querySelector(sel);
              const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
              el.focus();
              Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
              el.dispatchEvent(new Event(event, {bubbles: true}));
              el.blur();
            };
            pick('select[aria-label="Provider"]', 'custom', 'change');
            await new Promise((r) => setTimeout(r, 300));
            pick('input[aria-label="Base URL"]', %s, 'input');
            pick('input[aria-label="Model name"]', 'standin-model', 'input');
            return true;""" % json.dumps(self.standin.root + "/v1"))
        time.sleep(1)
        app.command("show_popup")
        app.wait_page("popup")
        app.command("hide_popup")
        app.js("popup", """
            window.__painted = null;
            window.__expect = null;
            new MutationObserver(() => {
              if (window.__painted !== null || window.__expect === null) return;
              const o = document.querySelector('.popup-original'), t = document.querySelector('.popup-translated');
              if (!o || !t || o.textContent !== window.__expect || !t.textContent.trim()) return;
              window.__painted = 0;
              requestAnimationFrame(() => { window.__painted = performance.timeOrigin + performance.now(); });
            }).observe(document.body, {subtree: true, childList: true, characterData: true});
            return true;""")
        target = open_target(self.build)
        runs = []
        try:
            for i in range(count + 1):
                text = f"Stream me {i}"
                target.set(text)
                target.present()
                time.sleep(0.7)
                app.js("popup", "window.__painted = null; window.__expect = %s; return true" % json.dumps(text))
                before = len(self.standin.records())
                target.press("p")
                painted = wait_until(lambda: app.js("popup", "return window.__painted"), timeout=15,
                                     what="first streamed text painted")
                wait_until(lambda: [r for r in self.standin.records()[before:] if r.get("stream")], timeout=15,
                           what="the streamed answer recorded")
                record = [r for r in self.standin.records()[before:] if r.get("stream")][0]
                ms = painted - record["first_byte_wall"]
                if i > 0:  # the first run warms the page's code paths up
                    runs.append(ms)
                    say(f"  stream {i:2d}: first byte → first text painted {ms:6.1f} ms")
                time.sleep(1.0)  # the rest of the stream and the flow's end
                app.command("hide_popup")
        finally:
            target.close()
        self.results["stream_paint"] = runs

    # -- the first flow after a start, beside the second -----------------------
    IS_REGISTERED = """
        const raw = await window.webkit.messageHandlers.quillbox.postMessage(
            JSON.stringify({kind: 'service', name: 'shortcuts.is_registered', args: {accelerator: %s}}));
        const reply = JSON.parse(raw);
        return reply.ok && reply.value === true;"""

    # The popup page stamps (wall clock) the end of the first task after the
    # animation frame in which its original became `__expect`: that frame is
    # on screen by then. It also notes which original its page held when the
    # window became visible: the text of the first frame after a show.
    POPUP_STAMP = """
        window.__painted = null;
        window.__expect = null;
        window.__atShow = [];
        const original = () => (document.querySelector('.popup-original') || {}).textContent || '';
        document.addEventListener('visibilitychange', () => {
          if (document.visibilityState === 'visible') window.__atShow.push(original());
        });
        new MutationObserver(() => {
          if (window.__painted !== null || window.__expect === null || original() !== window.__expect) return;
          window.__painted = 0;
          requestAnimationFrame(() => setTimeout(() => { window.__painted = performance.timeOrigin + performance.now(); }, 0));
        }).observe(document.body, {subtree: true, childList: true, characterData: true});
        return true;"""

    def wait_flows_ready(self, app, started):
        """The settings loaded, both accelerators taken, the popup and loading windows made."""
        app.wait_page("settings")
        for accel in ("Control+Alt+Y", "Control+Alt+P"):
            wait_until(lambda: app.js("settings", self.IS_REGISTERED % json.dumps(accel)), timeout=30,
                       what=f"{accel} registered")
        wait_until(lambda: {"popup", "loading"} <= set(app.windows()), timeout=30, what="the flows' windows made")
        ready = now_ms() - started
        app.wait_page("popup")
        app.js("popup", self.POPUP_STAMP)
        return ready

    def popup_painted(self, app, target, text):
        """Press → the popup's first frame that shows this flow's original (ms), and the
        original the popup's page held when its window became visible."""
        target.set(text)
        target.present()
        time.sleep(0.7)
        app.js("popup", "window.__painted = null; window.__expect = %s; window.__atShow = []; return true"
               % json.dumps(text))
        wall_less_mono = time.time() * 1000.0 - time.monotonic() * 1000.0
        pressed = target.press("p")
        painted = wait_until(lambda: app.js("popup", "return window.__painted"), timeout=15,
                             what="the popup painted with this flow's original")
        at_show = app.js("popup", "return window.__atShow")
        time.sleep(1.0)  # the flow's end
        app.command("hide_popup")
        return painted - (pressed + wall_less_mono), at_show

    def first_flows(self):
        """Each round starts the test build twice: a replace as its first flow,
        then a second one; a popup as its first flow, then a second one."""
        target = open_target(self.build)
        out = {k: [] for k in ("replace_cold", "replace_warm", "popup_cold", "popup_warm", "ready", "stale")}
        try:
            for round_no in range(self.args.first_runs):
                for mode in ("replace", "popup"):
                    started = now_ms()
                    app = ControlledApp(self.tools, self.build, self.work, tag=f"first-{mode}-{round_no}")
                    try:
                        out["ready"].append(self.wait_flows_ready(app, started))
                        for phase in ("cold", "warm"):
                            text = f"First {mode} {round_no} {phase}"
                            if mode == "replace":
                                r = replace_once(target, self.standin, app, text)
                                ms = r["paste_key"] - r["pressed"] - r["requests"][0]["handling"]
                                say(f"  first flows {round_no}: replace {phase} {ms:7.1f} ms (press → Ctrl+V less the stand-in)")
                                time.sleep(2.3)
                            else:
                                ms, at_show = self.popup_painted(app, target, text)
                                if any(t != text for t in at_show):
                                    out["stale"].append({"expected": text, "at_show": at_show})
                                say(f"  first flows {round_no}: popup {phase} {ms:7.1f} ms (press → this original painted; "
                                    f"at show: {at_show})")
                                time.sleep(0.5)
                            out[f"{mode}_{phase}"].append(ms)
                    finally:
                        app.close()
        finally:
            target.close()
        self.results["first_flows"] = out

    def scan_peer(self, count=9):
        """GoldenDict's scan popup: from a new PRIMARY selection to its popup
        window's finished frame (the paint watcher's method)."""
        runs = scan_popup_times(self.tools, self.work, count + 1)
        self.results["scan_peer"] = runs[1:]
        for i, ms in enumerate(runs[1:], 1):
            say(f"  GoldenDict scan popup {i:2d}: selection → popup painted {ms:7.1f} ms")

    def http(self, app):
        n = self.args.http_requests
        url = f"{self.standin.root}/echo"
        body = json.dumps({"text": "Hello world", "sourceLang": "auto", "targetLang": "de"})
        script = """
          const h = window.webkit.messageHandlers.quillbox;
          const call = async (name, args) => JSON.parse(await h.postMessage(JSON.stringify({kind: 'service', name, args})));
          // The page's clock moves in whole milliseconds: time the loops, not the calls.
          const out = {};
          let t0 = performance.now();
          for (let i = 0; i < %d; i++) {
            const r = await call('http.request', {id: 'bench' + i, method: 'POST', url: %s,
                                 headers: {'Content-Type': 'application/json'}, body: %s, timeoutMs: 0});
            if (!r.ok || r.value.status !== 200) throw new Error(JSON.stringify(r));
          }
          out.http = performance.now() - t0;
          t0 = performance.now();
          for (let i = 0; i < %d; i++) {
            const r = await call('config.get', {});
            if (!r.ok) throw new Error(JSON.stringify(r));
          }
          out.bridge = performance.now() - t0;
          return out;
        """ % (n, json.dumps(url), json.dumps(body), n)
        before = len(self.standin.records())
        page = app.js("settings", script)
        handled = [r["handling"] for r in self.standin.records()[before:] if r["path"] == "/echo"]
        if len(handled) != n:
            raise RuntimeError(f"stand-in saw {len(handled)} of {n} requests")
        out = {"page": (page["http"] - sum(handled)) / n, "bridge": page["bridge"] / n,
               "handling": statistics.mean(handled)}

        # Reference clients, a fresh connection each time as the app makes one.
        before = len(self.standin.records())
        py = []
        for _ in range(n):
            t0 = time.perf_counter()
            c = http.client.HTTPConnection("127.0.0.1", self.standin.port)
            c.request("POST", "/echo", body=body, headers={"Content-Type": "application/json"})
            c.getresponse().read()
            c.close()
            py.append((time.perf_counter() - t0) * 1000)
        handled = [r["handling"] for r in self.standin.records()[before:] if r["path"] == "/echo"]
        out["python"] = (sum(py) - sum(handled)) / n

        before = len(self.standin.records())
        curl = []
        for _ in range(min(n, 20)):
            res = subprocess.run(["curl", "-s", "-o", "/dev/null", "-X", "POST", "-H", "Content-Type: application/json",
                                  "--data-binary", body, "-w", "%{time_total}", url],
                                 capture_output=True, text=True, check=True)
            curl.append(float(res.stdout) * 1000)
        handled = [r["handling"] for r in self.standin.records()[before:] if r["path"] == "/echo"]
        out["curl"] = (sum(curl) - sum(handled)) / len(curl)
        self.results["http"] = out
        say(f"  HTTP overhead, mean: page {out['page']:.2f} ms (bridge alone {out['bridge']:.2f}), "
            f"python {out['python']:.2f}, curl {out['curl']:.2f}; stand-in handling {out['handling']:.2f}")

    def run(self):
        say(f"machine: {self.results['machine']}  load {self.results['load_start']}; logs in {self.work}")
        say(f"machine busy before start: {100 * busy_fraction(2):.0f} %")
        if not self.args.skip_start and self.wanted("start"):
            say("cold start and memory after the start ...")
            try:
                self.cold_start()
            except BaseException:
                self.standin.close()
                raise
        say("running app: idle CPU, three windows, flows, latency, HTTP ...")
        try:
            self.with_app()
            if self.wanted("scan"):
                say("GoldenDict's scan popup ...")
                self.scan_peer()
            if self.wanted("first"):
                say("the first flows after a start ...")
                self.first_flows()
        finally:
            self.standin.close()
        self.results["load_end"] = loadavg()
        if not self.args.keep:
            shutil.rmtree(self.work, ignore_errors=True)
        return self.results


def table(res):
    rows = []

    def row(figure, value, floor, target, ok, fmt="{:.1f}", unit=""):
        ratio = f"{value / floor:.2f}" if value is not None and floor else "—"
        rows.append((figure, (fmt.format(value) + unit) if value is not None else "—",
                     (fmt.format(floor) + unit) if floor is not None else "—", ratio, target,
                     "—" if ok is None else ("pass" if ok else "FAIL")))

    per_round = []  # (figure, [app ÷ floor in each round]) printed under the table

    def rounds(figure, values):
        per_round.append((figure, values))
        return median(values)

    start = res.get("start")
    floor_once = None
    if start:
        ours = {k: v for k, v in start.items() if k in ("app", "app_jit", "floor", "floor_default", "app_three") and v}
        painted = {k: median([r["painted"] for r in v]) for k, v in ours.items() if "painted" in v[0]}
        mapped = {k: median([r["mapped"] for r in v]) for k, v in ours.items() if "mapped" in v[0]}
        once = {k: median([r["unique_kb"] / 1024 for r in v]) for k, v in ours.items()}
        pss = {k: median([r["pss_kb"] / 1024 for r in v]) for k, v in ours.items()}
        rss = {k: median([r["rss_kb"] / 1024 for r in v]) for k, v in ours.items()}
        n = len(start["app"])
        # Starts are taken in rounds (floor, app, ...): on a shared machine the
        # ratio within a round is steadier than the ratio of the two medians.
        ratio = rounds("settings window painted", [a["painted"] / f["painted"] for a, f in zip(start["app"], start["floor"])])
        row(f"settings window painted, median of {n} (ms)", painted["app"], painted["floor"], "", None, "{:.0f}")
        rows.append(("  app ÷ floor within each round, median", f"{ratio:.2f}", "—", f"{ratio:.2f}", "≤ 1.3",
                     "pass" if ratio <= 1.3 else "FAIL"))
        row("  window mapped (ms)", mapped["app"], mapped["floor"], "", None, "{:.0f}")
        # By then the popup and loading windows are made (hidden), ready for the first flow.
        ratio = rounds("memory, the app after its start, pages once",
                       [a["unique_kb"] / f["unique_kb"] for a, f in zip(start["app"], start["floor"])])
        row("memory, the app after its start (popup and loading made), pages once (MiB)", once["app"], once["floor"],
            "", None)
        rows.append(("  app ÷ floor within each round, median", f"{ratio:.2f}", "—", f"{ratio:.2f}", "≤ 1.15",
                     "pass" if ratio <= 1.15 else "FAIL"))
        row("  PSS, the app after its start (MiB)", pss["app"], pss["floor"], "", None)
        row("  RSS, the app after its start (MiB)", rss["app"], rss["floor"], "", None)
        if start.get("app_three"):
            ratio = rounds("memory, all three windows, pages once",
                           [a["unique_kb"] / f["unique_kb"] for a, f in zip(start["app_three"], start["floor"])])
            row("memory, all three windows, pages once (MiB)", once["app_three"], once["floor"], "", None)
            rows.append(("  app ÷ floor within each round, median", f"{ratio:.2f}", "—", f"{ratio:.2f}", "≤ 1.15",
                         "pass" if ratio <= 1.15 else "FAIL"))
            row("  PSS, all three windows (MiB)", pss["app_three"], pss["floor"], "", None)
        if "app_jit" in ours:
            # What the pages' JavaScript without JIT trades: memory against start.
            rounds("app with the JIT (JSC_useJIT=1): painted", [a["painted"] / f["painted"]
                                                                 for a, f in zip(start["app_jit"], start["floor"])])
            rounds("app with the JIT (JSC_useJIT=1): pages once", [a["unique_kb"] / f["unique_kb"]
                                                                    for a, f in zip(start["app_jit"], start["floor"])])
            row("  app with the JIT (JSC_useJIT=1): painted (ms)", painted["app_jit"], painted["floor"], "", None,
                "{:.0f}")
            row("  app with the JIT (JSC_useJIT=1): pages once (MiB)", once["app_jit"], once["floor"], "", None)
        row("  floor, default web-view settings: painted (ms)", painted["floor_default"], painted["floor"], "",
            None, "{:.0f}")
        row("  floor, default web-view settings: pages once (MiB)", once["floor_default"], once["floor"], "", None)
        floor_once = once["floor"]
    three = res.get("three_windows")
    if three and not (start and start.get("app_three")):
        row("memory, all three windows, pages once, one start (MiB)", three["unique"] / 1024, floor_once, "", None)
        row("  PSS, all three windows (MiB)", three["pss"] / 1024, None, "", None)
    for key, label in (("idle_cpu", "settings window"), ("idle_cpu_windows", "popup and loading created, hidden")):
        cpu = res.get(key)
        if not cpu:
            continue
        diff = rounds(f"CPU at idle, {label}: app − floor (percentage points)",
                      [a - f for a, f in zip(cpu["app"], cpu["floor"])])
        per_round.append((f"CPU at idle, {label}: app ÷ floor", [a / f for a, f in zip(cpu["app"], cpu["floor"]) if f]))
        row(f"CPU at idle, {label}, median of {len(cpu['app'])} rounds (% of one core)", median(cpu["app"]),
            median(cpu["floor"]), "", None, "{:.3f}")
        rows.append(("  app − floor within each round, median (pp)", f"{diff:+.3f}", "—", "—", "≤ +0.02",
                     "pass" if diff <= 0.02 else "FAIL"))
        rows.append(("  wake-ups a second, whole tree, all rounds", f"{cpu['wakeups']['app']:.2f}",
                     f"{cpu['wakeups']['floor']:.2f}", "—", "", "—"))
    fl = res.get("flows")
    if fl and fl["samples"]:
        first, last = fl["samples"].get(1) or fl["samples"].get("1"), max(fl["samples"].items(), key=lambda kv: int(kv[0]))
        row("memory after the first flow, pages once (MiB)", first["unique_kb"] / 1024, None, "", None)
        row(f"memory after {last[0]} flows, replace and popup alternating, pages once (MiB)",
            last[1]["unique_kb"] / 1024, None, "", None)
        rows.append((f"  PSS after 1 / {last[0]} flows (MiB)",
                     f"{first['pss_kb'] / 1024:.1f} / {last[1]['pss_kb'] / 1024:.1f}", "—", "—", "", "—"))
        rows.append(("  flows that failed", str(len(fl["failed"])), "—", "—", "", "—"))
    lat = res.get("latency")
    if lat:
        own = [r["own"] for r in lat]
        # With no fixed waits left, own latency is press → Ctrl+V less the provider.
        row(f"own latency = press → Ctrl+V less the provider, median of {len(lat)} (ms)", median(own), None, "≤ 250",
            median(own) <= 250)
        row("  own latency, 95th percentile (ms)", p95(own), None, "≤ 400", p95(own) <= 400)
        for key, label in (("to_copy", "press → Ctrl+C"),
                           ("copy_to_request", "Ctrl+C → request"),
                           ("answer_to_paste", "answer → Ctrl+V")):
            row(f"    {label} (ms)", median([r[key] for r in lat]), None, "", None)
        row("  press → Ctrl+V at the target, all included (ms)", median([r["total"] for r in lat]), None, "", None)
        hidden = [r["own"] for r in res.get("latency_hidden", [])]
        if hidden:
            row(f"  own latency, settings window hidden, median of {len(hidden)} (ms)", median(hidden), None, "", None)
    off = res.get("offline")
    if off:
        row(f"offline (Apertium eng-spa), 200 words: press → Ctrl+V, median of {len(off)} (ms)",
            median([r["total"] for r in off]), None, "≤ 250", median([r["total"] for r in off]) <= 250)
        row("  the same text through `apertium -u eng-spa` on the command line, same runs (ms)",
            median([r["cli"] for r in off]), None, "", None)
        row("  press → Ctrl+V less the command line's time, median (ms)",
            median([r["total"] - r["cli"] for r in off]), None, "", None)
    sp = res.get("stream_paint")
    if sp:
        row(f"popup: first byte of a streamed answer → first text painted, median of {len(sp)} (ms)", median(sp),
            None, "≤ 100", median(sp) <= 100)
    ff = res.get("first_flows")
    if ff and ff["replace_cold"]:
        n = len(ff["replace_cold"])
        for key, label, target in (("replace_cold", "first replace after a start", "≤ 150"),
                                   ("replace_warm", "second replace", "≤ 150")):
            v = median(ff[key])
            row(f"{label}: press → Ctrl+V less the provider, median of {n} starts (ms)", v, None, target, v <= 150)
        scan = res.get("scan_peer")
        for key, label in (("popup_cold", "first popup after a start"), ("popup_warm", "second popup")):
            v = median(ff[key])
            ok = v <= 150 and (not scan or v < median(scan))
            row(f"{label}: press → this flow's original painted, median of {n} starts (ms)", v, None,
                "≤ 150, < GoldenDict", ok)
        rows.append(("  popups whose first frame held an earlier original", str(len(ff["stale"])), "—", "—", "0",
                     "pass" if not ff["stale"] else "FAIL"))
        row("  start → settings loaded, shortcuts taken, popup and loading made (ms)", median(ff["ready"]), None, "",
            None, "{:.0f}")
    scan = res.get("scan_peer")
    if scan:
        row(f"GoldenDict scan popup: selection → popup painted, median of {len(scan)} (ms)", median(scan), None, "",
            None)
    h = res.get("http")
    if h:
        row("HTTP client overhead per request, mean (ms)", h["page"], h["python"], "", None, "{:.2f}")
        row("  of it the page↔host bridge round trip (ms)", h["bridge"], None, "", None, "{:.2f}")
        row("  curl command line, same request (ms)", h["curl"], None, "", None, "{:.2f}")

    heads = ("figure", "value", "floor", "ratio", "target", "result")
    widths = [max(len(str(r[i])) for r in rows + [heads]) for i in range(6)]
    line = "  ".join("{:<%d}" % w for w in widths)
    out = [line.format(*heads), line.format(*("-" * w for w in widths))]
    out += [line.format(*r) for r in rows]
    if per_round:
        out += ["", "Within each round (app ÷ floor, or app − floor in percentage points), in round order:"]
        out += [f"  {figure}: " + " ".join(f"{v:.3f}" if "points" in figure else f"{v:.2f}" for v in values)
                for figure, values in per_round]
    for key, label in (("idle_cpu", "settings window"), ("idle_cpu_windows", "popup and loading created, hidden")):
        cpu = res.get(key)
        if cpu:
            out += ["", f"Wake-ups a second by thread at idle, {label} (app, then floor):"]
            for name in ("app", "floor"):
                out += [f"  {name:5s} {p:16s} {t:23s} {rate:6.2f}" for p, t, _, rate in cpu["threads"][name]]
    out += peer_table(res)
    return "\n".join(out)


def peer_table(res):
    """The peers beside the app and the floor: the same figures, the same rounds."""
    start, cpu = res.get("start") or {}, res.get("idle_cpu") or {}
    names = [k for k in list(start) + list(cpu) if k not in ("floor", "floor_default", "app", "app_jit", "app_three",
                                                             "machine_busy", "wakeups", "threads")]
    names = list(dict.fromkeys(names))
    if not names:
        return []
    heads = ("program", "painted ms", "÷ floor", "pages once MiB", "÷ floor", "PSS MiB", "idle CPU %", "− floor pp",
             "wake-ups/s")
    table_rows = []
    for name in ["app", "floor"] + names:
        # Rounds in which the program started (a peer's failed start is None).
        pairs = [(a, b) for a, b in zip(start.get(name) or [], start.get("floor") or []) if a]
        r, f = [a for a, _ in pairs], [b for _, b in pairs]
        c, cf = cpu.get(name), cpu.get("floor")
        cells = [name + (f" ({len(r)} of {len(start[name])} starts)" if r and len(r) < len(start[name]) else "")]
        if r and f:
            cells += [f"{median([x['painted'] for x in r]):.0f}",
                      f"{median([a['painted'] / b['painted'] for a, b in zip(r, f)]):.2f}",
                      f"{median([x['unique_kb'] / 1024 for x in r]):.1f}",
                      f"{median([a['unique_kb'] / b['unique_kb'] for a, b in zip(r, f)]):.2f}",
                      f"{median([x['pss_kb'] / 1024 for x in r]):.1f}"]
        else:
            cells += ["—"] * 5
        if c and cf:
            cells += [f"{median(c):.3f}", f"{median([a - b for a, b in zip(c, cf)]):+.3f}",
                      f"{cpu['wakeups'][name]:.2f}"]
        else:
            cells += ["—"] * 3
        table_rows.append(cells)
    widths = [max(len(str(r[i])) for r in table_rows + [heads]) for i in range(len(heads))]
    line = "  ".join("{:<%d}" % w for w in widths)
    return ["", "Peers (medians of the same rounds; ratios and differences within each round):",
            line.format(*heads), line.format(*("-" * w for w in widths))] + [line.format(*r) for r in table_rows]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--tools", required=True)
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--latency-runs", type=int, default=20)
    ap.add_argument("--first-runs", type=int, default=5, help="app starts per mode in the first-flow part")
    ap.add_argument("--idle-seconds", type=int, default=20, help="length of one idle-CPU round")
    ap.add_argument("--idle-rounds", type=int, default=7)
    ap.add_argument("--idle-settle", type=int, default=20, help="seconds at rest before the first idle round")
    ap.add_argument("--flows", type=int, default=500, help="flows of the memory-after-flows part")
    ap.add_argument("--http-requests", type=int, default=50)
    ap.add_argument("--memory-delay", type=float, default=2.0)
    ap.add_argument("--skip-start", action="store_true")
    ap.add_argument("--only", action="append",
                    choices=("start", "idle", "windows", "peers", "flows", "latency", "http", "stream", "first", "scan", "offline"),
                    help="measure only this part (repeatable); the table then lists what was measured")
    ap.add_argument("--json", help="also write the raw figures here")
    ap.add_argument("--keep", action="store_true", help="keep the logs (the folder is named on stderr)")
    args = ap.parse_args()
    res = Bench(args).run()
    if args.json:
        Path(args.json).write_text(json.dumps(res, indent=1))
    m = res["machine"]
    print(f"\nMachine: {m['nproc']} × {m['cpu']}, {m['mem_gib']:.1f} GiB; load average "
          f"{res['load_start'][0]:.1f} at the start, {res['load_end'][0]:.1f} at the end; " +
          ("machine busy during the idle rounds: " +
           " ".join(f"{100 * b:.0f}" for b in res["idle_cpu"]["machine_busy"]) + " %"
           if "idle_cpu" in res else "no idle-CPU rounds in this run"))
    print("Floor: bench-floor --no-gpu, a bare window with one web view and the web-view settings the app uses\n"
          "(no hardware acceleration); for the HTTP rows the floor column is a plain Python client.\n"
          "Memory \"pages once\": every physical page of the process tree counted once (the tree's PSS as if\n"
          "nothing outside it shared its pages). Own latency: accelerator press to the paste keystroke at the\n"
          "target, less the stand-in's own handling time (the flow has no fixed waits: each step ends on its event).\n")
    print(table(res))
    return 0


if __name__ == "__main__":
    sys.exit(main())
