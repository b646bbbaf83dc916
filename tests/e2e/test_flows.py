"""The three flows from a real key press to the text in a window of our own:
translate and replace, translate and popup, enhance, and a cancel."""
import json
import os
import subprocess
import time
import unittest
from pathlib import Path

from harness import (ENHANCE, POPUP, TRANSLATE, ACCELERATORS, E2ECase, activate, clipboard, press)
from framewatch import FrameWatch, likeness
from qbapp import wait_until
from standin import chat_reply, stream_reply

OPENAI_KEY = "sk-e2e-openai-4f1c0d9e8b7a6f5e"
SUPPORT = Path(__file__).resolve().parent.parent / "support"

# A settings record as an earlier version left it; the key is in the keyring.
SETTINGS = {
    "provider": "openai",
    "model": "gpt-4o-mini",
    "shortcut": ACCELERATORS[TRANSLATE],
    "popupShortcut": ACCELERATORS[POPUP],
    "sourceLang": "auto",
    "targetLang": "de",
    "autoStart": False,
    "enhanceEnabled": False,
    "enhanceShortcut": ACCELERATORS[ENHANCE],
    "soundEnabled": True,
    "loadingEnabled": True,
}

TRANSLATE_SYSTEM = "\n".join([
    "You are a professional translator. Your task is to translate text accurately while maintaining the "
    "original tone, meaning, and formatting.",
    "",
    "Rules:",
    "1. Only output the translated text, nothing else",
    "2. Preserve formatting (line breaks, punctuation, spacing)",
    "3. If technical terms are commonly used in the target language, keep them",
    "4. Maintain the same level of formality as the original",
    "5. If source language is 'auto', detect it first",
])

ENHANCE_SYSTEM = "\n".join([
    "You are an expert prompt engineer. Enhance and improve the input text, then output ONLY the final result "
    "in the specified target language.",
    "",
    "Rules:",
    "1. Output ONLY the enhanced text - nothing else",
    "2. NO explanations, NO original text, NO labels",
    "3. Improve clarity, grammar, and make it more specific",
    "4. Translate to the target language while enhancing",
    "5. For AI/coding prompts, make them more effective and detailed",
    "6. Keep it concise but comprehensive",
])


def pairs_to_dict(pairs):
    return {k: v for k, v in pairs}


class FlowCase(E2ECase):
    def setUp(self):
        super().setUp()
        self.app = self.start_app(settings=SETTINGS, keys={"openai": OPENAI_KEY}, key=True)
        self.standin.reset()  # forget the start's requests (server models, key test)

    def assert_chat_request(self, request, system, user, temperature):
        self.assertEqual((request.method, request.path), ("POST", "/openai/v1/chat/completions"))
        self.assertEqual(request.headers["authorization"], "Bearer " + OPENAI_KEY)
        self.assertEqual(request.headers["content-type"], "application/json")
        self.assertEqual(request.headers["accept"], "application/json")
        self.assertNotIn("http-referer", request.headers)
        self.assertNotIn("x-title", request.headers)
        body = request.json(ordered=True)
        self.assertEqual([name for name, _ in body], ["model", "messages", "temperature", "max_tokens"])
        body = pairs_to_dict(body)
        messages = [pairs_to_dict(m) for m in body["messages"]]
        self.assertEqual(messages, [{"role": "system", "content": system}, {"role": "user", "content": user}])
        self.assertEqual((body["model"], body["temperature"], body["max_tokens"]), ("gpt-4o-mini", temperature, 2000))


