"""The built-in provider on a first start (no settings, no keys): the app's own
service first, then the chat-completions root with the built-in key."""
import base64

from harness import TRANSLATE, E2ECase
from qbapp import wait_until
from standin import Reply

BUILTIN_KEY = "gsk_e2e_" + "b" * 40 + "12345678"  # 56 characters, as the real one
assert len(BUILTIN_KEY) == 56


def pairs_to_dict(pairs):
    return {k: v for k, v in pairs}


class Builtin(E2ECase):
    def start(self):
        config = self.standin.config(builtinKey=base64.b64encode(BUILTIN_KEY.encode()).decode())
        return self.start_app(config=config, provider="builtin")

    def test_the_service_answers_first(self):
        standin = self.standin
        standin.program("service/translate/status", lambda r: Reply(200, {
            "fallbackEnabled": True, "models": [{"id": "server-x", "name": "Server X", "provider": "groq"}]}))
        standin.program("service/translate", lambda r: Reply(200, {"translatedText": "Hello", "provider": "groq"},
                                                             {"Content-Type": "application/json"}))
        app = self.start()
        [status] = wait_until(lambda: standin.recorded("service/translate/status"), what="status asked")
        self.assertEqual((status.method, status.headers.get("content-type"), status.body),
                         ("GET", "application/json", b""))
        options = wait_until(lambda: [o for o in app.js(
            "settings", "return [...document.querySelectorAll('select[aria-label=\"Model\"] option')]"
                        ".filter(o => !o.hidden).map(o => o.value)") if o == "server-x"], what="server models offered")
        self.assertEqual(options, ["server-x"])

        w = self.text_window("Hola")
        app.start_flow(w, TRANSLATE)
        wait_until(lambda: w.text() == "Hello", timeout=20, what="service answer pasted")
        app.wait_flow_end()
        [request] = standin.recorded("service/translate")
        self.assertEqual((request.method, request.path, request.headers["content-type"]),
                         ("POST", "/service/translate", "application/json"))
        self.assertNotIn("authorization", request.headers)
        self.assertEqual(request.json(ordered=True), [
            ("text", "Hola"), ("sourceLang", "auto"), ("targetLang", "en"), ("enhance", False),
            ("model", "llama-3.3-70b-versatile")])
        self.assertEqual([r.route for r in standin.recorded()], ["service/translate/status", "service/translate"])
        app.wait_console("[LOG] [Server] Translation successful via groq")

    def test_falls_back_to_the_chat_root_with_the_builtin_key(self):
        standin = self.standin  # the service answers 503 by default
        app = self.start()
        w = self.text_window("Hola")
        app.start_flow(w, TRANSLATE)
        wait_until(lambda: w.text() == "English: Hola", timeout=20, what="fallback answer pasted")
        app.wait_flow_end()

        self.assertEqual([r.route for r in standin.recorded()][-2:], ["service/translate", "builtin"])
        chat = standin.recorded("builtin")[0]
        self.assertEqual(chat.path, "/builtin/openai/v1/chat/completions")
        self.assertEqual(chat.headers["authorization"], "Bearer " + BUILTIN_KEY)
        body = pairs_to_dict(chat.json(ordered=True))
        self.assertEqual(body["model"], "llama-3.3-70b-versatile")
        self.assertEqual(pairs_to_dict(body["messages"][1])["content"],
                         "Translate the following text from the detected language to English:\n\nHola")
        app.wait_console("[LOG] [Server] Not available, falling back to embedded key")
        lines = app.console()
        encoded = base64.b64encode(BUILTIN_KEY.encode()).decode()
        self.assertFalse([l for l in lines if BUILTIN_KEY in l or encoded in l])


if __name__ == "__main__":
    import unittest
    unittest.main()
