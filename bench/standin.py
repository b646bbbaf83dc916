#!/usr/bin/env python3
"""A stand-in provider on 127.0.0.1 for the benchmarks and the soak run.

Speaks the chat-completions API (POST .../chat/completions), the app's own
service (GET /translate/status, POST /translate) and POST /echo for the HTTP
loop. Every request is appended to --record as one JSON line with its own
handling time: from the first byte of the request line to the flushed
response, in CLOCK_MONOTONIC ms.

Usage: standin.py --record FILE [--answer-words N --word-gap-ms MS]
  (prints "port N" when listening). With --answer-words every streamed answer
  is N words of 16 bytes each (500: 8 KB in 500 pieces), one every MS ms.
"""
import argparse
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

_lock = threading.Lock()
_counter = 0


def now_ms():
    return time.monotonic() * 1000.0


def answer_for(text):
    global _counter
    with _lock:
        _counter += 1
        return f"Hallo Welt {_counter}"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    record_file = None
    answer_words = 0     # 0: the short answer, a word every 100 ms
    word_gap = 0.1

    # The clock starts once the request line has been read: the time the
    # client spends connecting and sending it is the client's, not ours.
    def parse_request(self):
        self.started = now_ms()
        return super().parse_request()

    def log_message(self, *args):
        pass

    def _body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def _reply(self, status, payload, path, body):
        data = json.dumps(payload).encode()
        # Status line, headers and body leave in one write: split small writes
        # meet the client's delayed ACK and stall for 40 ms, which no real
        # server's answer would show.
        head = (f"HTTP/1.1 {status} {self.responses.get(status, ('',))[0]}\r\n"
                f"Content-Type: application/json\r\nContent-Length: {len(data)}\r\n\r\n").encode()
        self.wfile.write(head + data)
        self.wfile.flush()
        done = now_ms()
        line = json.dumps({"method": self.command, "path": path, "start": self.started, "end": done,
                           "handling": done - self.started, "expect": self.headers.get("Expect"),
                           "body": body.decode("utf-8", "replace")[:2000]})
        with _lock, open(self.record_file, "a") as f:
            f.write(line + "\n")

    def _stream(self, content, path, body):
        """The answer as server-sent events, a word every 100 ms, in chunked
        encoding; the record holds when its first byte left (wall clock, to
        compare with the page's clock)."""
        self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                         b"Transfer-Encoding: chunked\r\n\r\n")
        words = [w + " " for w in content.split(" ")]
        words[-1] = words[-1].rstrip()
        first_byte_wall = None
        for i, word in enumerate(words + [None]):
            if word is None:
                event = "data: [DONE]\n\n"
            else:
                event = "data: " + json.dumps({"choices": [{"index": 0, "delta": {"content": word}}]}) + "\n\n"
            data = event.encode()
            self.wfile.write(f"{len(data):x}\r\n".encode() + data + b"\r\n")
            self.wfile.flush()
            if first_byte_wall is None:
                first_byte_wall = time.time() * 1000.0
            time.sleep(self.word_gap)
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()
        done = now_ms()
        line = json.dumps({"method": self.command, "path": path, "start": self.started, "end": done,
                           "handling": done - self.started, "stream": True, "first_byte_wall": first_byte_wall,
                           "body": body.decode("utf-8", "replace")[:2000]})
        with _lock, open(self.record_file, "a") as f:
            f.write(line + "\n")

    def do_GET(self):
        if self.path.endswith("/translate/status"):
            return self._reply(200, {"fallbackEnabled": True, "models": [
                {"id": "standin-model", "name": "Stand-in", "provider": "standin"}]}, self.path, b"")
        self._reply(404, {"error": "not found"}, self.path, b"")

    def do_POST(self):
        body = self._body()
        try:
            request = json.loads(body or b"{}")
        except ValueError:
            request = {}
        if self.path.endswith("/translate"):
            return self._reply(200, {"translatedText": answer_for(request.get("text", "")), "provider": "standin"},
                               self.path, body)
        if self.path.endswith("/chat/completions") and request.get("stream") is True:
            if self.answer_words:
                long = " ".join(f"w{i % 1000:03d}-{'x' * 10}" for i in range(self.answer_words))
                return self._stream(long, self.path, body)
            return self._stream(answer_for(""), self.path, body)
        if self.path.endswith("/chat/completions"):
            return self._reply(200, {"id": "cmpl-1", "object": "chat.completion", "model": request.get("model", ""),
                                     "choices": [{"index": 0, "finish_reason": "stop", "message": {
                                         "role": "assistant", "content": answer_for("")}}]}, self.path, body)
        if self.path.endswith("/echo"):
            return self._reply(200, {"ok": True, "n": len(body)}, self.path, body)
        self._reply(404, {"error": "not found"}, self.path, body)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--record", required=True)
    ap.add_argument("--answer-words", type=int, default=0)
    ap.add_argument("--word-gap-ms", type=float, default=100)
    args = ap.parse_args()
    Handler.record_file = args.record
    Handler.answer_words = args.answer_words
    Handler.word_gap = args.word_gap_ms / 1000
    open(args.record, "w").close()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(f"port {server.server_address[1]}", flush=True)
    try:
        server.serve_forever(poll_interval=0.5)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
