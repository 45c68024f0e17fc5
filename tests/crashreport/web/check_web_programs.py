"""The crash reporter in web programs, end to end, under Wine: a request
that crashes gets the reporter's error page, the report is logged, and the
report mailed to the SMTP peer carries what the program wrote for that
request as LastHTMLPage.html (SendOptions 0x40).

- CGI: web_cgi_program served by lighttpd (mod_cgi) on a free loopback port
  of its own; lighttpd runs the program through Wine, once per request.
- ISAPI: web_isapi_extension.dll in web_isapi_host, our stand-in for IIS,
  with several requests at once on several threads: the crashed request's
  client gets the error page and no other request's bytes, the others
  complete, and the server serves on until it is asked to end.
- WinCGI: web_wincgi_program started as a WinCGI server starts one, with
  the request's settings file naming the output file.
- Bad input: one table of rows (binary output, a page of 100 MB, nothing
  written, a fault inside the server's WriteClient, a C++ exception out of a
  request, a client that leaves before the error page): none hangs, none
  keeps more than the cap, and each is logged and mailed.

usage: check_web_programs.py --smtp-port PORT --cgi EXE --wincgi EXE
                             --isapi-host EXE --isapi-extension DLL EMULATOR...
(--smtp-port: the port the web programs' settings name. Debian's python3,
which has aiosmtpd.)
"""

import argparse
import glob
import http.client
import os
import queue
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "servers"))
sys.path.insert(0, os.path.join(here, "..", "handler"))
from handler_runs import check, finish, windows_path  # noqa: E402
from mail_peers import SmtpPeer, free_port  # noqa: E402

# Wine starts anew for every CGI request, slowly on a loaded machine.
REQUEST_SECONDS = 300
PAGE_CAP = 1024 * 1024
LARGE_PAGE = 100 * 1024 * 1024
ID_COMMENT = re.compile(rb"<!-- Ravelin ID: [0-9A-F]{8} -->")
INTRO = b"An error has occurred during program execution."
REPORT_START = "Call Stack Information:"

# What web_cgi_program writes before its fault (its standard output is in
# text mode: each line ends in CR LF).
CGI_HEADERS = b"Content-Type: text/html\r\n\r\n"
CGI_PAGE_BEGUN = CGI_HEADERS + b"<html><body><h1>Orders</h1>\r\n<table><tr><td>row 1</td></tr>\r\n"
CGI_BINARY = b"Content-Type: application/octet-stream\r\n\r\n" + bytes(range(256))


class Mailbox:
    """The SMTP peer's mails, in the order they came."""

    def __init__(self, folder, port):
        self.folder = os.path.join(folder, "smtp")
        self.peer = SmtpPeer(folder, port=port).start()

    def count(self):
        return len(glob.glob(os.path.join(self.folder, "*.eml")))

    def wait_for(self, count, seconds=REQUEST_SECONDS):
        """The number of mail `count`, once it is there; None past `seconds`."""
        deadline = time.monotonic() + seconds
        while self.count() < count:
            if time.monotonic() > deadline:
                return None
            time.sleep(0.2)
        return count

    def attached_page(self, number):
        """LastHTMLPage.html of the mail's report archive; None when it has
        none, or the mail no archive."""
        path = os.path.join(self.folder, f"{number}.attachment.BugReport.zip")
        if not os.path.exists(path):
            return None
        with zipfile.ZipFile(path) as archive:
            names = archive.namelist()
            return archive.read("LastHTMLPage.html") if "LastHTMLPage.html" in names else None

    def stop(self):
        self.peer.stop()


def logged_reports(folder):
    """The reports of the logs in `folder`, as text."""
    reports = []
    for log in glob.glob(os.path.join(folder, "*.rvl")):
        with open(log, encoding="cp936", errors="replace") as file:
            reports += [part for part in file.read().split("\n\n\n\n") if REPORT_START in part]
    return reports


def environment_script(values):
    return "".join(f"export {name}={shlex.quote(value)}\n" for name, value in values.items()
                   if name.isidentifier())


