"""An HTTP/1.1 file server whose answers can be made to fail, for the
download tests. It serves the files under its root (byte ranges as nginx
does), records every request, and takes its faults over HTTP:

  /_control/reset                         forget the faults and the record
  /_control/fault?path=P&mode=M&value=V&times=N
                                          answer requests for P with fault M
                                          (N times; always when N is absent)
  /_control/log                           the record, one request a line:
                                          "METHOD RAW-PATH VERSION RANGE"
                                          (RANGE is "-" when none was sent)

Faults of GET: ignore-range (200 with the whole file), short (at most V
bytes of the range), empty (206 with no body), wrong-start (a part starting
V bytes after the one asked), drop (V bytes of the body, then the connection
closes), throttle (V bytes per second), status (status V), redirect (302 to
path V). Faults of HEAD: head-status (status V), head-length (Content-Length
V bytes more than the file). "status" and "redirect" apply to HEAD too.
"""

import os
import posixpath
import re
import socket
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BLOCK = 64 * 1024
HEAD_MODES = {"head-status", "head-length", "status", "redirect"}
GET_MODES = {"ignore-range", "short", "empty", "wrong-start", "drop", "throttle", "status", "redirect"}


class FaultServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, root, port=0):
        super().__init__(("127.0.0.1", port), Handler)
        self.root = root
        self.lock = threading.Lock()
        self.faults = {}
        self.log = []

    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}"

    def start(self):
        threading.Thread(target=self.serve_forever, daemon=True).start()
        return self

    def take_fault(self, path, method):
        """The fault for this request, counting it against its times."""
        with self.lock:
            fault = self.faults.get(path)
            if not fault or fault["mode"] not in (HEAD_MODES if method == "HEAD" else GET_MODES):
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

    def control(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        server = self.server
        body = b""
        with server.lock:
            if url.path == "/_control/reset":
                server.faults.clear()
                server.log.clear()
            elif url.path == "/_control/fault":
                times = query.get("times")
                server.faults[normalise(query["path"])] = {
                    "mode": query["mode"], "value": query.get("value", "0"),
                    "times": int(times) if times is not None else None}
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
        if mode in ("status", "head-status"):
            code = int(value)
            self.send_bytes(code, f"{code} fault\n".encode())
            return
        if mode == "redirect":
            self.send_bytes(302, b"moved\n", headers=[("Location", value)])
            return
        file_path = os.path.join(server.root, path.lstrip("/"))
        if not os.path.isfile(file_path):
            self.send_bytes(404, b"not found\n")
            return
        size = os.path.getsize(file_path)
        if method == "HEAD":
            extra = int(value) if mode == "head-length" else 0
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size + extra))
            self.end_headers()
            return
        self.send_file(file_path, size, mode, int(value) if value.lstrip("-").isdigit() else 0)

    def send_file(self, file_path, size, mode, value):
        wanted = self.headers.get("Range")
        match = re.fullmatch(r"bytes=(\d+)-(\d*)", wanted or "")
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
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        if status == 206:
            self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
        self.end_headers()
        to_send = min(length, value) if mode == "drop" else length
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