class Replace(FlowCase):
    def test_translate_replaces_the_selection_with_the_answer(self):
        app, standin = self.app, self.standin
        w = self.text_window("Good morning, world")
        # Slow enough to see the loading window while the request waits.
        standin.program("openai", lambda r: chat_reply(" Guten Morgen, Welt \n", delay=1.5))
        app.start_flow(w, TRANSLATE)

        wait_until(lambda: app.windows().get("loading", {}).get("visible"), what="loading window shown")
        label = wait_until(lambda: app.js("loading", "const l = document.querySelector('.loading-label');"
                                                    "return l && l.textContent"), what="loading view drawn")
        self.assertTrue(label.startswith("Translating"), label)
        wait_until(lambda: w.text() == "Guten Morgen, Welt", timeout=20, what="the selection replaced")
        app.wait_flow_end()
        wait_until(lambda: not app.windows()["loading"]["visible"], what="loading window hidden")
        # The clipboard was empty before the flow and is empty again once the paste was taken.
        wait_until(lambda: clipboard() is None, what="the clipboard put back")

        self.assertEqual([(c["name"], c["args"].get("soundType")) for c in app.commands()], [
            ("play_sound", "start"), ("show_loading", None), ("get_target_app", None), ("simulate_copy", None),
            ("simulate_paste", None), ("play_sound", "success"), ("hide_loading", None)])
        self.assertEqual(app.commands("show_loading")[0]["args"], {"x": None, "y": None})

        [request] = standin.recorded("openai")
        self.assert_chat_request(request, TRANSLATE_SYSTEM,
                                 "Translate the following text from the detected language to German:\n\n"
                                 "Good morning, world", 0.3)
        app.wait_console("[LOG] [Translate] SUCCESS!")  # lines are drawn in batches
        lines = app.console()
        for text in ("[LOG] [Translate] Provider: openai | Builtin: false | Mode: replace",
                     "[LOG] [Translate] Text: Good morning, world",
                     "[LOG] [Translate] Result: Guten Morgen, Welt",
                     "[LOG] [Translate] SUCCESS!"):
            self.assertTrue(any(l.endswith(text) for l in lines), f"{text!r} not in {lines}")
        self.assertFalse([l for l in lines if OPENAI_KEY in l])

    def test_a_press_right_after_a_replace_starts_its_own_flow(self):
        # The next line can be translated while the first flow's "done" face shows.
        app = self.app
        w = self.text_window("one")
        app.start_flow(w, TRANSLATE)
        wait_until(lambda: w.text() == "German: one", timeout=20, what="first replace")
        app.wait_command("play_sound", soundType="success")

        w.set("two")
        activate(w.xid)
        app.wait_out_repeat_gap()  # a fast flow ends well within it
        press(TRANSLATE)  # within the 2 s after the first flow's success
        wait_until(lambda: w.text() == "German: two", timeout=20, what="second replace")
        self.assertEqual(len(self.standin.recorded("openai")), 2)


    def test_a_user_who_switches_windows_while_waiting_gets_the_answer_in_the_first(self):
        app = self.app
        other = self.text_window("Leave me alone", prgname="other-e2e")
        source = self.text_window("Good evening")
        self.standin.program("openai", lambda r: chat_reply("Guten Abend", delay=2))
        app.start_flow(source, TRANSLATE)
        wait_until(lambda: self.standin.recorded("openai"), timeout=15, what="the request sent")
        activate(other.xid)
        wait_until(lambda: app.target_app()["name"] == other.app_name(), timeout=10,
                   what="the app monitor following the user to the other window")
        wait_until(lambda: source.text() == "Guten Abend", timeout=20, what="the source window's selection replaced")
        app.wait_flow_end()
        self.assertEqual(other.text(), "Leave me alone")


    def test_a_source_window_closed_while_waiting_gets_the_popup_and_no_paste_anywhere(self):
        # Another window of the same application is in front when the answer comes.
        app = self.app
        other = self.text_window("Leave me alone")
        source = self.text_window("Good evening")
        name = source.app_name()
        self.standin.program("openai", lambda r: chat_reply("Guten Abend", delay=2))
        app.start_flow(source, TRANSLATE)
        wait_until(lambda: self.standin.recorded("openai"), timeout=15, what="the request sent")
        activate(other.xid)
        source.close()
        shown = wait_until(lambda: app.js("popup", """
            const t = document.querySelector('.popup-translated'), n = document.querySelector('.popup-warning');
            return t && n && {translated: t.textContent, warning: n.textContent};"""),
            timeout=20, what="the translation in the popup")
        self.assertEqual(shown, {"translated": "Guten Abend",
                                 "warning": f"Not pasted: the window of {name} the text came from is closed. "
                                         "The translation is on the clipboard."})
        app.wait_flow_end()
        self.assertEqual(clipboard(), "Guten Abend")
        self.assertEqual(other.text(), "Leave me alone")
        self.assertEqual(app.sounds(), ["start", "error"])
        app.wait_console("[WARN] [Translate] Not pasted: the window of")

    def test_a_clipboard_owner_stuck_on_one_format_neither_blocks_nor_fails_the_flow(self):
        app = self.app
        w = self.text_window("Good morning")
        owner = subprocess.Popen(["/usr/bin/python3", str(SUPPORT / "stuck_clipboard_owner.py"), "the user's text"],
                                 stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (owner.kill(), owner.wait()))
        self.assertEqual(owner.stdout.readline().strip(), "ready")
        app.start_flow(w, TRANSLATE)
        wait_until(lambda: w.text() == "German: Good morning", timeout=20, what="the selection replaced")
        app.wait_flow_end()
        # The text comes back from the snapshot; the image never came, and is named.
        wait_until(lambda: clipboard() == "the user's text", timeout=10, what="the user's text back on the clipboard")
        app.wait_console("[WARN] [Translate] Clipboard formats not kept: image/png (no answer within 0.25 s)")
        self.assertEqual(app.sounds(), ["start", "success"])
        # The save cost about its bound for the stuck format, not seconds.
        start, copy = app.wait_command("play_sound", soundType="start"), app.wait_command("simulate_copy")
        self.assertLess(copy["at"] - start["at"], 1900)

    def test_a_second_press_150_ms_after_the_first_is_ignored(self):
        app = self.app
        w = self.text_window("Good morning")
        self.standin.program("openai", lambda r: chat_reply("Guten Morgen", delay=1))
        app.focus(w)
        app.app.command_log(clear=True)
        first = w.press("y")
        time.sleep(max(0.0, (first + 150 - time.monotonic() * 1000) / 1000))
        w.press("y")
        wait_until(lambda: w.text() == "Guten Morgen", timeout=20, what="the selection replaced")
        app.wait_flow_end()
        time.sleep(0.5)
        self.assertEqual(len(self.standin.recorded("openai")), 1)
        self.assertEqual(app.sounds(), ["start", "success"])
        lines = app.console()
        self.assertEqual(len([l for l in lines if "[Translate] Starting" in l]), 1, lines)
        self.assertFalse([l for l in lines if "No text selected" in l], lines)

    def test_a_held_shortcut_starts_one_flow(self):
        app = self.app
        w = self.text_window("Good morning")
        app.focus(w)
        app.app.command_log(clear=True)
        subprocess.run(["xdotool", "keydown", TRANSLATE], check=True, timeout=15)
        try:
            app.wait_command("play_sound", soundType="success", timeout=20)
            time.sleep(2.5)  # held on after the flow: the key repeats
        finally:
            subprocess.run(["xdotool", "keyup", "y", "alt", "ctrl"], timeout=15)
        time.sleep(0.5)
        self.assertEqual(len(self.standin.recorded("openai")), 1)
        self.assertEqual(len(app.commands("simulate_copy")), 1)
        self.assertEqual(w.text(), "German: Good morning")

    def test_a_press_that_finds_the_text_just_pasted_translates_nothing(self):
        # An editor that copies the current line without a selection gives the pasted line back.
        app = self.app
        w = self.text_window("one")
        app.start_flow(w, TRANSLATE)
        wait_until(lambda: w.text() == "German: one", timeout=20, what="first replace")
        app.wait_command("play_sound", soundType="success")
        w.set("German: one")  # selected again
        app.wait_out_repeat_gap()
        app.app.command_log(clear=True)
        activate(w.xid)
        press(TRANSLATE)
        app.wait_console("[LOG] [Translate] The selection is the text pasted just now - not translated again")
        app.wait_flow_end()
        self.assertEqual(w.text(), "German: one")
        self.assertEqual(len(self.standin.recorded("openai")), 1)
        self.assertEqual(app.sounds(), ["start"])
