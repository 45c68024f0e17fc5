"""An HTTP/1.1 file server whose answers can be made to fail, for the
download tests. It serves the files under its root (byte ranges as nginx
does), records every request, and takes its faults over HTTP:

  /_control/reset                         forget the faults and the record
  /_control/fault?path=P&mode=M&value=V&times=N&after=K&method=X
                                          answer requests for P (every path
                                          when P is "*") with fault M, once
                                          K of them have been answered
                                          soundly (0 when absent), N times
                                          (always when N is absent); only
                                          requests of method X when given
  /_control/log                           the record, one request a line:
                                          "METHOD RAW-PATH VERSION RANGE"
                                          (RANGE is "-" when none was sent)
  /_control/server?validators=V&if_range=I
                                          how every file is served until the
                                          next reset: with no validators at
                                          all (V "off"), or with If-Range
                                          ignored (I "ignore")

Files are served with an ETag and a Last-Modified date, and a GET whose
If-Range names neither (as they are now) gets the whole file with 200.

Faults of GET: ignore-range (200 with the whole file), short (at most V
bytes of the range), empty (206 with no body), wrong-start (a part starting
V bytes after the one asked), drop (V bytes of the body, then the connection
closes), reset (V bytes of the body, then the connection is reset),
stall-body (V bytes of the body, then silence for ever), throttle (V bytes
per second), gzip (the part gzip-compressed, with Content-Encoding: gzip),
swap (the file's bytes are replaced by others of the same size, which get a
new ETag, before the request is answered; V is the new bytes' seed), busy
(503 with Retry-After: V), status (status V), redirect (302 to path V).
Faults of HEAD: head-status (status V), head-length (Content-Length V bytes
more than the file, V may be negative), head-size (Content-Length V).
Faults of both: portal (200 text/html: a captive portal's login page),
stall (silence for ever before the answer's head), status, redirect.
"""

import email.utils
import gzip
import os
import posixpath
import random
import re
import socket
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BLOCK = 64 * 1024
BOTH_MODES = {"status", "redirect", "portal", "stall"}
HEAD_MODES = {"head-status", "head-length", "head-size"} | BOTH_MODES
GET_MODES = {"ignore-range", "short", "empty", "wrong-start", "drop", "reset", "stall-body", "throttle", "gzip",
             "swap", "busy"} | BOTH_MODES
PORTAL_PAGE = (b"<html><head><title>Welcome</title></head><body><p>Please log in to use the network.</p>"
               b"<form action=\"/login\" method=\"post\"><input name=\"user\"><input type=\"submit\"></form>"
               b"</body></html>\n")
# Long enough to outlast any client's patience, short enough to end.
FOREVER_SECONDS = 600


class FaultServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, root, port=0):
        super().__init__(("127.0.0.1", port), Handler)
        self.root = root
        self.lock = threading.Lock()
        self.faults = {}
        self.log = []
        self.validators = True
        self.honour_if_range = True

    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}"

    def handle_error(self, request, client_address):
        # A client that gives up on a stalled or reset answer is expected.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)

    def start(self):
        threading.Thread(target=self.serve_forever, daemon=True).start()
        return self

    def take_fault(self, path, method):
        """The fault for this request, counting it against its times."""
        with self.lock:
            fault = self.faults.get(path) or self.faults.get("*")
            if not fault or fault["mode"] not in (HEAD_MODES if method == "HEAD" else GET_MODES):
                return None
            if fault["method"] not in (None, method):
                return None
            if fault["after"] > 0:
                fault["after"] -= 1
                return None
            if fault["times"] is not None:
                if fault["times"] <= 0:
                    return None
                fault["times"] -= 1
            return fault


