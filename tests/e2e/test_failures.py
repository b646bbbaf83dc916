"""Failures of the provider, each seen as a user sees it: its message in the
console pane, the error cue, nothing pasted, the target's text unchanged and
the user's clipboard as it was before the copy."""
import time

from harness import POPUP, TRANSLATE, E2ECase, clipboard
from qbapp import wait_until
from standin import StreamReply, chat_reply, closed_port_url, error_reply, sse_events
from test_flows import OPENAI_KEY, SETTINGS


class ProviderFailures(E2ECase):
    def setUp(self):
        super().setUp()
        self.app = self.start_app(settings=SETTINGS, keys={"openai": OPENAI_KEY}, key=True)
        self.standin.reset()  # forget the start's requests (server models, key test)

    def run_failing_flow(self, text):
        """Presses translate on a window holding text; returns the console's error lines."""
        app = self.app
        w = self.text_window(text)
        w.own_clipboard("unrelated")
        app.clear_console()
        app.start_flow(w, TRANSLATE)
        app.wait_flow_end(timeout=40)
        errors = app.wait_console("[ERR] [Translate] ERROR:")
        self.assertEqual(app.sounds(), ["start", "error"])
        self.assertEqual(app.commands("simulate_paste"), [])
        self.assertEqual(w.text(), text)
        # The copy replaced the clipboard; the failed flow puts the user's back.
        wait_until(lambda: clipboard() == "unrelated", what="the user's clipboard put back")
        w.close()
        return [line.split("[ERR] [Translate] ERROR: ", 1)[1] for line in errors]

    def test_each_failure_gives_its_message(self):
        cases = [
            # (what the stand-in answers every attempt, message, attempts)
            ("401", lambda r: error_reply(401, "Incorrect API key provided"), "Invalid API key", 1),
            ("500", lambda r: error_reply(500, "boom"), "OpenAI server error. Please try again.", 3),
            ("502", lambda r: error_reply(502, "bad gateway"), "API error: 502 bad gateway", 3),
            ("empty answer", lambda r: chat_reply(" \n "), "No translation received", 1),
        ]
        for name, handler, message, attempts in cases:
            with self.subTest(name):
                self.standin.reset()
                self.standin.program("openai", handler)
                self.assertEqual(self.run_failing_flow(f"text for {name}"), [message])
                self.assertEqual(len(self.standin.recorded("openai")), attempts)

    def test_429_waits_as_retry_after_says_then_gives_up(self):
        self.standin.program("openai", lambda r: error_reply(429, "slow down", {"retry-after": "2"}))
        self.assertEqual(self.run_failing_flow("rate limited"), ["Rate limit exceeded. Please try again later."])
        attempts = self.standin.recorded("openai")
        self.assertEqual(len(attempts), 3)
        # Without the header the waits would be under a second each.
        gaps = [b.at - a.at for a, b in zip(attempts, attempts[1:])]
        self.assertTrue(all(g >= 1.9 for g in gaps), gaps)


class ConnectionRefused(E2ECase):
    def test_a_closed_port_gives_a_connection_error(self):
        config = self.standin.config()
        config["apiRoots"]["openai"] = closed_port_url() + "/v1"
        app = self.start_app(settings=SETTINGS, keys={"openai": OPENAI_KEY}, config=config, key=True)
        w = self.text_window("nobody listens")
        app.start_flow(w, TRANSLATE)
        app.wait_flow_end(timeout=40)
        errors = app.wait_console("[ERR] [Translate] ERROR:")
        self.assertTrue(errors[-1].endswith("[ERR] [Translate] ERROR: API error: Connection error."), errors)
        self.assertEqual(app.sounds(), ["start", "error"])
        self.assertEqual(app.commands("simulate_paste"), [])
        self.assertEqual(w.text(), "nobody listens")


class EndlessStream(E2ECase):
    def test_a_stream_that_only_keeps_alive_is_stopped_with_its_reason(self):
        config = self.standin.config()
        config["requestTimeoutMs"] = 3000
        app = self.start_app(settings=SETTINGS, keys={"openai": OPENAI_KEY}, config=config, key=True)
        # One word, then a keep-alive comment every half second for a minute: the
        # host sees bytes, the page sees no new text.
        self.standin.program("openai", lambda r: StreamReply(sse_events(["Hallo"], done=False) + [": keep-alive\n\n"] * 120, delay=0.5))
        w = self.text_window("hello")
        app.clear_console()
        started = time.monotonic()
        app.start_flow(w, POPUP)
        app.wait_flow_end(timeout=20)
        self.assertLess(time.monotonic() - started, 15)
        errors = app.wait_console("[ERR] [Translate] ERROR:")
        self.assertTrue(errors[-1].endswith("[ERR] [Translate] ERROR: The answer took too long: no new text for 3 s"), errors)
        # Not asked again: the server did answer, slowly.
        self.assertEqual(len([r for r in self.standin.recorded("openai") if r.method == "POST"]), 1)
        self.assertEqual(app.sounds(), ["start", "error"])


if __name__ == "__main__":
    import unittest
    unittest.main()
