"""The mail peers of the report-sending tests, on loopback (SmtpPeer on the
port given, else on a free one):

- SmtpPeer: aiosmtpd with AUTH LOGIN and PLAIN (user "reporter", password
  PASSWORD); each message it takes is kept as <record>/smtp/<n>.eml (the
  DATA bytes as received, dots unstuffed) with <n>.json beside it (envelope
  sender, recipients, the authenticated user) and what Python's email
  package reads in it: <n>.parsed.txt (lines "subject=", "from=", "to=",
  "defects=", "attachment=<name> <type>", "unzip=<status>" per zip when
  <record>/zip-password.txt names the password to test it with), the text
  part decoded to UTF-8 as <n>.body.txt and each attachment as
  <n>.attachment.<name>.
- ScriptedSmtpPeer: a hand-written SMTP server that misbehaves as the file
  <record>/smtp-script.txt says when a client connects (see SCRIPTS); it
  logs each line it receives to <record>/smtp-script.log.
- DnsStub: answers MX queries on UDP as <record>/dns-mode.txt says (see
  DNS_MODES); the exchanger it names is 127.0.0.1 by default.
"""

import email
import email.policy
import json
import os
import socket
import struct
import subprocess
import threading
import time
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

# aiosmtpd 1.4 warns about its own use of a deprecated session field.
warnings.filterwarnings("ignore", message="Session.login_data")

USER = "reporter"
PASSWORD = "Pa55:word with blanks"


def read_control(path, default):
    try:
        with open(path, encoding="utf-8") as control:
            return control.read().strip() or default
    except FileNotFoundError:
        return default


class RecordingHandler:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()
        os.makedirs(folder, exist_ok=True)

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            base = os.path.join(self.folder, str(self.count))
        with open(base + ".eml.part", "wb") as message:
            message.write(envelope.original_content)
        with open(base + ".json", "w", encoding="utf-8") as meta:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "login": session.auth_data}, meta)
        self.parse(base, envelope.original_content)
        os.replace(base + ".eml.part", base + ".eml")
        return "250 Message accepted for delivery"

    def parse(self, base, content):
        message = email.message_from_bytes(content, policy=email.policy.default)
        lines = [f"subject={message['subject']}", f"from={message['from']}", f"to={message['to']}"]
        defects = list(message.defects)
        password = read_control(os.path.join(os.path.dirname(self.folder), "zip-password.txt"), "")
        for part in message.walk():
            defects += part.defects
            if part.is_multipart():
                continue
            name = part.get_filename()
            if name is None:
                with open(base + ".body.txt", "w", encoding="utf-8") as body:
                    body.write(part.get_content())
                continue
            path = f"{base}.attachment.{name}"
            with open(path, "wb") as out:
                out.write(part.get_payload(decode=True))
            lines.append(f"attachment={name} {part.get_content_type()}")
            if name.lower().endswith(".zip") and password:
                status = subprocess.run(["unzip", "-t", "-P", password, path], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL).returncode
                lines.append(f"unzip={status}")
        lines.append(f"defects={len(defects)}")
        with open(base + ".parsed.txt", "w", encoding="utf-8") as parsed:
            parsed.write("\n".join(lines) + "\n")


def authenticate(server, session, envelope, mechanism, auth_data):
    if auth_data.login == USER.encode() and auth_data.password == PASSWORD.encode():
        return AuthResult(success=True, auth_data=USER)
    return AuthResult(success=False, handled=False)


class SmtpPeer:
    def __init__(self, record, port=0):
        self.port = port or free_port()
        handler = RecordingHandler(os.path.join(record, "smtp"))
        self.controller = Controller(
            handler, hostname="127.0.0.1", port=self.port, ready_timeout=10,
            authenticator=authenticate, auth_require_tls=False, auth_exclude_mechanism=["CRAM-MD5"],
            data_size_limit=64 * 1024 * 1024)

    def start(self):
        self.controller.start()
        return self

    def stop(self):
        self.controller.stop()


# Scripts of the scripted peer, one per connection:
#   ok                 a well-behaved server that keeps the message
#   greeting-split     the greeting "220-" and "220 " lines 300 ms apart
#   greeting-wrong     greets with 554
#   silent             says nothing at all
#   fail VERB CODE     answers CODE to the first command VERB (EHLO, HELO,
#                      RSET, AUTH, MAIL, RCPT, DATA, or "." for the message)
#   auth-refused       answers 535 to the password
#   stall-data         never answers the end of the message
#   greeting-endless   "220-" lines as fast as they go, for ever
#   greeting-trickle   a "220-" line every 100 ms, for ever
#   greeting-unfinished  one "220-" line, then silence
#   greeting-cut       one "220-" line, then closes the connection
#   slow-data          takes the message text at 128 KiB a second and
#                      never answers it
SCRIPTS = ("ok", "greeting-split", "greeting-wrong", "silent", "fail", "auth-refused", "stall-data",
           "greeting-endless", "greeting-trickle", "greeting-unfinished", "greeting-cut", "slow-data")


