"""Report sending against the usual tools, side by side on the same local
peers, with a 2 MiB report archive. Prints, last:
  smtp_send_ratio: X     our SMTP send / Python's smtplib sending the same
                         message (AUTH LOGIN, Base64 attachment)
  http_upload_ratio: X   our multipart upload / curl -F of the same file
Each side's time is the median of ROUNDS rounds, timed inside the sender.

usage: send.py SEND-BENCH.EXE   (under Debian's python3, with Wine ready)
"""

import os
import shutil
import smtplib
import statistics
import subprocess
import sys
import tempfile
import time
from email.message import EmailMessage

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "servers"))
from mail_peers import PASSWORD, USER, SmtpPeer  # noqa: E402
from web_peers import UploadRecorder  # noqa: E402

ROUNDS = 7
SIZE = 2 * 1024 * 1024


def ours(bench, mode, port, path):
    output = subprocess.run(["wine", bench, mode, str(port), "Z:" + path.replace("/", "\\"), str(ROUNDS)],
                            check=True, capture_output=True, text=True).stdout
    return statistics.median(float(line) for line in output.split())


def python_smtp(port, path):
    with open(path, "rb") as f:
        data = f.read()
    times = []
    for _ in range(ROUNDS):
        start = time.perf_counter()
        message = EmailMessage()
        message["From"] = "bench@example.com"
        message["To"] = "developer@example.com"
        message["Subject"] = "Bug report"
        message.set_content("A report with its archive.")
        message.add_attachment(data, maintype="application", subtype="octet-stream", filename="BugReport.zip")
        with smtplib.SMTP("127.0.0.1", port) as client:
            client.ehlo()
            client.login(USER, PASSWORD)
            client.send_message(message)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def curl_upload(port, path):
    times = []
    for _ in range(ROUNDS):
        output = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{time_total}",
                                 "-F", f"el_upload_file_0=@{path};filename=BugReport.zip",
                                 f"http://127.0.0.1:{port}/upload"], check=True, capture_output=True, text=True)
        times.append(float(output.stdout) * 1000)
    return statistics.median(times)


def main(bench):
    work = tempfile.mkdtemp(prefix="aldenfor-send-bench-")
    smtp = SmtpPeer(work).start()
    http = UploadRecorder(work, "http").start()
    try:
        path = os.path.join(work, "BugReport.zip")
        with open(path, "wb") as f:
            f.write(os.urandom(SIZE))
        our_smtp, their_smtp = ours(bench, "smtp", smtp.port, path), python_smtp(smtp.port, path)
        our_http, their_http = ours(bench, "http", http.port, path), curl_upload(http.port, path)
        print(f"smtp: ours {our_smtp:.1f} ms, smtplib {their_smtp:.1f} ms")
        print(f"http: ours {our_http:.1f} ms, curl {their_http:.1f} ms")
        print(f"smtp_send_ratio: {our_smtp / their_smtp:.2f}")
        print(f"http_upload_ratio: {our_http / their_http:.2f}")
    finally:
        http.stop()
        smtp.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
