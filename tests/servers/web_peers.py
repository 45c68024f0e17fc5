"""The web peers of the report-sending tests, on loopback (UploadRecorder on
the port given, else on a free one):

- UploadRecorder: an HTTP/1.1 server (HTTPS too, with a certificate made
  by certificates.make_certificates) that keeps each request as
  <record>/<name>/<n>.json (method, path, headers) and <n>.body (the body
  bytes), and answers by the path it is asked for:
      /status/<code>[/...]      that status with a short page
      /redirect/<n>/<rest>      302 to /redirect/<n-1>/<rest>, then to /<rest>
      /redirect-loop            302 to itself, for ever
      /redirect-to/<port>/<rest> 302 to http://127.0.0.1:<port>/<rest>
      /refresh/<rest>           200 with "Refresh: 0; url=/<rest>"
      /auth/<user>/<password>/... 401 unless Basic credentials match
      /ping-pong/<port>         302 to http://127.0.0.1:<port>/ping-pong/<its own port>
      /stall                    reads the request and never answers
      /endless                  200 whose body never ends, sent as fast as it goes
      /trickle                  200 whose body never ends, a byte every 50 ms
      /echo-headers             200 whose body is the request's headers
      anything else             200 "stored"
- AuthProxy: on a loopback address of its own (WinINet keeps a proxy's
  credentials for the process, by host), a forwarding HTTP proxy that answers 407 unless the request
  carries Basic credentials PROXY_USER:PROXY_PASSWORD; it logs each request
  line and the credentials it saw to <record>/proxy.log.
- FtpPeer: pyftpdlib with user FTP_USER (password FTP_PASSWORD) whose home
  is <record>/ftp.
"""

import base64
import http.client
import json
import logging
import os
import ssl
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer

logging.getLogger("pyftpdlib").setLevel(logging.WARNING)

PROXY_USER = "proxyuser"
PROXY_PASSWORD = "proxy secret"
FTP_USER = "uploader"
FTP_PASSWORD = "ftp-Secret"


class LoopbackHTTPServer(ThreadingHTTPServer):
    """A threaded HTTP server on a loopback address, served from a thread."""

    daemon_threads = True

    def __init__(self, handler, host="127.0.0.1", port=0):
        super().__init__((host, port), handler)

    @property
    def port(self):
        return self.server_address[1]

    def start(self):
        threading.Thread(target=self.serve_forever, daemon=True).start()
        return self

    def stop(self):
        self.shutdown()
        self.server_close()


class Recorder(LoopbackHTTPServer):
    def __init__(self, folder, port=0):
        super().__init__(RecorderHandler, port=port)
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()
        os.makedirs(folder, exist_ok=True)

    def keep(self, handler, body):
        with self.lock:
            self.count += 1
            base = os.path.join(self.folder, str(self.count))
        with open(base + ".body", "wb") as out:
            out.write(body)
        with open(base + ".json", "w", encoding="utf-8") as out:
            json.dump({"method": handler.command, "path": handler.path,
                       "headers": [[name, value] for name, value in handler.headers.items()]}, out)


class RecorderHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.handle_request()

    def do_POST(self):
        self.handle_request()

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        return self.rfile.read(length) if length else b""

    def answer(self, status, body=b"", headers=()):
        if status in (204, 304):
            body = b""
        self.send_response(status)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def endless_body(self, trickle):
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Connection", "close")
        self.end_headers()
        piece = b"x" if trickle else b"<p>more</p>" * 1000
        try:
            while True:
                self.wfile.write(piece)
                self.wfile.flush()
                if trickle:
                    time.sleep(0.05)
        except OSError:
            pass  # the client gave up

    def handle_request(self):
        body = self.read_body()
        self.server.keep(self, body)
        url = urllib.parse.urlsplit(self.path)
        query = "?" + url.query if url.query else ""
        parts = [part for part in url.path.split("/") if part]
        head = parts[0] if parts else ""
        if head == "stall":
            time.sleep(120)
            return
        if head in ("endless", "trickle"):
            self.endless_body(head == "trickle")
            return
        if head == "status" and len(parts) > 1:
            code = int(parts[1])
            self.answer(code, f"<html>status {code}</html>".encode())
        elif head == "redirect" and len(parts) > 1:
            hops = int(parts[1])
            rest = "/".join(parts[2:])
            target = (f"/redirect/{hops - 1}/{rest}" if hops > 1 else f"/{rest}") + query
            self.answer(302, b"moved", [("Location", target)])
        elif head == "redirect-loop":
            self.answer(302, b"again", [("Location", "/redirect-loop")])
        elif head == "redirect-to" and len(parts) > 1:
            rest = "/".join(parts[2:])
            self.answer(302, b"elsewhere", [("Location", f"http://127.0.0.1:{parts[1]}/{rest}")])
        elif head == "ping-pong" and len(parts) > 1:
            target = f"http://127.0.0.1:{parts[1]}/ping-pong/{self.server.port}"
            self.answer(302, b"and back", [("Location", target)])
        elif head == "refresh":
            rest = "/".join(parts[1:])
            self.answer(200, b"<html>wait</html>", [("Refresh", f"0; url=/{rest}")])
        elif head == "auth" and len(parts) > 2:
            wanted = "Basic " + base64.b64encode(f"{parts[1]}:{parts[2]}".encode()).decode()
            if self.headers.get("Authorization") != wanted:
                self.answer(401, b"<html>who are you</html>", [("WWW-Authenticate", 'Basic realm="reports"')])
            else:
                self.answer(200, b"<html>stored</html>")
        elif head == "echo-headers":
            self.answer(200, str(self.headers).encode())
        else:
            self.answer(200, b"<html>stored</html>")


class UploadRecorder:
    def __init__(self, record, name, certificate=None, port=0):
        self.server = Recorder(os.path.join(record, name), port)
        if certificate:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*certificate)
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.port

    def start(self):
        self.server.start()
        return self

    def stop(self):
        self.server.stop()


class ProxyHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.forward()

    def do_POST(self):
        self.forward()

    def forward(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length) if length else b""
        credentials = self.headers.get("Proxy-Authorization", "")
        with open(os.path.join(self.server.record, "proxy.log"), "a", encoding="utf-8") as log:
            log.write(f"{self.command} {self.path} {credentials}\n")
        wanted = "Basic " + base64.b64encode(f"{PROXY_USER}:{PROXY_PASSWORD}".encode()).decode()
        if credentials != wanted:
            page = b"<html>proxy authentication required</html>"
            self.send_response(407, "Proxy Authentication Required")
            self.send_header("Proxy-Authenticate", 'Basic realm="proxy"')
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)
            return
        # Every site the tests name is on this machine: the proxy resolves
        # none (WinINet goes direct to loopback addresses, so the tests ask
        # the proxy for made-up names).
        url = urllib.parse.urlsplit(self.path)
        upstream = http.client.HTTPConnection("127.0.0.1", url.port or 80, timeout=30)
        headers = {name: value for name, value in self.headers.items()
                   if name.lower() not in ("proxy-authorization", "proxy-connection", "connection")}
        upstream.request(self.command, url.path + ("?" + url.query if url.query else ""), body, headers)
        answer = upstream.getresponse()
        content = answer.read()
        self.send_response(answer.status, answer.reason)
        for name, value in answer.getheaders():
            if name.lower() not in ("transfer-encoding", "connection", "content-length"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        self.wfile.write(content)
        upstream.close()


class AuthProxy(LoopbackHTTPServer):
    def __init__(self, record, host="127.0.0.1"):
        super().__init__(ProxyHandler, host)
        self.record = record


class FtpPeer:
    def __init__(self, record):
        home = os.path.join(record, "ftp")
        os.makedirs(home, exist_ok=True)
        authorizer = DummyAuthorizer()
        authorizer.add_user(FTP_USER, FTP_PASSWORD, home, perm="elradfmw")

        class Handler(FTPHandler):
            pass

        Handler.authorizer = authorizer
        Handler.banner = "report peer ready"
        Handler.permit_foreign_addresses = True
        self.server = ThreadedFTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.address[1]

    def start(self):
        threading.Thread(target=self.server.serve_forever, kwargs={"handle_exit": False}, daemon=True).start()
        return self

    def stop(self):
        self.server.close_all()
