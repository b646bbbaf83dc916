"""Providers as a new user meets them: the built-in entry of a build without a
service, and an OpenAI-compatible endpoint of the user's own set up through the
General tab."""
import json
import unittest

from harness import TRANSLATE, E2ECase
from qbapp import wait_until
from standin import chat_reply

# Types into a field the way a user does and leaves it (the field takes its value on leaving).
TYPE_AND_LEAVE = """
  const el = document.querySelector(%s);
  if (!el) throw new Error('no field ' + %s);
  el.focus();
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, %s);
  el.dispatchEvent(new Event('input', {bubbles: true}));
  el.blur();
  return true;
"""


class Providers(E2ECase):
    def type_into(self, app, selector, text):
        s = json.dumps(selector)
        app.js("settings", TYPE_AND_LEAVE % (s, s, json.dumps(text)))

    def test_without_a_service_the_builtin_entry_says_so_and_translates_nothing(self):
        # No service address and no built-in key: what a fresh build without them has.
        config = self.standin.config(apiUrl="")
        app = self.start_app(config=config, provider="builtin", accelerators=(TRANSLATE,))
        wait_until(lambda: app.js("settings", "const e = document.querySelector('[data-testid=\"builtin-missing\"]');"
                                              "return e && e.textContent"), what="the not-configured notice")
        self.assertNotIn("Ready to use", app.js("settings", "return document.body.textContent"))

        w = self.text_window("Hola")
        app.start_flow(w, TRANSLATE)
        app.wait_console("The built-in service is not set up in this build")
        self.assertEqual(w.text(), "Hola")
        self.assertEqual([r for r in self.standin.recorded() if r.method == "POST"], [])

    def test_a_custom_endpoint_set_in_the_general_tab_translates_without_a_key(self):
        app = self.start_app(accelerators=(TRANSLATE,))
        app.set_value('select[aria-label="Provider"]', "custom")
        wait_until(lambda: app.js("settings", "return !!document.querySelector('input[aria-label=\"Base URL\"]')"),
                   what="the custom endpoint's fields")
        self.type_into(app, 'input[aria-label="Base URL"]', self.standin.root("custom"))
        self.type_into(app, 'input[aria-label="Model name"]', "standin-chat-1")
        self.type_into(app, 'input[aria-label="Display name"]', "My Server")
        wait_until(lambda: "My Server" in app.js("settings", "return document.querySelector("
                                                              "'[data-testid=\"status-bar\"]').textContent"),
                   what="the endpoint's name in the status bar")
        wait_until(lambda: (app.profile.read_settings().get("settings") or {}).get("customBaseUrl")
                   == self.standin.root("custom"), what="the endpoint saved")

        self.standin.program("custom", lambda r: chat_reply("Bonjour"))
        w = self.text_window("Hello")
        app.start_flow(w, TRANSLATE)
        wait_until(lambda: w.text() == "Bonjour", timeout=20, what="the selection replaced")
        [request] = [r for r in self.standin.recorded("custom") if r.method == "POST"]
        self.assertTrue(request.path.endswith("/custom/v1/chat/completions"), request.path)
        self.assertEqual(request.json()["model"], "standin-chat-1")
        self.assertNotIn("authorization", request.headers)  # no key typed: none sent


if __name__ == "__main__":
    unittest.main()