class Ready(FlowCase):
    def test_the_flows_windows_are_made_hidden_before_the_first_press(self):
        app = self.app
        ahead = wait_until(lambda: (lambda ws: ws if {"popup", "loading"} <= set(ws) else None)(app.windows()),
                           timeout=20, what="popup and loading windows made")
        self.assertFalse(ahead["popup"]["visible"])
        self.assertFalse(ahead["loading"]["visible"])
        app.app.wait_page("popup")
        app.app.wait_page("loading")
        w = self.text_window("Good morning")
        app.start_flow(w, TRANSLATE)
        wait_until(lambda: w.text() == "German: Good morning", timeout=20, what="the first replace")
        app.wait_flow_end()
        # The first flow showed the windows made ahead; none was made for it.
        self.assertEqual({label: info["xid"] for label, info in app.windows().items() if label != "settings"},
                         {label: ahead[label]["xid"] for label in ("popup", "loading")})


class BusyMachine(FlowCase):
    def test_an_application_that_takes_the_clipboard_late_is_still_translated(self):
        # 800 ms between Ctrl+C and the new owner, on a machine whose cores are all busy.
        w = self.text_window("Slow copy")
        w.command("lagcopy 800")
        load = [subprocess.Popen(["python3", "-c", "while True: pass"]) for _ in range(os.cpu_count() or 2)]
        try:
            self.app.start_flow(w, TRANSLATE)
            wait_until(lambda: w.text() == "German: Slow copy", timeout=30, what="the late copy translated")
        finally:
            for p in load:
                p.kill()
                p.wait()
        self.assertFalse([l for l in self.app.console() if "No text selected" in l])