class Lighttpd:
    """lighttpd with mod_cgi on a free loopback port, serving the folder of
    the CGI program; each request runs it through Wine, in the environment
    that `use_folder` gives."""

    def __init__(self, folder, program, emulator):
        self.program = program
        self.emulator = emulator
        self.port = free_port()
        self.runner = os.path.join(folder, "run-cgi.sh")
        self.use_folder(folder)
        config = os.path.join(folder, "lighttpd.conf")
        with open(config, "w", encoding="utf-8") as file:
            file.write(f"""server.document-root = "{os.path.dirname(program)}"
server.bind = "127.0.0.1"
server.port = {self.port}
server.modules = ("mod_cgi")
server.errorlog = "{os.path.join(folder, 'lighttpd-error.log')}"
cgi.assign = (".exe" => "{self.runner}")
# A page is passed on as the program writes it.
server.stream-response-body = 2
""")
        self.process = subprocess.Popen(["lighttpd", "-D", "-f", config])
        deadline = time.monotonic() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise RuntimeError("lighttpd did not start")
                time.sleep(0.1)

    def use_folder(self, folder):
        """The folder of the requests from now on (the log, the temporary
        files, the file "go")."""
        values = dict(os.environ, ALDENFOR_WEB_TEST_FOLDER=windows_path(folder))
        with open(self.runner, "w", encoding="utf-8") as file:
            file.write("#!/bin/sh\n" + environment_script(values) +
                       "exec " + " ".join(shlex.quote(part) for part in self.emulator) + ' "$@"\n')
        os.chmod(self.runner, 0o755)

    def path(self, query):
        return f"/{os.path.basename(self.program)}?{query}"

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)


class IsapiHost:
    """web_isapi_host with the extension, its requests' folder `folder`."""

    def __init__(self, host, extension, emulator, folder, smtp_port):
        environment = dict(os.environ, ALDENFOR_WEB_TEST_FOLDER=windows_path(folder),
                           ALDENFOR_WEB_SMTP_PORT=str(smtp_port))
        self.folder = folder
        self.process = subprocess.Popen(emulator + [host, windows_path(extension)], stdout=subprocess.PIPE,
                                        env=environment)
        lines = queue.Queue()
        threading.Thread(target=lambda: lines.put(self.process.stdout.readline()), daemon=True).start()
        first = lines.get(timeout=REQUEST_SECONDS)
        match = re.match(rb"port (\d+)", first)
        if not match:
            raise RuntimeError(f"the ISAPI host did not start: {first!r}")
        self.port = int(match.group(1))

    def quit(self):
        """Asks the server to end; its exit code (None when it hangs)."""
        try:
            get(self.port, "/quit")
            return self.process.wait(timeout=120)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()
            return None


def get(port, path):
    """(status, reason, headers, body) of one request."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=REQUEST_SECONDS)
    try:
        connection.request("GET", path)
        response = connection.getresponse()
        return response.status, response.reason, dict(response.getheaders()), response.read()
    finally:
        connection.close()


def get_counting(port, path, keep=256 * 1024):
    """A large answer without keeping it: its status, its length, its first
    and last `keep` bytes."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=REQUEST_SECONDS)
    try:
        connection.request("GET", path)
        response = connection.getresponse()
        head, tail, length = b"", b"", 0
        while chunk := response.read(1024 * 1024):
            length += len(chunk)
            if len(head) < keep:
                head += chunk[:keep - len(head)]
            tail = (tail + chunk)[-keep:]
        return response.status, length, head, tail
    finally:
        connection.close()


def leave_early(port, path, until, go_file):
    """Asks for `path`, reads until the bytes `until` came, closes the
    connection and only then lets the program go on to its fault."""
    with socket.create_connection(("127.0.0.1", port), timeout=REQUEST_SECONDS) as client:
        client.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
        received = b""
        while until not in received:
            chunk = client.recv(65536)
            if not chunk:
                break
            received += chunk
    open(go_file, "w").close()
    return received


def check_error_page_answer(name, status, reason, headers, body, whole_report, server_reason=False):
    """The reporter's own answer: its status ("200 Error"; a server may
    give its own reason), type and length, the page."""
    check(status == 200 and (server_reason or reason == "Error"), f"{name}: status {status} {reason}")
    check(headers.get("Content-Type") == "text/html", f"{name}: Content-Type {headers.get('Content-Type')}")
    check(headers.get("Content-Length") == str(len(body)),
          f"{name}: Content-Length {headers.get('Content-Length')} for {len(body)} bytes")
    check(INTRO in body and ID_COMMENT.search(body), f"{name}: no error page in {body[:300]!r}")
    check((REPORT_START.encode() in body) == whole_report, f"{name}: the report in the page: {not whole_report}")


