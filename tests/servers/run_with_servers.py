"""Runs a test command with its servers: nginx and the fault server on free
loopback ports, serving one scratch package tree, and nginx over HTTPS with
a certificate for 127.0.0.1 that the command may trust and with one for
another name that it does not. The command finds them in its environment
(paths in Windows form, for programs under Wine):

  ALDENFOR_TEST_NGINX     http://127.0.0.1:<port> (nginx)
  ALDENFOR_TEST_NGINX_HTTPS            https://127.0.0.1:<port>
  ALDENFOR_TEST_NGINX_HTTPS_UNTRUSTED  https://127.0.0.1:<port> (a
                          self-signed certificate for another name)
  ALDENFOR_TEST_TRUSTED_ROOTS  Z:\\...\\trusted-roots: the DER copies of the
                          certificates to trust (certificates.py)
  ALDENFOR_TEST_FAULTS    http://127.0.0.1:<port> (fault_server.py)
  ALDENFOR_TEST_CLOSED    http://127.0.0.1:<port> (nothing listens there)
  ALDENFOR_TEST_PACKAGES  Z:\\...\\packages: the tree both servers serve
  ALDENFOR_TEST_SCRATCH   Z:\\...\\work: room for the downloads

usage: run_with_servers.py COMMAND [ARGUMENTS...]
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fault_server import FaultServer  # noqa: E402
from nginx import Nginx, free_port  # noqa: E402
from certificates import make_certificates  # noqa: E402


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def main(command):
    scratch = tempfile.mkdtemp(prefix="aldenfor-test-")
    packages = os.path.join(scratch, "packages")
    work = os.path.join(scratch, "work")
    os.makedirs(packages)
    os.makedirs(work)
    certificates = make_certificates(scratch)
    nginx = Nginx(packages, os.path.join(scratch, "nginx")).start()
    https = Nginx(packages, os.path.join(scratch, "nginx-https"), certificate=certificates["https"]).start()
    untrusted = Nginx(packages, os.path.join(scratch, "nginx-untrusted"),
                      certificate=certificates["https-untrusted"]).start()
    faults = FaultServer(packages).start()
    try:
        environment = {name: value for name, value in os.environ.items()
                       if name.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
        environment.update(
            ALDENFOR_TEST_NGINX=nginx.url(),
            ALDENFOR_TEST_NGINX_HTTPS=https.url(),
            ALDENFOR_TEST_NGINX_HTTPS_UNTRUSTED=untrusted.url(),
            ALDENFOR_TEST_TRUSTED_ROOTS=windows_path(os.path.join(scratch, "trusted-roots")),
            ALDENFOR_TEST_FAULTS=faults.url(),
            ALDENFOR_TEST_CLOSED=f"http://127.0.0.1:{free_port()}",
            ALDENFOR_TEST_PACKAGES=windows_path(packages),
            ALDENFOR_TEST_SCRATCH=windows_path(work))
        return subprocess.call(command, env=environment)
    finally:
        faults.shutdown()
        nginx.stop()
        https.stop()
        untrusted.stop()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