class Target(FlowCase):
    def test_the_host_names_the_target_and_says_whether_it_is_a_terminal(self):
        app = self.app
        # WM_CLASS ("xterm", "Xterm") is a terminal's; the text window's own is not.
        for prgname, terminal in (("notepad-e2e", False), ("xterm", True)):
            w = self.text_window("text", prgname)
            name = app.focus(w)
            self.assertEqual(app.target_app(), {"name": name, "terminal": terminal})
            w.close()


class Popup(FlowCase):
    def test_popup_shows_original_and_translation_then_copy_and_close(self):
        app = self.app
        w = self.text_window("Good evening")
        app.start_flow(w, POPUP)

        # The popup window was made hidden at start; this flow shows it.
        wait_until(lambda: app.windows().get("popup", {}).get("visible"), what="popup shown")
        shown = wait_until(lambda: app.js("popup", """
            const o = document.querySelector('.popup-original'), t = document.querySelector('.popup-translated');
            // the original shows at once; the answer follows
            return o && t && t.dataset.state === 'complete' && {original: o.textContent, translated: t.textContent,
                              langs: document.querySelector('.popup-langs').textContent};"""),
            timeout=10, what="result in the popup")
        self.assertEqual(shown, {"original": "Good evening", "translated": "German: Good evening",
                                 "langs": "Auto-detect → German"})
        app.wait_flow_end()
        self.assertEqual(clipboard(), "German: Good evening")
        self.assertEqual(w.text(), "Good evening")  # nothing pasted
        self.assertEqual([c["name"] for c in app.commands()], [
            "play_sound", "show_loading", "get_target_app", "simulate_copy", "show_popup", "play_sound",
            "hide_loading"])

        # Copy Result puts the translation back on the clipboard after something else took it.
        w.own_clipboard("something else")
        wait_until(lambda: clipboard() == "something else", what="clipboard taken over")
        app.click(".popup-copy", label="popup")
        wait_until(lambda: clipboard() == "German: Good evening", what="Copy Result")
        self.assertIn("Copied!", app.js("popup", "return document.querySelector('.popup-copy').textContent"))

        app.click(".popup-close", label="popup")
        wait_until(lambda: not app.windows()["popup"]["visible"], what="popup hidden")
        app.wait_command("hide_popup")

        # No busy time after a popup flow: the next press works at once.
        w.set("Good night")
        app.start_flow(w, POPUP)
        wait_until(lambda: app.js("popup", "const t = document.querySelector('.popup-translated');"
                                           "return t && t.textContent") == "German: Good night",
                   timeout=15, what="second result in the popup")


    def test_the_popups_first_frame_of_a_flow_never_holds_the_last_flows_text(self):
        app = self.app
        popup = wait_until(lambda: app.windows().get("popup"), timeout=20, what="popup window made")
        watch = FrameWatch(popup["xid"])
        self.addCleanup(watch.remove)
        shown = "return (document.querySelector('.popup-translated') || {}).textContent || ''"
        w = self.text_window("The first text is a long one, so that its lines fill the box of the original")
        for text in ("The first text is a long one, so that its lines fill the box of the original", "Brief"):
            w.set(text)
            app.start_flow(w, POPUP)
            wait_until(lambda: app.js("popup", shown) == "German: " + text, timeout=15, what=f"{text!r} in the popup")
            app.wait_flow_end()
            time.sleep(1.0)  # its last frame is on screen
            app.click(".popup-close", label="popup")
            wait_until(lambda: not app.windows()["popup"]["visible"], what="popup hidden")
            time.sleep(0.5)
        watch.stop()
        first_map, second_map = watch.maps()[:2]
        old = watch.last_frame_before(second_map)
        frames = watch.frames_after(second_map)
        self.assertTrue(frames, "no frame of the second flow")
        new = frames[-1]
        for frame in frames:
            self.assertLess(likeness(frame, old, new), 0.8, f"{frame} shows the first flow's text")

    def test_the_result_event_keeps_its_member_order(self):
        # The host re-encodes every event payload on its way to the pages.
        app = self.app
        # Every page hears the event, the sender's too: keep the raw texts the settings page receives.
        app.js("settings", """
            window.__raw = [];
            const receive = window.__quillbox.receive;
            window.__quillbox.receive = (m) => { window.__raw.push(m); receive(m); };
            return true;""")
        w = self.text_window("Order")
        app.start_flow(w, POPUP)
        # The popup's answer streams in: pieces marked "streaming", then the whole one.
        def results():
            raw = [m for m in app.js("settings", "return window.__raw") if '"translation-result"' in m]
            return [dict(json.loads(m, object_pairs_hook=lambda p: p))["payload"] for m in raw]
        final = wait_until(lambda: [p for p in results() if dict(p).get("state") != "streaming"],
                           what="the whole result")[-1]
        self.assertEqual([name for name, _ in final][:4], ["original", "translated", "sourceLang", "targetLang"])
        self.assertEqual(dict(final)["translated"], "German: Order")
        self.assertIn(dict(final).get("state"), (None, "complete"))
        for partial in results()[:-1]:
            self.assertEqual([name for name, _ in partial][:4], ["original", "translated", "sourceLang", "targetLang"])


    def test_a_streamed_answer_shows_as_it_arrives_and_a_cut_one_is_marked(self):
        app, standin = self.app, self.standin
        translated = "return (document.querySelector('.popup-translated') || {}).textContent || ''"
        w = self.text_window("one two three four five six")
        # Six words, 400 ms apart: the popup must show the first before the last is sent.
        standin.program("openai", lambda r: stream_reply("eins zwei drei vier fünf sechs", delay=0.4))
        app.start_flow(w, POPUP)
        partial = wait_until(lambda: (lambda t: t if t.startswith("eins") and "sechs" not in t else None)(
            app.js("popup", translated)), timeout=15, what="part of the answer in the popup")
        self.assertNotIn("sechs", partial)
        wait_until(lambda: app.js("popup", translated) == "eins zwei drei vier fünf sechs", timeout=15,
                   what="the whole answer")
        app.wait_flow_end()
        [request] = standin.recorded("openai")
        self.assertIs(request.json()["stream"], True)

        # A stream that stops in the middle: what came stays, marked, and the flow fails.
        standin.program("openai", lambda r: stream_reply("eins zwei drei vier", cut_after=2))
        app.start_flow(w, POPUP)
        wait_until(lambda: app.js("popup", "return !!document.querySelector('.popup-translated.incomplete')"),
                   timeout=15, what="the answer marked incomplete")
        self.assertTrue(app.js("popup", translated).startswith("eins zwei"))
        self.assertIn("Incomplete", app.js("popup", "return document.body.textContent"))
        self.assertEqual(w.text(), "one two three four five six")  # nothing pasted