def check_page_after(name, body, begun, whole_report):
    """The page the program began, followed by the error page alone."""
    check(body.startswith(begun), f"{name}: the page begun is not first: {body[:200]!r}")
    rest = body[len(begun):]
    check(INTRO in rest and ID_COMMENT.search(rest), f"{name}: no error page after the page begun: {rest[:300]!r}")
    check(b"Status:" not in rest and b"Content-Length:" not in rest, f"{name}: headers inside the page: {rest[:300]!r}")
    check((REPORT_START.encode() in rest) == whole_report, f"{name}: the report in the page: {not whole_report}")


def check_report(name, mailbox, mails_before, folder, reports_before, page, mentions):
    """One more report in the log, naming `mentions`, and one more mail,
    whose LastHTMLPage.html holds `page` (None: no such attachment)."""
    number = mailbox.wait_for(mails_before + 1)
    if check(number is not None, f"{name}: no mail"):
        attached = mailbox.attached_page(number)
        if page is None:
            check(attached is None, f"{name}: a last page where the program wrote none: {attached!r:.200}")
        else:
            check(attached == page, f"{name}: the last page attached is {attached!r:.300}, not {page!r:.300}")
    reports = logged_reports(folder)
    if check(len(reports) == reports_before + 1, f"{name}: {len(reports) - reports_before} new reports in the log"):
        check(mentions in reports[-1], f"{name}: the report does not name {mentions!r}")


class CgiRoad:
    def __init__(self, arguments, emulator, mailbox, folder):
        self.mailbox = mailbox
        self.folder = folder
        self.server = Lighttpd(folder, arguments.cgi, emulator)

    def row_folder(self, name):
        folder = tempfile.mkdtemp(prefix=re.sub(r"\W+", "-", name) + "-", dir=self.folder)
        self.server.use_folder(folder)
        return folder

    def page_begun(self):
        """The main road: part of a page, then the fault."""
        name = "CGI: a page begun"
        folder = self.row_folder(name)
        mails = self.mailbox.count()
        status, _, headers, body = get(self.server.port, self.server.path("page"))
        check(status == 200 and headers.get("Content-Type") == "text/html", f"{name}: {status} {headers}")
        check_page_after(name, body, CGI_PAGE_BEGUN[len(CGI_HEADERS):], False)
        check_report(name, self.mailbox, mails, folder, 0, CGI_PAGE_BEGUN, "ShowOrders")

    def stop(self):
        self.server.stop()


class IsapiRoad:
    PIECES = 6

    def __init__(self, arguments, emulator, mailbox, folder, smtp_port):
        self.mailbox = mailbox
        self.folder = os.path.join(folder, "isapi")
        os.makedirs(self.folder)
        self.host = IsapiHost(arguments.isapi_host, arguments.isapi_extension, emulator, self.folder, smtp_port)

    def path(self, what, request_id):
        return f"/extension?{what}&id={request_id}"

    def pieces(self, request_id, count=PIECES):
        return b"".join(f"<p>{request_id} {i}</p>".encode() for i in range(1, count + 1))

    def check_page_served(self, name, request_id):
        status, _, _, body = get(self.host.port, self.path("page", request_id))
        check(status == 200 and body == self.pieces(request_id), f"{name}: page {request_id} came as {status} {body!r}")

    def concurrent_requests(self):
        """The main road: a crash among requests served at the same time."""
        name = "ISAPI: a crash among other requests"
        mails, reports = self.mailbox.count(), len(logged_reports(self.folder))
        answers = {}

        def ask(what, request_id):
            try:
                answers[request_id] = get(self.host.port, self.path(what, request_id))
            except OSError as error:
                answers[request_id] = error

        others = [threading.Thread(target=ask, args=("page", f"A{i}")) for i in range(1, 5)]
        for thread in others:
            thread.start()
        time.sleep(0.1)
        crash = threading.Thread(target=ask, args=("fault", "F"))
        crash.start()
        for thread in others + [crash]:
            thread.join(REQUEST_SECONDS)
        for i in range(1, 5):
            answer = answers.get(f"A{i}")
            check(isinstance(answer, tuple) and answer[0] == 200 and answer[3] == self.pieces(f"A{i}"),
                  f"{name}: request A{i} came as {answer!r:.300}")
        answer = answers.get("F")
        if check(isinstance(answer, tuple), f"{name}: the crashed request got {answer!r}"):
            status, _, _, body = answer
            check(status == 200, f"{name}: the crashed request's status {status}")
            check_page_after(name, body, b"<p>F 1</p>", True)
            check(b"<p>A" not in body, f"{name}: another request's bytes in the crashed one's answer")
        check_report(name, self.mailbox, mails, self.folder, reports, b"<p>F 1</p>", "Access violation")
        self.check_page_served(f"{name}, afterwards", "B1")

    def nothing_written(self):
        name = "ISAPI: a crash before anything is written"
        mails, reports = self.mailbox.count(), len(logged_reports(self.folder))
        status, reason, headers, body = get(self.host.port, self.path("nothing", "N"))
        check_error_page_answer(name, status, reason, headers, body, True)
        check_report(name, self.mailbox, mails, self.folder, reports, None, "Access violation")

    def quit(self):
        code = self.host.quit()
        check(code == 0, f"ISAPI: the server ended with {code} when asked to")


