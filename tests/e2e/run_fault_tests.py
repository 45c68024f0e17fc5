"""Runs the installer's fault tests (FaultTest.cpp) with the peers its crash
reports are delivered to, on the ports baked into the installer (its
SMTP server and its upload URL), then holds each report the tests kept
against addr2line: the first function of the report's call stack that the
debug data names must be the one that fails, with the file and line that
addr2line gives for its address on the installer's DWARF copy.

The command finds in its environment (Windows paths, for programs under
Wine):
  ALDENFOR_SEND_RECORD    what the peers recorded: smtp/<n>.* and upload/<n>.*
                          (tests/servers/mail_peers.py, web_peers.py)
  ALDENFOR_FAULT_REPORTS  the folder where the tests leave, per fault, the
                          report text as <fault>.txt and the name of the
                          function that fails as <fault>.function

usage: run_fault_tests.py --smtp-port PORT --upload-port PORT --program EXE --dwarf EXE
                          --addr2line PROGRAM COMMAND [ARGUMENTS...]
(--program: the installer's test build; --dwarf: its copy with debug data)
(Debian's python3: aiosmtpd and pyelftools.)
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "servers"))
sys.path.insert(0, os.path.join(here, "..", "crashreport", "handler"))
from check_handler_log import addr2line  # noqa: E402
from handler_runs import call_stack_rows  # noqa: E402
from mail_peers import SmtpPeer  # noqa: E402
from pe_image import PEImage  # noqa: E402  (tools/rvdata, on the path check_handler_log sets)
from web_peers import RecorderHandler, UploadRecorder  # noqa: E402


class SlowlyAnswering(RecorderHandler):
    """Answers each upload two seconds late, as a distant server would: the
    installer's send-progress dialog stays long enough to be seen."""

    def handle_request(self):
        time.sleep(2)
        super().handle_request()


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def first_named_row(report):
    """Address, unit, procedure and line of the first call-stack row that
    the debug data names (a freeze may stop the main thread in a system
    library); Nones when there is none. The line cell reads "117[3]"."""
    for cells in call_stack_rows(report):
        if cells[2]:
            line = re.match(r"\d+", cells[5])
            return int(cells[0], 16), cells[2], cells[4], int(line.group()) if line else 0
    return None, None, None, 0


def check_locations(reports, program, dwarf, addr2line_path):
    """Failures of the kept reports' faulting functions against addr2line."""
    failures = []
    kept = sorted(name[:-len(".txt")] for name in os.listdir(reports) if name.endswith(".txt"))
    if not kept:
        return ["the tests kept no report"]
    base = PEImage(program).image_base
    dwarf_base = PEImage(dwarf).image_base
    for fault in kept:
        with open(os.path.join(reports, fault + ".txt"), encoding="cp936", errors="replace") as text:
            # The helpers read the log parser's form: lines joined by "\n".
            report = {"text": "\\n".join(text.read().splitlines())}
        with open(os.path.join(reports, fault + ".function"), encoding="ascii") as function:
            expected = function.read().strip()
        address, unit, procedure, line = first_named_row(report)
        if address is None:
            failures.append(f"{fault}: no call-stack row names a function")
            continue
        function, file, oracle_line = addr2line(addr2line_path, dwarf, address - base + dwarf_base)
        print(f"{fault}: {address:08X} {unit}:{line} {procedure}; addr2line {file}:{oracle_line} {function}")
        if procedure != expected or re.sub(r"\(.*\)$", "", function).rpartition("::")[2] != expected:
            failures.append(f"{fault}: procedure {procedure!r}, addr2line {function!r}, expected {expected!r}")
        if unit != file or line != oracle_line:
            failures.append(f"{fault}: {unit}:{line} == addr2line {file}:{oracle_line}")
    return failures


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--smtp-port", type=int, required=True)
    parser.add_argument("--upload-port", type=int, required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--dwarf", required=True)
    parser.add_argument("--addr2line", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    arguments = parser.parse_args()
    work = tempfile.mkdtemp(prefix="aldenfor-faults-")
    record = os.path.join(work, "record")
    reports = os.path.join(work, "reports")
    os.makedirs(record)
    os.makedirs(reports)
    peers = []
    try:
        # The peer tests each mailed archive with unzip, whose password
        # matters only for encrypted entries; the installer's have none.
        with open(os.path.join(record, "zip-password.txt"), "w", encoding="utf-8") as password:
            password.write("none")
        peers.append(SmtpPeer(record, port=arguments.smtp_port).start())
        upload = UploadRecorder(record, "upload", port=arguments.upload_port)
        upload.server.RequestHandlerClass = SlowlyAnswering
        peers.append(upload.start())
        environment = dict(os.environ, ALDENFOR_SEND_RECORD=windows_path(record),
                           ALDENFOR_FAULT_REPORTS=windows_path(reports))
        status = subprocess.call(arguments.command, env=environment)
        failures = check_locations(reports, arguments.program, arguments.dwarf, arguments.addr2line)
        for failure in failures:
            print("FAIL: " + failure)
        return status or (1 if failures else 0)
    finally:
        for peer in reversed(peers):
            peer.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
