"""A program and its libraries in every arrangement of the crash reporter,
run under Wine, one row of the table each: which reporter reports a fault
of the library (the program's, in its log, or the library's own), how often,
with the library's frames resolved to their source lines from its own
RVDATA, whose event handlers ran, and what the program's and the library's
reporters did on the way (host-events.txt, plugin-events.txt).

usage: check_library_arrangements.py <build folder> <dwarf folder> <addr2line> <emulator...>

A program and a library both without the reporter are left out: nothing of
ours runs there."""

import concurrent.futures
import email
import glob
import io
import os
import re
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../handler'))
from handler_runs import call_stack_rows, read_reports, windows_path  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD, DWARF, ADDR2LINE = sys.argv[1:4]
EMULATOR = sys.argv[4:]
READER = os.path.join(BUILD, 'plugin_host.exe')


def source_line(name, text):
    with open(os.path.join(HERE, name), encoding='utf-8') as file:
        return next(number for number, line in enumerate(file, 1) if text in line)


FAULT_LINES = {'access': source_line('Plugin.cpp', '*nothing = 1;'),
               'throw': source_line('Plugin.cpp', 'throw PluginError')}
HOST_FAULT_LINE = source_line('PluginHost.cpp', '*nothing = 2;')

# host, plugin, thread, fault, twist, expected:
#   log: the log that holds the reports (<name>.rvl in the run's folder), or None for none at all
#   count: reports in it, repeats counted
#   frame: the library's faulting line is in the call stack, resolved
#   text: what the reports' text holds; absent: what it must not
#   host, plugin: lines host-events.txt and plugin-events.txt hold
#   mails: reports mailed to the recorder (counted over all rows)
#   attached: files some mail of the run carries
#   exit: the program's exit code
ROWS = [
    ('plugin_host', 'reporting_plugin', 'main', 'access', '',
     dict(log='plugin_host', count=1, frame=True, text=['Plugin: reporting', ': plugin_host'],
          absent=['not by the program'], host=['state forwarding=1 watchdog=0'], plugin=['action 2', 'action 3'], exit=1)),
    ('plugin_host', 'reporting_plugin', 'host', 'access', '',
     dict(log='plugin_host', count=1, frame=True, text=['Plugin: reporting', ': plugin_host'],
          host=['thread ended 1', 'returned'], exit=0)),
    ('plugin_host', 'reporting_plugin', 'plugin', 'access', '',
     dict(log='plugin_host', count=1, frame=True, text=['Plugin: reporting'], host=['returned'], exit=0)),
    ('plugin_host', 'reporting_plugin', 'main', 'throw', '',
     dict(log='plugin_host', count=1, frame=True, text=['Plugin: reporting', 'the plugin failed'], exit=1)),
    ('plugin_host', 'reporting_plugin', 'host', 'throw', '',
     dict(log='plugin_host', count=1, frame=True, text=['Plugin: reporting'], host=['thread ended 1'], exit=0)),
    ('plugin_host', 'reporting_plugin', 'plugin', 'throw', '',
     dict(log='plugin_host', count=1, frame=True, text=['Plugin: reporting'], host=['returned'], exit=0)),
    ('importing_plugin_host', 'reporting_plugin', 'host', 'throw', '',
     dict(log='importing_plugin_host', count=1, frame=True, text=['Plugin: reporting', ': plugin_host'],
          host=['state forwarding=1 watchdog=0'], exit=0)),
    ('importing_plugin_host', 'reporting_plugin', 'plugin', 'access', '',
     dict(log='importing_plugin_host', count=1, frame=True, text=['Plugin: reporting'], exit=0)),
    ('importing_plugin_host', 'reporting_plugin', 'main', 'access', '',
     dict(log='importing_plugin_host', count=1, frame=True, text=['Plugin: reporting'], exit=1)),
    # Without the program's reporter the library reports its own faults: on a
    # thread of its own, or in the raising thread.
    ('plain_plugin_host', 'reporting_plugin', 'host', 'access', '',
     dict(log='reporting_plugin', count=1, frame=True, text=['Plugin: reporting'],
          host=['state forwarding=0 watchdog=0'], plugin=['custom-data same-thread=0 raising-thread=1'], exit=0)),
    ('plain_plugin_host', 'reporting_plugin', 'plugin', 'throw', '',
     dict(log='reporting_plugin', count=1, frame=True, plugin=['custom-data same-thread=0 raising-thread=1'], exit=0)),
    # ... whose reports are mailed with the send-progress dialog, the
    # raising thread's own (modeless) one.
    ('plain_plugin_host', 'in_thread_plugin', 'host', 'access', 'send',
     dict(log='in_thread_plugin', count=1, frame=True, plugin=['custom-data same-thread=1 raising-thread=1'],
          host=['send dialog raising-thread=1'], mails=1, exit=0)),
    ('plain_plugin_host', 'in_thread_plugin', 'plugin', 'throw', '',
     dict(log='in_thread_plugin', count=1, frame=True, plugin=['custom-data same-thread=1 raising-thread=1'],
          mails=1, exit=0)),
    ('plain_plugin_host', 'in_thread_plugin', 'main', 'access', '',
     dict(log='in_thread_plugin', count=1, frame=True, plugin=['custom-data same-thread=1 raising-thread=1'],
          mails=1, exit=1)),
    # A library of an older build (its RVDATA, none of the reporter's
    # exports): the program's reporter resolves its frames and finds no
    # events to run. Its C++ exception ends in its own run time's abort,
    # which no reporter sees.
    ('plugin_host', 'plain_plugin', 'host', 'access', '',
     dict(log='plugin_host', count=1, frame=True, text=[': plugin_host'], absent=['Plugin: reporting'], exit=0)),
    ('plugin_host', 'plain_plugin', 'host', 'throw', '', dict(log=None, exit=3)),
    # The program exports ExceptionManager but its reporter is not running:
    # the library reports in the raising thread, with the options of the
    # program it chose at its start-up, and says why.
    ('plugin_host', 'reporting_plugin', 'host', 'access', 'stopped',
     dict(log='plugin_host', count=1, frame=True,
          text=['not by the program: the program\'s crash reporter is not running'],
          plugin=['custom-data same-thread=1 raising-thread=1'], exit=0)),
    # The library's own handlers do not know its debug data's password; the
    # program's are asked next.
    ('plugin_host', 'secret_plugin', 'host', 'access', '',
     dict(log='plugin_host', count=1, frame=True, host=['password asked'], exit=0)),
    # Garbled shared options of the library: its RVDATA options hold.
    ('plugin_host', 'reporting_plugin', 'host', 'access', 'corrupt',
     dict(log='plugin_host', count=1, frame=True, host=['garbled 1'], exit=0)),
    # Options the library changes at run time are the ones in force, and
    # another module reads them.
    ('plugin_host', 'reporting_plugin', 'host', 'access', 'own-options',
     dict(log='changed', count=1, frame=True, host=['shared loaded=1 HandlingOptions=80 OutputPath=Z:'], exit=0)),
    ('plugin_host', 'reporting_plugin', 'host', 'access', 'options-in-event',
     dict(log='changed', count=1, frame=True, host=['shared loaded=1 HandlingOptions=80 OutputPath=%'], exit=0)),
    # An error the library describes by text goes to the program's reporter.
    ('plugin_host', 'reporting_plugin', 'main', 'access', 'text',
     dict(log='plugin_host', count=1, text=['EPluginError', 'reported as text', 'Load'], host=['returned'], exit=0)),
    # The program's reporter mails the report with the file that the
    # library's handler attaches through its export.
    ('plugin_host', 'reporting_plugin', 'host', 'access', 'mail',
     dict(log='plugin_host', count=1, frame=True, plugin=['attached-files'], mails=1,
          attached=['plugin-note.txt'], exit=0)),
    # Faults of four library threads and four program threads at once.
    ('plugin_host', 'reporting_plugin', 'host', 'access', 'storm',
     dict(log='plugin_host', count=8, host=['thread ended 1'] * 8, exit=0)),
    # One freeze watchdog in the process: the program's, when the library
    # defers to it.
    ('plugin_host', 'reporting_plugin', 'main', 'access', 'freeze',
     dict(log=None, host=['state forwarding=1 watchdog=0'] * 2, exit=0)),
    ('plain_plugin_host', 'reporting_plugin', 'main', 'access', 'freeze',
     dict(log=None, host=['state forwarding=0 watchdog=1'], exit=0)),
    # Unloaded, the library leaves the program's reporter whole.
    ('plugin_host', 'reporting_plugin', 'main', 'access', 'unload',
     dict(log='plugin_host', count=1, host=['unloaded 1'], host_frame=True, exit=1)),
    # A library thread that ends while the program ends.
    ('plugin_host', 'reporting_plugin', 'main', 'access', 'linger', dict(log=None, exit=0)),
]


