"""The stand-in itself: model lists and streamed answers, whole and cut.
Needs no app or desktop."""
import http.client
import json
import unittest

from standin import StandIn, chat_reply, stream_reply


def events_of(body):
    return [line[len("data: "):] for line in body.decode().split("\n") if line.startswith("data: ")]


class StandInTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.standin = StandIn()

    @classmethod
    def tearDownClass(cls):
        cls.standin.close()

    def setUp(self):
        self.standin.reset()
        self.conn = http.client.HTTPConnection("127.0.0.1", self.standin.port, timeout=5)

    def tearDown(self):
        self.conn.close()

    def chat(self, provider="custom", stream=False):
        body = {"model": "m", "messages": [{"role": "system", "content": "s"},
                                           {"role": "user", "content": "Translate the following text from English to German:\n\nhi there"}]}
        if stream:
            body["stream"] = True
        root = self.standin.root(provider)[len(self.standin.base):]
        self.conn.request("POST", root + "/chat/completions", json.dumps(body), {"Content-Type": "application/json"})
        return self.conn.getresponse()

    def test_models(self):
        self.conn.request("GET", "/custom/v1/models")
        r = self.conn.getresponse()
        self.assertEqual(r.status, 200)
        self.assertEqual([m["id"] for m in json.loads(r.read())["data"]], ["standin-chat", "standin-small"])
        self.assertEqual([q.route for q in self.standin.recorded()], ["custom/models"])

    def test_stream_in_chunks_and_whole_answer_without_stream(self):
        r = self.chat(stream=True)
        self.assertEqual(r.getheader("Transfer-Encoding"), "chunked")
        self.assertEqual(r.getheader("Content-Type"), "text/event-stream")
        events = events_of(r.read())
        self.assertEqual(events[-1], "[DONE]")
        text = "".join(json.loads(e)["choices"][0]["delta"].get("content", "") for e in events[:-1])
        self.assertEqual(text.strip(), "German: hi there")
        self.assertGreater(len(events), 3)  # word by word

        self.conn.close()
        self.conn = http.client.HTTPConnection("127.0.0.1", self.standin.port, timeout=5)
        r = self.chat(stream=False)
        self.assertEqual(json.loads(r.read())["choices"][0]["message"]["content"].strip(), "German: hi there")

    def test_cut_stream_ends_the_body_early(self):
        self.standin.queue("custom", stream_reply("one two three four", cut_after=2))
        r = self.chat(stream=True)
        with self.assertRaises(http.client.IncompleteRead) as cut:
            r.read()
        events = events_of(cut.exception.partial)
        self.assertNotIn("[DONE]", events)
        self.assertEqual("".join(json.loads(e)["choices"][0]["delta"]["content"] for e in events), "one two ")

    def test_a_programmed_plain_reply_answers_a_stream_request(self):
        # a server that does not stream
        self.standin.queue("custom", chat_reply("whole"))
        r = self.chat(stream=True)
        self.assertEqual(r.getheader("Content-Type"), "application/json")
        self.assertEqual(json.loads(r.read())["choices"][0]["message"]["content"], "whole")


if __name__ == "__main__":
    unittest.main()