def run_wincgi(program, emulator, mailbox, folder):
    """web_wincgi_program as a WinCGI server starts it: the request's
    settings file, its content file and its output file on the command
    line, or the settings file alone, which names the output file."""
    for name, full_command_line in (("WinCGI: the command line of a server", True),
                                    ("WinCGI: the output file named by the settings", False)):
        row = tempfile.mkdtemp(prefix="wincgi-", dir=folder)
        settings, content, output = (os.path.join(row, name) for name in ("request.ini", "content.txt", "output.txt"))
        with open(settings, "w", encoding="ascii", newline="\r\n") as file:
            file.write("[CGI]\nRequest Protocol=HTTP/1.0\nRequest Method=GET\nQuery String=page\n"
                       "Executable Path=/web_wincgi_program.exe\nServer Software=stand-in\nCGI Version=CGI/1.3a (Win)\n"
                       f"[System]\nGMT Offset=0\nDebug Mode=No\nContent File={windows_path(content)}\n"
                       f"Output File={windows_path(output)}\n")
        for path in (content, output):
            open(path, "wb").close()
        arguments = [windows_path(settings)]
        if full_command_line:
            arguments += [windows_path(content), windows_path(output), ""]
        mails = mailbox.count()
        environment = dict(os.environ, ALDENFOR_WEB_TEST_FOLDER=windows_path(row))
        try:
            subprocess.run(emulator + [program] + arguments, env=environment, timeout=REQUEST_SECONDS,
                           capture_output=True)
        except subprocess.TimeoutExpired:
            check(False, f"{name}: the program did not end")
            continue
        with open(output, "rb") as file:
            answer = file.read()
        head, _, page = answer.partition(b"\r\n\r\n")
        check(head == b"Status: 200 Error\r\nContent-Type: text/html\r\nContent-Length: %d\r\nContent:" % len(page),
              f"{name}: the output file begins {answer[:200]!r}")
        check(INTRO in page and ID_COMMENT.search(page) and b"row 1" not in page,
              f"{name}: the output file holds {answer[:400]!r}")
        check_report(name, mailbox, mails, row, 0, None, "ShowOrders")