def lines_of(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding='cp936', errors='replace') as file:
        return file.read().splitlines()


def has_line(report, unit, line):
    """A call-stack row of `unit` at `line` (the cell reads "117[3]")."""
    for cells in call_stack_rows(report):
        if len(cells) > 5 and cells[2].endswith(unit) and re.match(str(line) + r'\b', cells[5]):
            return True
    return False


def contains_in_order(lines, expected):
    """Each expected line begins some line, as often as expected lists it."""
    remaining = list(lines)
    for wanted in expected:
        found = next((line for line in remaining if line.startswith(wanted)), None)
        if found is None:
            return False
        remaining.remove(found)
    return True


def run_row(row):
    host, plugin, thread, fault, twist, expected = row
    name = ' '.join(part for part in (host, plugin, thread, fault, twist) if part)
    problems = []
    folder = tempfile.mkdtemp(prefix='arrangement-')
    try:
        environment = dict(os.environ, PLUGIN_RUN_FOLDER=windows_path(folder))
        command = EMULATOR + [os.path.join(BUILD, host + '.exe'), 'run',
                              windows_path(os.path.join(BUILD, plugin + '.dll')), thread, fault]
        command += [twist] if twist else []
        try:
            code = subprocess.run(command, capture_output=True, timeout=180, env=environment).returncode
        except subprocess.TimeoutExpired:
            code = 'timed out'
        if code != expected['exit']:
            problems.append(f'exit code {code}, not {expected["exit"]}')
        logs = {os.path.splitext(os.path.basename(path))[0]: path for path in glob.glob(os.path.join(folder, '*.rvl'))}
        wanted = expected['log']
        if wanted is None and logs:
            problems.append(f'logs {sorted(logs)}, none expected')
        if wanted is not None:
            if set(logs) != {wanted}:
                problems.append(f'logs {sorted(logs)}, not {wanted}')
            reports = read_reports(EMULATOR, READER, logs[wanted]) if wanted in logs else []
            count = sum(int(report.get('count') or 0) for report in reports)
            if count != expected['count']:
                problems.append(f'{count} reports, not {expected["count"]}')
            text = ' '.join(report.get('text', '') for report in reports)
            for part in expected.get('text', []):
                if part not in text:
                    problems.append(f'no "{part}" in the report')
            for part in expected.get('absent', []):
                if part in text:
                    problems.append(f'"{part}" in the report')
            if expected.get('frame') and not any(has_line(r, 'Plugin.cpp', FAULT_LINES[fault]) for r in reports):
                problems.append(f'no Plugin.cpp line {FAULT_LINES[fault]} in the call stack')
            if expected.get('host_frame') and not any(has_line(r, 'PluginHost.cpp', HOST_FAULT_LINE) for r in reports):
                problems.append(f'no PluginHost.cpp line {HOST_FAULT_LINE} in the call stack')
        host_lines = lines_of(os.path.join(folder, 'host-events.txt'))
        if not contains_in_order(host_lines, expected.get('host', [])):
            problems.append(f'host events {host_lines}')
        plugin_lines = lines_of(os.path.join(folder, 'plugin-events.txt'))
        if not contains_in_order(plugin_lines, expected.get('plugin', [])):
            problems.append(f'library events {plugin_lines}')
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return name, problems


