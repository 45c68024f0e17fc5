"""Runs Debian's nginx as a plain static file server on loopback, with a
configuration of our own (no system files touched, no root needed)."""

import os
import socket
import subprocess
import time

NGINX = "/usr/sbin/nginx"

CONFIG = """\
daemon off;
master_process off;
worker_processes 1;
error_log {work}/error.log warn;
pid {work}/nginx.pid;
events {{ worker_connections 256; }}
http {{
    access_log off;
    client_body_temp_path {work}/body;
    proxy_temp_path {work}/proxy;
    fastcgi_temp_path {work}/fastcgi;
    uwsgi_temp_path {work}/uwsgi;
    scgi_temp_path {work}/scgi;
    default_type application/octet-stream;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000;
{servers}
}}
"""

SERVER = """\
    server {{
        listen 127.0.0.1:{port};
        root {root};
        {limit}
    }}
"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port, process, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


class Nginx:
    """nginx serving `root` on one loopback port per entry of `rates`
    (bytes per second per request, or None for no limit)."""

    def __init__(self, root, work, rates=(None,)):
        self.root = root
        self.work = work
        self.rates = rates
        self.ports = []
        self.process = None

    def start(self):
        os.makedirs(self.work, exist_ok=True)
        for _attempt in range(5):
            self.ports = [free_port() for _ in self.rates]
            servers = "".join(
                SERVER.format(port=port, root=self.root,
                              limit=f"limit_rate {rate};" if rate else "")
                for port, rate in zip(self.ports, self.rates))
            config = os.path.join(self.work, "nginx.conf")
            with open(config, "w") as out:
                out.write(CONFIG.format(work=self.work, servers=servers))
            self.process = subprocess.Popen(
                [NGINX, "-p", self.work, "-c", config, "-e", os.path.join(self.work, "error.log")],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if all(wait_for_port(port, self.process) for port in self.ports):
                return self
            self.stop()  # a port was taken meanwhile: try others
        raise RuntimeError("nginx did not start; see " + os.path.join(self.work, "error.log"))

    def url(self, index=0):
        return f"http://127.0.0.1:{self.ports[index]}"

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        self.process = None
