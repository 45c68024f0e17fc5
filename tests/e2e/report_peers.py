"""The peers that the installer's crash reports go to, for the crash demo:
the SMTP recorder and the HTTP upload recorder of tests/servers, on the
ports the installer was built with (scripts/lib/build.sh). Runs under
Debian's own python3 (/usr/bin/python3), which has aiosmtpd.

  report_peers.py serve --record FOLDER --smtp-port PORT --upload-port PORT COMMAND [ARGUMENTS...]
      runs COMMAND while the peers record into FOLDER (smtp/, upload/)
  report_peers.py show FOLDER
      prints what arrived in FOLDER: each mail and upload, its attachments,
      (with the members of its archives), and the first lines of the report
"""

import argparse
import email
import email.policy
import glob
import io
import json
import os
import re
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "servers"))
from mail_peers import SmtpPeer  # noqa: E402
from web_peers import UploadRecorder  # noqa: E402

REPORT_LINES = 24
CALL_STACK_ROWS = 9


def serve(arguments):
    os.makedirs(arguments.record, exist_ok=True)
    smtp = SmtpPeer(arguments.record, port=arguments.smtp_port).start()
    try:
        upload = UploadRecorder(arguments.record, "upload", port=arguments.upload_port).start()
        try:
            return subprocess.call(arguments.command)
        finally:
            upload.stop()
    finally:
        smtp.stop()


def numbered(folder, suffix):
    """The recorded files of a peer in the order they came."""
    paths = glob.glob(os.path.join(folder, "*" + suffix))
    return sorted(paths, key=lambda path: int(os.path.basename(path).split(".")[0]))


def report_text(attachments):
    """The report's head (up to its exception section) and the top of its
    call stack, from the log (.rvl) or text among the attachments and the
    members of their archives."""
    for name, content in attachments:
        if name.lower().endswith((".rvl", ".txt", ".log")):
            lines = content.decode("cp936", errors="replace").splitlines()
            head = lines[:lines.index("User:")] if "User:" in lines else lines[:REPORT_LINES]
            stack = lines.index("Call Stack Information:") if "Call Stack Information:" in lines else len(lines)
            rows = [re.sub(" {2,}", " ", line) for line in lines[stack:stack + CALL_STACK_ROWS] if line.strip("-| ")]
            return head + rows
    return []


def show_mail(path):
    message = email.message_from_bytes(open(path, "rb").read(), policy=email.policy.default)
    print(f"  by e-mail, to the SMTP peer: {path}")
    print(f"    from {message['from']} to {message['to']}, subject \"{message['subject']}\"")
    return [(part.get_filename(), part.get_payload(decode=True)) for part in message.walk()
            if not part.is_multipart() and part.get_filename()]


def show_upload(path):
    request = json.load(open(path[:-len(".body")] + ".json", encoding="utf-8"))
    headers = dict((name.lower(), value) for name, value in request["headers"])
    print(f"  by HTTP upload, to the upload peer: {path}")
    print(f"    {request['method']} {request['path']}, {headers.get('content-length', '?')} bytes")
    head = f"Content-Type: {headers.get('content-type', 'application/octet-stream')}\r\n\r\n".encode()
    form = email.message_from_bytes(head + open(path, "rb").read(), policy=email.policy.default)
    return [(part.get_filename(), part.get_payload(decode=True)) for part in form.walk()
            if not part.is_multipart() and part.get_filename()]


def show(folder):
    arrived = ([(path, show_mail) for path in numbered(os.path.join(folder, "smtp"), ".eml")] +
               [(path, show_upload) for path in numbered(os.path.join(folder, "upload"), ".body")])
    if not arrived:
        print("  nothing arrived at the peers")
        return 1
    lines = []
    for path, reader in arrived:
        attachments = reader(path)
        for name, content in attachments:
            print(f"    attachment {name}, {len(content)} bytes")
        lines = lines or report_text(list(unzipped(attachments)))
    if lines:
        print("  the report begins:")
        for line in lines:
            print("    " + line)
    return 0


def unzipped(attachments):
    """The attachments, with the members of each zip among them."""
    for name, content in attachments:
        yield name, content
        if not name.lower().endswith(".zip"):
            continue
        try:
            with zipfile.ZipFile(io.BytesIO(content)) as archive:
                for member in archive.namelist():
                    print(f"      {name} holds {member}")
                    yield member, archive.read(member)
        except (zipfile.BadZipFile, RuntimeError) as error:
            print(f"      {name} cannot be opened: {error}")


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    commands = parser.add_subparsers(dest="action", required=True)
    serving = commands.add_parser("serve")
    serving.add_argument("--record", required=True)
    serving.add_argument("--smtp-port", type=int, required=True)
    serving.add_argument("--upload-port", type=int, required=True)
    serving.add_argument("command", nargs=argparse.REMAINDER)
    showing = commands.add_parser("show")
    showing.add_argument("record")
    arguments = parser.parse_args()
    return serve(arguments) if arguments.action == "serve" else show(arguments.record)


if __name__ == "__main__":
    sys.exit(main())