def normalise(path):
    """The file path of a request path: query dropped, slashes merged."""
    path = urllib.parse.unquote(path.split("?", 1)[0])
    return posixpath.normpath("/" + path.lstrip("/"))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def raw_path(self):
        # http.server merges a leading "//" in self.path; the record keeps
        # the path as the client sent it.
        return self.requestline.split(" ")[1]

    def do_HEAD(self):
        self.answer("HEAD")

    def do_GET(self):
        if self.path.startswith("/_control/"):
            self.control()
            return
        try:
            self.answer("GET")
        except (BrokenPipeError, ConnectionResetError):
            # The client stopped reading (a paused or killed download).
            self.close_connection = True

    def do_POST(self):
        # The body is read before the answer, so a client that is still
        # writing it never meets a closed connection.
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.answer("POST")

    def control(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        server = self.server
        body = b""
        with server.lock:
            if url.path == "/_control/reset":
                server.faults.clear()
                server.log.clear()
                server.validators = True
                server.honour_if_range = True
            elif url.path == "/_control/server":
                server.validators = query.get("validators", "on") != "off"
                server.honour_if_range = query.get("if_range", "honour") != "ignore"
            elif url.path == "/_control/fault":
                times = query.get("times")
                path = query["path"]
                server.faults["*" if path == "*" else normalise(path)] = {
                    "mode": query["mode"], "value": query.get("value", "0"),
                    "times": int(times) if times is not None else None,
                    "after": int(query.get("after", "0")), "method": query.get("method")}
            elif url.path == "/_control/log":
                body = "".join(line + "\n" for line in server.log).encode()
            else:
                self.send_error(404)
                return
        self.send_bytes(200, body, "text/plain")

    def send_bytes(self, status, body, content_type="text/plain", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def answer(self, method):
        server = self.server
        with server.lock:
            server.log.append(f"{method} {self.raw_path()} {self.request_version} "
                              f"{self.headers.get('Range', '-')}")
        path = normalise(self.path)
        fault = server.take_fault(path, method) or {"mode": None, "value": "0"}
        mode, value = fault["mode"], fault["value"]
        if mode == "stall":
            self.stall()
            return
        if mode in ("status", "head-status"):
            code = int(value)
            self.send_bytes(code, f"{code} fault\n".encode())
            return
        if mode == "busy":
            self.send_bytes(503, b"busy\n", headers=[("Retry-After", value)])
            return
        if mode == "redirect":
            self.send_bytes(302, b"moved\n", headers=[("Location", value)])
            return
        if mode == "portal":
            self.send_bytes(200, PORTAL_PAGE, "text/html")
            return
        file_path = os.path.join(server.root, path.lstrip("/"))
        if not os.path.isfile(file_path):
            self.send_bytes(404, b"not found\n")
            return
        if mode == "swap":
            swap_file(file_path, int(value))
        size = os.path.getsize(file_path)
        if method == "HEAD":
            length = size + int(value) if mode == "head-length" else int(value) if mode == "head-size" else size
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(length))
            self.send_validators(file_path)
            self.end_headers()
            return
        self.send_file(file_path, size, mode, int(value) if value.lstrip("-").isdigit() else 0)

    def stall(self):
        """Says nothing until the client gives up or the time is over."""
        self.close_connection = True
        self.connection.settimeout(FOREVER_SECONDS)
        try:
            self.connection.recv(1)
        except OSError:
            pass

    def send_validators(self, file_path):
        if not self.server.validators:
            return
        etag, modified = validators(file_path)
        self.send_header("ETag", etag)
        self.send_header("Last-Modified", modified)

    def send_file(self, file_path, size, mode, value):
        wanted = self.headers.get("Range")
        match = re.fullmatch(r"bytes=(\d+)-(\d*)", wanted or "")
        if_range = self.headers.get("If-Range")
        if (match and if_range is not None and self.server.honour_if_range
                and if_range not in validators(file_path)):
            match = None
        if mode == "ignore-range" or not match:
            first, last, status = 0, size - 1, 200
        else:
            first = int(match.group(1))
            last = min(int(match.group(2)), size - 1) if match.group(2) else size - 1
            status = 206
            if first >= size:
                self.send_bytes(416, b"", headers=[("Content-Range", f"bytes */{size}")])
                return
            if mode == "short":
                last = min(last, first + value - 1)
            elif mode == "wrong-start":
                first = min(first + value, last)
        length = 0 if mode == "empty" else last - first + 1
        if mode == "gzip":
            with open(file_path, "rb") as source:
                source.seek(first)
                coded = gzip.compress(source.read(length))
            self.send_bytes(status, coded, "application/octet-stream",
                            [("Content-Encoding", "gzip"), ("Content-Range", f"bytes {first}-{last}/{size}")])
            return
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        self.send_validators(file_path)
        if status == 206:
            self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
        self.end_headers()
        to_send = min(length, value) if mode in ("drop", "reset", "stall-body") else length
        started = time.monotonic()
        sent = 0
        with open(file_path, "rb") as source:
            source.seek(first)
            while sent < to_send:
                block = source.read(min(BLOCK, to_send - sent))
                if not block:
                    break
                self.wfile.write(block)
                sent += len(block)
                if mode == "throttle" and value > 0:
                    # Keep to `value` bytes per second since the body began.
                    delay = sent / value - (time.monotonic() - started)
                    if delay > 0:
                        time.sleep(delay)
        if mode == "drop":
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        elif mode == "reset":
            self.wfile.flush()
            self.close_connection = True
            # A zero linger time makes the close send RST instead of FIN.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        elif mode == "stall-body":
            self.wfile.flush()
            self.stall()


def validators(file_path):
    """The ETag and the Last-Modified date of a file as it is now."""
    status = os.stat(file_path)
    etag = f'"{status.st_mtime_ns:x}-{status.st_size:x}"'
    return etag, email.utils.formatdate(status.st_mtime, usegmt=True)


def swap_file(file_path, seed):
    """Other bytes of the same size, and a modification time of their own."""
    size = os.path.getsize(file_path)
    with open(file_path, "wb") as out:
        out.write(random.Random(seed).randbytes(size))
    status = os.stat(file_path)
    os.utime(file_path, ns=(status.st_atime_ns, status.st_mtime_ns + 1_000_000_000))