class Enhance(FlowCase):
    def test_enhance_is_off_by_default_and_replaces_once_switched_on(self):
        app, standin = self.app, self.standin
        w = self.text_window("make the button blue")
        self.assertFalse(app.registered(ACCELERATORS[ENHANCE]))
        app.focus(w)
        app.app.command_log(clear=True)
        w.keys()
        press(ENHANCE)
        # Not taken by the app, the chord reaches the window in front.
        wait_until(lambda: ENHANCE in w.keys(), what=f"{ENHANCE} delivered to the target")
        time.sleep(0.5)
        self.assertEqual(app.commands(), [])
        self.assertEqual(standin.recorded("openai"), [])

        app.click('button[role="tab"]', "Shortcuts")
        app.click('input[aria-label="Enhance Mode"]')
        wait_until(lambda: app.registered(ACCELERATORS[ENHANCE]), what="enhance accelerator registered")
        wait_until(lambda: app.profile.read_settings()["settings"]["enhanceEnabled"] is True, what="saved")

        app.start_flow(w, ENHANCE)
        wait_until(lambda: w.text() == "Enhanced German: make the button blue", timeout=20, what="enhanced text")
        app.wait_flow_end()
        self.assertEqual(app.sounds(), ["start", "success"])
        [request] = standin.recorded("openai")
        self.assert_chat_request(request, ENHANCE_SYSTEM,
                                 "Target language: German\n\nText to enhance:\nmake the button blue", 0.5)
        app.wait_console("[Enhance] SUCCESS!")


