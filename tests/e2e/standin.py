"""A stand-in for the providers and for the app's own translation service, on
127.0.0.1. It records every request and answers as each test programs it.

Routes (one path prefix per provider, so a test can tell them apart):
  POST /<provider>/.../chat/completions    chat completions (see ROOT_PATHS); a
                                           body with "stream": true is answered
                                           as server-sent events, in chunks
  GET  /<provider>/.../models              the provider's model list
  GET  /service/translate/status           the service's model list
  POST /service/translate                  the service's translation
"""
import json
import re
import socket
import threading
import time
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# Each provider's root under the stand-in, ending in the path its real root ends in.
ROOT_PATHS = {
    "builtin": "/builtin/openai/v1",
    "openai": "/openai/v1",
    "openrouter": "/openrouter/api/v1",
    "groq": "/groq/openai/v1",
    "gemini": "/gemini/v1beta/openai",
    # an OpenAI-compatible server the user names (a local model server)
    "custom": "/custom/v1",
}
MODEL_IDS = ["standin-chat", "standin-small"]
SERVICE_PATH = "/service"


@dataclass
class Recorded:
    method: str
    path: str
    headers: dict  # names lower-cased
    body: bytes
    at: float  # time.monotonic()

    def json(self, ordered=False):
        """The body as JSON; ordered=True keeps member order as (name, value) pairs."""
        if ordered:
            return json.loads(self.body, object_pairs_hook=lambda pairs: pairs)
        return json.loads(self.body)

    @property
    def route(self):
        for provider, root in ROOT_PATHS.items():
            if self.path == root + "/chat/completions":
                return provider
            if self.path == root + "/models":
                return provider + "/models"
        if self.path.startswith(SERVICE_PATH + "/"):
            return "service" + self.path[len(SERVICE_PATH):]
        return None


@dataclass
class Reply:
    status: int = 200
    body: object = b""  # bytes, str, or a JSON value
    headers: dict = field(default_factory=dict)
    delay: float = 0.0  # seconds before answering

    def encoded(self):
        if isinstance(self.body, bytes):
            return self.body
        if isinstance(self.body, str):
            return self.body.encode()
        return json.dumps(self.body).encode()


@dataclass
class StreamReply:
    """Server-sent events in chunked transfer encoding, one chunk per piece,
    `delay` seconds apart. cut=True drops the connection after the pieces,
    without the closing chunk: a stream that stops in the middle."""
    pieces: list  # bytes or str, sent as they are
    delay: float = 0.0
    cut: bool = False
    status: int = 200
    headers: dict = field(default_factory=lambda: {"Content-Type": "text/event-stream", "Cache-Control": "no-cache"})


def sse_events(texts, done=True):
    """Chat-completion chunks, one event per text, then "[DONE]" unless done is False."""
    events = []
    for i, text in enumerate(texts):
        chunk = {"id": "chatcmpl-standin", "object": "chat.completion.chunk",
                 "choices": [{"index": 0, "delta": {"content": text}, "finish_reason": None}]}
        if i == 0:
            chunk["choices"][0]["delta"]["role"] = "assistant"
        events.append(f"data: {json.dumps(chunk)}\n\n")
    if done:
        stop = {"id": "chatcmpl-standin", "object": "chat.completion.chunk",
                "choices": [{"index": 0, "delta": {}, "finish_reason": "stop"}]}
        events.append(f"data: {json.dumps(stop)}\n\n")
        events.append("data: [DONE]\n\n")
    return events


def stream_reply(content, delay=0.0, cut_after=None):
    """`content` streamed word by word; cut_after=N stops after N words, cut."""
    words = re.findall(r"\S+\s*|\s+", content) or [content]
    if cut_after is not None:
        return StreamReply(sse_events(words[:cut_after], done=False), delay=delay, cut=True)
    return StreamReply(sse_events(words), delay=delay)


def models_reply(ids=None):
    return Reply(200, {"object": "list", "data": [{"id": i, "object": "model", "owned_by": "standin"}
                                                  for i in (ids or MODEL_IDS)]},
                 {"Content-Type": "application/json"})


def chat_reply(content, status=200, **kw):
    """A chat-completion object whose first choice says `content`."""
    return Reply(status, {"id": "chatcmpl-standin", "object": "chat.completion",
                          "choices": [{"index": 0, "message": {"role": "assistant", "content": content},
                                       "finish_reason": "stop"}]},
                 {"Content-Type": "application/json"}, **kw)


def error_reply(status, message, headers=None, **kw):
    h = {"Content-Type": "application/json"}
    h.update(headers or {})
    return Reply(status, {"error": {"message": message, "type": "standin"}}, h, **kw)


_TRANSLATE = re.compile(r"^Translate the following text from (.*) to (.*):\n\n(.*)$", re.S)
_ENHANCE = re.compile(r"^Target language: (.*)\n\nText to enhance:\n(.*)$", re.S)


