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
    log_format ranges '"$request" $http_range $status';
    access_log {access_log};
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
        listen 127.0.0.1:{port}{ssl};
        root {root};
        {limit}
{tls}{locations}
    }}
"""

TLS = """\
        ssl_certificate {certificate};
        ssl_certificate_key {key};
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
    (bytes per second per request, or None for no limit): free ports, or
    the given `ports`. `slow_paths` maps URL path prefixes to a rate of their
    own; with `access_log` every request is logged there as
    '"<request line>" <Range header> <status>'. With `certificate` (the
    files of a certificate and its key) every port speaks HTTPS."""

    def __init__(self, root, work, rates=(None,), ports=None, slow_paths=None, access_log=None, certificate=None):
        self.root = root
        self.work = work
        self.certificate = certificate
        self.rates = rates
        self.fixed_ports = ports
        self.slow_paths = slow_paths or {}
        self.access_log = access_log
        self.ports = []
        self.process = None

    def start(self):
        os.makedirs(self.work, exist_ok=True)
        locations = "".join(f"        location {path} {{ limit_rate {rate}; }}\n"
                            for path, rate in self.slow_paths.items())
        for _attempt in range(1 if self.fixed_ports else 5):
            self.ports = list(self.fixed_ports or [free_port() for _ in self.rates])
            tls = TLS.format(certificate=self.certificate[0], key=self.certificate[1]) if self.certificate else ""
            servers = "".join(
                SERVER.format(port=port, root=self.root, ssl=" ssl" if self.certificate else "", tls=tls,
                              limit=f"limit_rate {rate};" if rate else "", locations=locations)
                for port, rate in zip(self.ports, self.rates))
            config = os.path.join(self.work, "nginx.conf")
            access_log = f"{self.access_log} ranges" if self.access_log else "off"
            with open(config, "w") as out:
                out.write(CONFIG.format(work=self.work, servers=servers, access_log=access_log))
            self.process = subprocess.Popen(
                [NGINX, "-p", self.work, "-c", config, "-e", os.path.join(self.work, "error.log")],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if all(wait_for_port(port, self.process) for port in self.ports):
                return self
            self.stop()  # a port was taken meanwhile: try others
        raise RuntimeError("nginx did not start; see " + os.path.join(self.work, "error.log"))

    def url(self, index=0):
        return f"{'https' if self.certificate else 'http'}://127.0.0.1:{self.ports[index]}"

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        self.process = None