class Cancel(FlowCase):
    def test_escape_in_the_loading_window_cancels_and_the_next_press_works(self):
        app, standin = self.app, self.standin
        w = self.text_window("a slow one")
        standin.program("openai", lambda r: chat_reply("too late", delay=30))
        app.start_flow(w, TRANSLATE)
        wait_until(lambda: standin.recorded("openai"), timeout=15, what="request sent")

        app.app.wait_page("loading")
        loading = app.windows()["loading"]
        self.assertTrue(loading["visible"])
        activate(loading["xid"])
        press("Escape")
        app.wait_flow_end(timeout=10)

        app.wait_console("[LOG] [Translate] Cancelled by user")
        self.assertNotIn("error", app.sounds())
        self.assertEqual(app.commands("simulate_paste"), [])
        self.assertEqual(w.text(), "a slow one")
        self.assertFalse(app.windows()["loading"]["visible"])
        self.assertEqual(len(standin.recorded("openai")), 1)  # a cancel is not retried

        standin.program("openai", None)
        app.start_flow(w, TRANSLATE)
        wait_until(lambda: w.text() == "German: a slow one", timeout=20, what="replace after the cancel")
        app.wait_command("play_sound", soundType="success")


if __name__ == "__main__":
    unittest.main()


class Action(E2ECase):
    """A user's action from its own shortcut, pressed on the keyboard, to its output."""
    CHORD, ACCELERATOR = "ctrl+alt+m", "Control+Alt+M"
    SHOUT = {"id": "shout", "name": "Shout", "prompt": "Say it loudly, in {target_language}:\n{text}",
             "output": "replace", "provider": "", "model": "", "shortcut": ACCELERATOR, "enabled": True}

    def test_an_actions_shortcut_sends_its_prompt_and_replaces_the_selection(self):
        app = self.start_app(settings={**SETTINGS, "actions": [self.SHOUT]}, keys={"openai": OPENAI_KEY}, key=True)
        wait_until(lambda: app.registered(self.ACCELERATOR), timeout=15, what="the action's shortcut registered")
        self.standin.reset()
        self.standin.program("openai", lambda r: chat_reply(" GUTEN MORGEN! "))
        w = self.text_window("Good morning")
        app.start_flow(w, self.CHORD)
        wait_until(lambda: w.text() == "GUTEN MORGEN!", timeout=20, what="the selection replaced by the action's answer")
        app.wait_flow_end()
        [request] = self.standin.recorded("openai")
        body = request.json()
        self.assertEqual(body["messages"], [{"role": "user", "content": "Say it loudly, in German:\nGood morning"}])
        self.assertEqual(body["model"], "gpt-4o-mini")
        self.assertEqual(app.sounds(), ["start", "success"])