SMTP_PORT = 18377  # SendingPlugin.settings
mails = []


class SmtpRecorder(socketserver.StreamRequestHandler):
    """Just enough SMTP to take a report: every command is answered as
    accepted, and each message's data is kept."""

    def do(self, reply):
        self.wfile.write(reply.encode() + b'\r\n')

    def handle(self):
        self.do('220 recorder')
        while True:
            line = self.rfile.readline()
            if not line:
                return
            command = line.decode('latin-1').strip().upper()
            if command.startswith('DATA'):
                self.do('354 go on')
                data = []
                while (line := self.rfile.readline()) and line.rstrip(b'\r\n') != b'.':
                    data.append(line)
                mails.append(b''.join(data))
                self.do('250 kept')
            elif command.startswith('QUIT'):
                self.do('221 bye')
                return
            elif command.startswith('EHLO'):
                self.do('250 recorder')
            else:
                self.do('250 ok')


def attached_files(mail):
    """The names of the files a mail carries, those inside its zip archives
    included."""
    names = set()
    for part in email.message_from_bytes(mail).walk():
        payload = part.get_payload(decode=True) if not part.is_multipart() else None
        if part.get_filename():
            names.add(part.get_filename())
        if payload and payload.startswith(b'PK'):
            with zipfile.ZipFile(io.BytesIO(payload)) as archive:
                names.update(os.path.basename(name.replace('\\', '/')) for name in archive.namelist())
    return names


def main():
    failures = 0
    socketserver.ThreadingTCPServer.allow_reuse_address = True
    recorder = socketserver.ThreadingTCPServer(('127.0.0.1', SMTP_PORT), SmtpRecorder)
    threading.Thread(target=recorder.serve_forever, daemon=True).start()
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for name, problems in pool.map(run_row, ROWS):
            print(('FAIL ' if problems else 'ok   ') + name)
            for problem in problems:
                print('     ' + problem)
            failures += bool(problems)
    recorder.shutdown()
    expected_mails = sum(row[5].get('mails', 0) for row in ROWS)
    if len(mails) != expected_mails:
        print(f'FAIL {len(mails)} mails, not {expected_mails}')
        failures += 1
    attached = set().union(*(attached_files(mail) for mail in mails))
    for row in ROWS:
        for name in row[5].get('attached', []):
            if name not in attached:
                print(f'FAIL no mail carries {name}: {sorted(attached)}')
                failures += 1
    if failures:
        sys.exit(f'{failures} of {len(ROWS)} arrangements failed')
    print(f'all {len(ROWS)} arrangements passed')


if __name__ == '__main__':
    main()