class ScriptedSmtpPeer:
    def __init__(self, record):
        self.record = record
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.stopping = False

    def start(self):
        threading.Thread(target=self.accept, daemon=True).start()
        return self

    def stop(self):
        self.stopping = True
        self.listener.close()

    def accept(self):
        while not self.stopping:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(connection,), daemon=True).start()

    def log(self, line):
        with open(os.path.join(self.record, "smtp-script.log"), "ab") as log:
            log.write(line + b"\n")

    def serve(self, connection):
        script = read_control(os.path.join(self.record, "smtp-script.txt"), "ok").split()
        name = script[0]
        try:
            with connection:
                self.converse(connection, name, script[1:])
        except OSError:
            pass

    def converse(self, connection, name, arguments):
        send = connection.sendall
        if name == "silent":
            time.sleep(60)
            return
        if name == "greeting-wrong":
            send(b"554 no service here\r\n")
            return
        if name in ("greeting-endless", "greeting-trickle"):
            line = b"220-scripted.test says more\r\n"
            while True:
                send(line * 64 if name == "greeting-endless" else line)
                if name == "greeting-trickle":
                    time.sleep(0.1)
        if name in ("greeting-unfinished", "greeting-cut"):
            send(b"220-scripted.test ESMTP\r\n")
            if name == "greeting-unfinished":
                time.sleep(60)
            return
        if name == "greeting-split":
            send(b"220-scripted.test ESMTP\r\n")
            time.sleep(0.3)
            send(b"220 ready\r\n")
        else:
            send(b"220 scripted.test ESMTP\r\n")
        fail_verb, fail_code = (arguments[0].upper(), arguments[1]) if name == "fail" else (None, None)
        reader = connection.makefile("rb")
        expecting_password = 0
        while True:
            line = reader.readline()
            if not line:
                return
            line = line.rstrip(b"\r\n")
            self.log(line)
            verb = line.split(b" ", 1)[0].decode("latin-1").upper()
            if expecting_password:
                expecting_password -= 1
                if expecting_password == 1:
                    send(b"334 UGFzc3dvcmQ6\r\n")
                elif name == "auth-refused":
                    send(b"535 authentication failed\r\n")
                else:
                    send(b"235 welcome\r\n")
                continue
            if verb == fail_verb:
                send(fail_code.encode() + b" refused by script\r\n")
                continue
            if verb == "EHLO":
                send(b"250-scripted.test\r\n250-AUTH LOGIN PLAIN\r\n250 8BITMIME\r\n")
            elif verb == "AUTH":
                expecting_password = 2
                send(b"334 VXNlcm5hbWU6\r\n")
            elif verb == "DATA":
                send(b"354 go ahead\r\n")
                if name == "slow-data":
                    while reader.read1(16384):
                        time.sleep(0.125)
                    return
                while True:
                    body_line = reader.readline()
                    if not body_line:
                        return
                    if body_line == b".\r\n":
                        break
                self.log(b".")
                if name == "stall-data":
                    time.sleep(60)
                    return
                if fail_verb == ".":
                    send(fail_code.encode() + b" message refused by script\r\n")
                else:
                    send(b"250 kept\r\n")
            elif verb == "QUIT":
                send(b"221 bye\r\n")
                return
            else:
                send(b"250 ok\r\n")


# Answers of the DNS stub:
#   mx NAME     one MX answer naming NAME (the default is "mx 127.0.0.1")
#   not-mx      one A answer whose data, read as an MX record, names NAME
#   truncated   the MX answer cut in the middle of the exchanger's name
#   loop        an answer whose name is a compression pointer to itself
#   nxdomain    an error reply (name error), no answer
#   wrong-id    the MX answer under another identifier
#   spoofed NAME  first what an off-path forger would send (the MX answer
#               naming evil.example under another identifier, and under the
#               right one for another question), then the MX answer naming NAME
#   silent      no answer
DNS_MODES = ("mx", "not-mx", "truncated", "loop", "nxdomain", "wrong-id", "spoofed", "silent")


def encode_name(name):
    return b"".join(bytes([len(part)]) + part.encode() for part in name.split(".") if part) + b"\0"


class DnsStub:
    def __init__(self, record):
        self.record = record
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        self.queries = []

    def start(self):
        threading.Thread(target=self.serve, daemon=True).start()
        return self

    def stop(self):
        self.socket.close()

    def serve(self):
        while True:
            try:
                query, peer = self.socket.recvfrom(4096)
            except OSError:
                return
            answers = self.answers(query)
            with open(os.path.join(self.record, "dns-queries.log"), "ab") as log:
                log.write(query.hex().encode() + b"\n")
            for answer in answers:
                self.socket.sendto(answer, peer)

    def answers(self, query):
        words = read_control(os.path.join(self.record, "dns-mode.txt"), "mx 127.0.0.1").split()
        mode = words[0]
        if mode == "silent" or len(query) < 12:
            return []
        name = words[1] if len(words) > 1 else "127.0.0.1"
        if mode != "spoofed":
            return [self.answer(query, mode, name)]
        other_question = encode_name("evil.example") + query[-4:]
        return [self.answer(query, "wrong-id", "evil.example"),
                self.answer(query[:12] + other_question, "mx", "evil.example"),
                self.answer(query, "mx", name)]

    def answer(self, query, mode, name):
        ident = query[:2] if mode != "wrong-id" else bytes([query[0] ^ 0xFF, query[1]])
        question = query[12:]
        if mode == "nxdomain":
            return ident + struct.pack(">HHHHH", 0x8183, 1, 0, 0, 0) + question
        header = ident + struct.pack(">HHHHH", 0x8180, 1, 1, 0, 0)
        if mode == "loop":
            # The answer's own name points at itself.
            offset = 12 + len(question)
            pointer = struct.pack(">H", 0xC000 | offset)
            return header + question + pointer + struct.pack(">HHIH", 15, 1, 60, 4) + b"\0\0" + pointer
        exchanger = encode_name(name)
        kind = 1 if mode == "not-mx" else 15
        record = b"\xc0\x0c" + struct.pack(">HHIH", kind, 1, 60, 2 + len(exchanger)) + b"\0\x0a" + exchanger
        reply = header + question + record
        if mode == "truncated":
            reply = reply[:-3]
        return reply


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]
