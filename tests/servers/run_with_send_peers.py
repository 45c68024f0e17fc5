"""Runs a test command with the peers that crash reports are sent to, on
loopback ports, recording into one scratch folder. Runs under Debian's own
python3 (/usr/bin/python3), which has aiosmtpd and pyftpdlib. The command
finds them in its environment (paths in Windows form, for programs under
Wine):

  ALDENFOR_SEND_RECORD        Z:\\...: what the peers recorded, and the
                              control files that script their faults
  ALDENFOR_SEND_SMTP          port of the SMTP server (aiosmtpd)
  ALDENFOR_SEND_SMTP_SCRIPTED port of the scripted, misbehaving SMTP server
  ALDENFOR_SEND_DNS           UDP port of the DNS stub
  ALDENFOR_SEND_HTTP          port of the HTTP upload recorder
  ALDENFOR_SEND_HTTP2         port of a second HTTP recorder (another site)
  ALDENFOR_SEND_HTTPS         port of the HTTPS upload recorder (a certificate
                              for 127.0.0.1 that the test program makes its
                              Wine prefix trust, see certificates.py)
  ALDENFOR_SEND_HTTPS_UNTRUSTED   port of an HTTPS recorder whose certificate
                              nobody trusts
  ALDENFOR_SEND_HTTPS_WRONG_NAME  port of an HTTPS recorder with a trusted
                              certificate for another name
  ALDENFOR_SEND_PROXY         port of the proxy that demands credentials
  ALDENFOR_SEND_PROXY2        port of a second one, on 127.0.0.2
  ALDENFOR_SEND_FTP           port of the FTP server (pyftpdlib)
  ALDENFOR_SEND_MANTIS        port of the Mantis stand-in (see tracker_standins.py)
  ALDENFOR_SEND_BUGZILLA      port of the Bugzilla stand-in
  ALDENFOR_SEND_FOGBUGZ       port of the FogBugz stand-in
  ALDENFOR_SEND_CLOSED        a loopback port nobody listens on

usage: run_with_send_peers.py COMMAND [ARGUMENTS...]
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mail_peers import DnsStub, ScriptedSmtpPeer, SmtpPeer, free_port  # noqa: E402
from tracker_standins import start_all as start_trackers  # noqa: E402
from certificates import make_certificates  # noqa: E402
from web_peers import AuthProxy, FtpPeer, UploadRecorder  # noqa: E402


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def main(command):
    record = tempfile.mkdtemp(prefix="aldenfor-send-")
    peers = []
    try:
        smtp = SmtpPeer(record).start()
        peers.append(smtp)
        scripted = ScriptedSmtpPeer(record).start()
        peers.append(scripted)
        dns = DnsStub(record).start()
        peers.append(dns)
        http = UploadRecorder(record, "http").start()
        peers.append(http)
        http2 = UploadRecorder(record, "http2").start()
        peers.append(http2)
        certificates = make_certificates(record)
        https = UploadRecorder(record, "https", certificates["https"]).start()
        peers.append(https)
        untrusted = UploadRecorder(record, "https-untrusted", certificates["https-untrusted"]).start()
        peers.append(untrusted)
        wrong_name = UploadRecorder(record, "https-wrong-name", certificates["https-wrong-name"]).start()
        peers.append(wrong_name)
        proxy = AuthProxy(record).start()
        peers.append(proxy)
        proxy2 = AuthProxy(record, "127.0.0.2").start()
        peers.append(proxy2)
        ftp = FtpPeer(record).start()
        peers.append(ftp)
        trackers = start_trackers(record)
        peers.extend(trackers.values())
        environment = {name: value for name, value in os.environ.items()
                       if name.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
        environment.update(
            ALDENFOR_SEND_RECORD=windows_path(record),
            ALDENFOR_SEND_SMTP=str(smtp.port),
            ALDENFOR_SEND_SMTP_SCRIPTED=str(scripted.port),
            ALDENFOR_SEND_DNS=str(dns.port),
            ALDENFOR_SEND_HTTP=str(http.port),
            ALDENFOR_SEND_HTTP2=str(http2.port),
            ALDENFOR_SEND_HTTPS=str(https.port),
            ALDENFOR_SEND_HTTPS_UNTRUSTED=str(untrusted.port),
            ALDENFOR_SEND_HTTPS_WRONG_NAME=str(wrong_name.port),
            ALDENFOR_SEND_PROXY=str(proxy.port),
            ALDENFOR_SEND_PROXY2=str(proxy2.port),
            ALDENFOR_SEND_FTP=str(ftp.port),
            ALDENFOR_SEND_MANTIS=str(trackers["mantis"].port),
            ALDENFOR_SEND_BUGZILLA=str(trackers["bugzilla"].port),
            ALDENFOR_SEND_FOGBUGZ=str(trackers["fogbugz"].port),
            ALDENFOR_SEND_CLOSED=str(free_port()))
        return subprocess.call(command, env=environment)
    finally:
        for peer in reversed(peers):
            peer.stop()
        shutil.rmtree(record, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