def derived_answer(user_message):
    """What the stand-in model answers: the target name and the text, told apart by flow."""
    m = _TRANSLATE.match(user_message)
    if m:
        return f"{m.group(2)}: {m.group(3)}"
    m = _ENHANCE.match(user_message)
    if m:
        return f"Enhanced {m.group(1)}: {m.group(2)}"
    return "unrecognised prompt"


def default_chat(request):
    try:
        messages = request.json()["messages"]
        user = next(m["content"] for m in messages if m["role"] == "user")
    except (ValueError, KeyError, StopIteration, TypeError):
        return error_reply(400, "bad request")
    # Padded with white space, which the app trims.
    answer = "\n " + derived_answer(user) + " \n"
    if request.json().get("stream") is True:
        return stream_reply(answer)
    return chat_reply(answer)


def default_service(request):
    return Reply(503, b"service unavailable")


class StandIn:
    """Start with StandIn(); stop with close(). Programs per route:
    provider ids ("openai", ...) and "service/translate", "service/translate/status"."""

    def __init__(self):
        self.requests = []
        self._lock = threading.Lock()
        self._handlers = {}
        self._queues = {}
        self._closing = threading.Event()
        standin = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _handle(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                rec = Recorded(self.command, self.path, {k.lower(): v for k, v in self.headers.items()}, body,
                               time.monotonic())
                with standin._lock:
                    standin.requests.append(rec)
                reply = standin._reply_for(rec)
                if isinstance(reply, StreamReply):
                    self._stream(reply)
                    return
                if reply.delay and standin._closing.wait(reply.delay):
                    return
                data = reply.encoded()
                try:
                    self.send_response(reply.status)
                    for k, v in reply.headers.items():
                        self.send_header(k, v)
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    self.wfile.write(data)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the app gave up on this request (a cancel)

            def _stream(self, reply):
                try:
                    self.send_response(reply.status)
                    for k, v in reply.headers.items():
                        self.send_header(k, v)
                    self.send_header("Transfer-Encoding", "chunked")
                    self.end_headers()
                    self.wfile.flush()
                    for piece in reply.pieces:
                        if reply.delay and standin._closing.wait(reply.delay):
                            return
                        data = piece.encode() if isinstance(piece, str) else piece
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                        self.wfile.flush()
                    if reply.cut:
                        # No closing chunk: the client sees the body end too early.
                        self.close_connection = True
                        self.connection.shutdown(socket.SHUT_RDWR)
                        return
                    self.wfile.write(b"0\r\n\r\n")
                    self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError, OSError):
                    pass  # the app gave up on this request (a cancel)

            do_GET = do_POST = _handle

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.base = f"http://127.0.0.1:{self.port}"
        self._thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self._thread.start()

    # -- programming --------------------------------------------------------
    def root(self, provider):
        return self.base + ROOT_PATHS[provider]

    @property
    def service_url(self):
        return self.base + SERVICE_PATH

    def config(self, **over):
        """The app's configuration override pointing every address here (the
        custom provider's root is a setting: root("custom"))."""
        doc = {"apiRoots": {p: self.root(p) for p in ROOT_PATHS if p != "custom"}, "apiUrl": self.service_url,
               "domain": "lumotranslate.test"}
        doc.update(over)
        return doc

    def program(self, route, handler):
        """handler(Recorded) -> Reply for every request of route (None: back to the default)."""
        with self._lock:
            if handler is None:
                self._handlers.pop(route, None)
            else:
                self._handlers[route] = handler

    def queue(self, route, *replies):
        """Answers the next requests of route with these replies in turn, then the handler."""
        with self._lock:
            self._queues.setdefault(route, []).extend(replies)

    def reset(self):
        with self._lock:
            self._handlers.clear()
            self._queues.clear()
            self.requests.clear()

    def reset_requests(self):
        with self._lock:
            self.requests.clear()

    def _reply_for(self, rec):
        route = rec.route
        with self._lock:
            q = self._queues.get(route)
            if q:
                return q.pop(0)
            handler = self._handlers.get(route)
        if handler:
            return handler(rec)
        if route in ROOT_PATHS and rec.method == "POST":
            return default_chat(rec)
        if route and route.endswith("/models") and rec.method == "GET":
            return models_reply()
        if route in ("service/translate", "service/translate/status"):
            return default_service(rec)
        return Reply(404, b"not found")

    # -- reading -------------------------------------------------------------
    def recorded(self, route=None):
        with self._lock:
            return [r for r in self.requests if route is None or r.route == route]

    def close(self):
        self._closing.set()
        self.server.shutdown()
        self.server.server_close()


def closed_port_url():
    """An address on 127.0.0.1 where nothing listens (connection refused)."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return f"http://127.0.0.1:{port}"
