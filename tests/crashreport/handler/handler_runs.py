"""What the handler checks share: runs of handler_scenario under Wine, each
in a folder of its own, reading back its events and its log through the
program's own parser, and an upload recorder on loopback that may answer
slowly."""

import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../servers'))
from web_peers import Recorder, RecorderHandler  # noqa: E402

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print('FAIL: ' + message)
    return condition


def finish():
    if failures:
        sys.exit(f'{len(failures)} failures')
    print('all passed')


def windows_path(path):
    return 'Z:' + path.replace('/', '\\')


class Scenario:
    """One folder of runs; each run's exit code and time are kept."""

    def __init__(self, program, emulator, environment=None):
        self.program = program
        self.emulator = emulator
        self.environment = dict(os.environ, **(environment or {}))
        self.folder = tempfile.mkdtemp(prefix='handler-')
        self.returncode = None
        self.seconds = 0.0

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def crash(self, name, filter_spec=None, timeout=120, cwd=None):
        """Runs one scenario (in the folder `cwd`, when given); returns the
        lines its events file gained. A run past `timeout` is ended and its
        exit code is None."""
        before = self.events()
        arguments = ['crash', name, windows_path(self.folder)] + ([filter_spec] if filter_spec else [])
        started = time.monotonic()
        try:
            run = subprocess.run(self.emulator + [self.program] + arguments, capture_output=True,
                                 timeout=timeout, env=self.environment, cwd=cwd)
            self.returncode = run.returncode
        except subprocess.TimeoutExpired:
            self.returncode = None
        self.seconds = time.monotonic() - started
        return self.events()[len(before):]

    def events(self):
        path = os.path.join(self.folder, 'events.txt')
        if not os.path.exists(path):
            return []
        with open(path, encoding='cp936', errors='replace') as file:
            return file.read().splitlines()

    def reports(self):
        log = os.path.join(self.folder, 'crash.rvl')
        return read_reports(self.emulator, self.program, log) if os.path.exists(log) else []


def read_reports(emulator, program, log):
    """The reports of `log` as dictionaries of their fields, read back by
    `program`'s "read" mode (tests/crashreport/PrintLogReports.h)."""
    result = subprocess.run(emulator + [program, 'read', windows_path(log)],
                            capture_output=True, text=True, errors='replace', timeout=120)
    reports = {}
    for line in result.stdout.splitlines():
        match = re.match(r'^report (\d+) (\w+)=(.*)$', line)
        if match:
            reports.setdefault(int(match.group(1)), {})[match.group(2)] = match.group(3)
    return [reports[i] for i in sorted(reports)]


@contextlib.contextmanager
def ran(program, emulator, name, environment=None, timeout=120):
    """One run of a scenario in a folder of its own, removed afterwards:
    yields the scenario and the events it wrote."""
    scenario = Scenario(program, emulator, environment)
    try:
        yield scenario, scenario.crash(name, timeout=timeout)
    finally:
        scenario.close()


def call_stack_rows(report):
    """The call-stack table's entries as cells, thread captions left out."""
    lines = report['text'].split('\\n')
    start = next((i for i, line in enumerate(lines) if line.startswith('|Address')), len(lines))
    rows = []
    for line in lines[start + 1:]:
        if not line.startswith(('|', '-')):
            break
        cells = [cell.strip() for cell in line.strip('|').split('|')]
        if re.fullmatch(r'[0-9A-F]{8}', cells[0]):
            rows.append(cells)
    return rows


def first_row(report):
    """Unit, procedure and line of the call-stack table's first entry; the
    line cell reads "117[3]" (line and its offset in the procedure)."""
    rows = call_stack_rows(report)
    if not rows:
        return None, None, 0
    cells = rows[0]
    line = re.match(r'\d+', cells[5])
    return cells[2], cells[4], int(line.group()) if line else 0


def report_field(report, key):
    """The value of a numbered field ("4.3") of a report's text."""
    for line in report.get('text', '').split('\\n'):
        match = re.match(r'^\s+' + re.escape(key) + r' [^:]*: (.*)$', line)
        if match:
            return match.group(1).strip()
    return None


def microseconds(events, prefix):
    """The microseconds of the first event line "<prefix> <us>"."""
    for line in events:
        if line.startswith(prefix + ' '):
            return int(line.split()[-1])
    return None


class SlowUploads:
    """The upload recorder, answering each request `delay` seconds late;
    keeps the time at which it answered each one in microseconds of the
    clock Wine's performance counter reads (CLOCK_MONOTONIC_RAW), so they
    compare with the scenario's."""

    def __init__(self, delay=0.0):
        self.folder = tempfile.mkdtemp(prefix='handler-uploads-')
        self.recorder = Recorder(self.folder)
        self.answered = []
        uploads = self

        class Handler(RecorderHandler):
            def handle_request(self):
                time.sleep(delay)
                super().handle_request()
                uploads.answered.append(time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW) // 1000)

        self.recorder.RequestHandlerClass = Handler
        self.recorder.start()
        self.url = f'http://127.0.0.1:{self.recorder.port}/upload'

    def bodies(self):
        return [name for name in os.listdir(self.folder) if name.endswith('.body')]

    def close(self):
        self.recorder.stop()
        shutil.rmtree(self.folder, ignore_errors=True)