def bad_input(cgi, isapi):
    """One table: each row a request that may not hang the reporter, nor
    make it keep more than the cap; each is logged and mailed."""
    mailbox = cgi.mailbox

    def cgi_row(name, query, page, answer_check, large=False, leave=False):
        folder = cgi.row_folder(name)
        started = time.monotonic()
        mails = mailbox.count()
        path = cgi.server.path(query)
        if leave:
            leave_early(cgi.server.port, path, b"row 1", os.path.join(folder, "go"))
        elif large:
            answer_check(*get_counting(cgi.server.port, path))
        else:
            answer_check(*get(cgi.server.port, path))
        check_report(name, mailbox, mails, folder, 0, page, "ShowOrders")
        print(f"{name}: {time.monotonic() - started:.1f} s")

    def isapi_row(name, what, page, mentions, answer_check=None, leave=False):
        started = time.monotonic()
        mails, reports = mailbox.count(), len(logged_reports(isapi.folder))
        path = isapi.path(what, name[:1])
        if leave:
            go = os.path.join(isapi.folder, "go")
            leave_early(isapi.host.port, path, b"<p>", go)
        else:
            answer_check(*get(isapi.host.port, path))
        check_report(name, mailbox, mails, isapi.folder, reports, page, mentions)
        if leave:
            os.remove(go)
        isapi.check_page_served(f"{name}, afterwards", "B2")
        print(f"{name}: {time.monotonic() - started:.1f} s")

    def whole_error_page(name):
        # lighttpd sends the status code of a CGI program with a reason of
        # its own.
        return lambda status, reason, headers, body: check_error_page_answer(name, status, reason, headers, body,
                                                                             False, server_reason=True)

    def after(name, begun, whole_report):
        def answer_check(status, _reason, _headers, body):
            check(status == 200, f"{name}: status {status}")
            check_page_after(name, body, begun, whole_report)
        return answer_check

    def large_answer(name):
        def answer_check(status, length, head, tail):
            check(status == 200 and length > LARGE_PAGE, f"{name}: {status}, {length} bytes")
            check(head.startswith(CGI_PAGE_BEGUN[len(CGI_HEADERS):]), f"{name}: the page begins {head[:100]!r}")
            check(ID_COMMENT.search(tail) and INTRO in tail, f"{name}: no error page at the end: {tail[-300:]!r}")
        return answer_check

    large_page = (CGI_PAGE_BEGUN + (b"x" * (64 * 1024 - 1) + b"\r\n") * 17)[:PAGE_CAP]
    rows = [
        ("CGI: nothing written before the fault",
         lambda name: cgi_row(name, "nothing", None, whole_error_page(name))),
        ("CGI: binary data",
         lambda name: cgi_row(name, "binary", CGI_BINARY, after(name, bytes(range(256)), False))),
        ("CGI: a page of 100 MB",
         lambda name: cgi_row(name, "large", large_page, large_answer(name), large=True)),
        ("CGI: the client gone before the error page",
         lambda name: cgi_row(name, "wait", CGI_PAGE_BEGUN, None, leave=True)),
        ("ISAPI: a fault inside WriteClient's callback",
         lambda name: isapi_row(name, "writeclient", b"<p>I 1</p>", "Access violation",
                                after(name, b"<p>I 1</p>", True))),
        ("ISAPI: a C++ exception out of the request",
         lambda name: isapi_row(name, "throw", b"<p>I 1</p>", "The account of request I is locked.",
                                after(name, b"<p>I 1</p>", True))),
        ("ISAPI: the client gone before the error page",
         lambda name: isapi_row(name, "wait", b"<p>I 1</p>", "Access violation", leave=True)),
    ]
    for name, run in rows:
        try:
            run(name)
        except (OSError, http.client.HTTPException, zipfile.BadZipFile) as error:
            check(False, f"{name}: {error!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--smtp-port", type=int, required=True)
    parser.add_argument("--cgi", required=True)
    parser.add_argument("--wincgi", required=True)
    parser.add_argument("--isapi-host", required=True)
    parser.add_argument("--isapi-extension", required=True)
    parser.add_argument("emulator", nargs="+")
    arguments = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="web-programs-")
    mailbox = Mailbox(folder, arguments.smtp_port)
    cgi = isapi = None
    try:
        cgi = CgiRoad(arguments, arguments.emulator, mailbox, folder)
        isapi = IsapiRoad(arguments, arguments.emulator, mailbox, folder, arguments.smtp_port)
        cgi.page_begun()
        isapi.nothing_written()
        isapi.concurrent_requests()
        run_wincgi(arguments.wincgi, arguments.emulator, mailbox, folder)
        bad_input(cgi, isapi)
        isapi.quit()
        isapi = None
    finally:
        if isapi:
            isapi.host.process.kill()
        if cgi:
            cgi.stop()
        mailbox.stop()
        shutil.rmtree(folder, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()
