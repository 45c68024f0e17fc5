"""Runs a command while nginx serves the demo package tree on the loopback
ports that the installer's built-in server and network-test sites name
(scripts/lib/build.sh builds it so). The slow edition's files come at
300 KB/s, so that a person can cancel their download; --rate limits every
request. The command finds the access log ('"<request line>" <Range>
<status>' per request) in ALDENFOR_E2E_ACCESS_LOG, as a Windows path.

usage: demo_server.py --root FOLDER --ports PORT[,PORT...] [--rate RATE] COMMAND [ARGUMENTS...]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "servers"))
from nginx import Nginx  # noqa: E402

SLOW_PATHS = {"/2014BRELT_install/SLOW/": "300k"}


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--ports", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--rate")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    arguments = parser.parse_args()
    work = tempfile.mkdtemp(prefix="aldenfor-demo-server-")
    access_log = os.path.join(work, "access.log")
    ports = [int(port) for port in arguments.ports.split(",")]
    nginx = Nginx(arguments.root, os.path.join(work, "nginx"), rates=[arguments.rate] * len(ports), ports=ports,
                  slow_paths=SLOW_PATHS, access_log=access_log).start()
    try:
        environment = {name: value for name, value in os.environ.items()
                       if name.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
        environment["ALDENFOR_E2E_ACCESS_LOG"] = "Z:" + access_log.replace("/", "\\")
        return subprocess.call(arguments.command, env=environment)
    finally:
        nginx.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
