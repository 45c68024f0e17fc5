#!/usr/bin/python3
"""Runs handler_scenario under Wine with the real central handler and checks
the log it leaves, read back by the program's own log parser: one report
per fault with the exception's class, message, address and Exception ID; a
repeat of the same fault counted, another fault with another ID; the
faulting function's file and line equal to addr2line's on the DWARF copy;
the CPU section's registers equal to the fault's context; the compilation
date equal to the build time in the program's own RVDATA header. Then a
table of exception filters, each with its effect on the log and the action,
and a report with a screenshot: the minimised window brought back, the
picture a valid PNG of the window's size, attached to the report's archive
and gone from the temporary folder afterwards. Last, faults in libraries
with options of their own, kept or handed over to the program's, a
restart, which starts the program again in the folder it was started in,
and the reporter's own failure under a debugger, mailed to its author.

  check_handler_log.py PROGRAM DWARF_DIR ADDR2LINE EMULATOR...
"""

import datetime
import email.utils
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../../tools/rvdata'))
from line_table import source_name  # noqa: E402
from pe_image import PEImage  # noqa: E402
from handler_runs import Scenario, check, finish, first_row, windows_path  # noqa: E402


def context_of(events):
    for line in events:
        if line.startswith('context '):
            return dict(pair.split('=') for pair in line.split()[1:])
    return {}


def modules_of(events):
    for line in events:
        if line.startswith('modules '):
            return {name.lower() for name in line[len('modules '):].split('|')}
    return set()


def listed_modules(report):
    """The bare names of the modules section's rows."""
    lines = report['text'].split('\\n')
    start = next((i for i, line in enumerate(lines) if line.startswith('|Handle')), len(lines))
    names = set()
    for line in lines[start + 1:]:
        if not line.startswith(('|', '-')):
            break
        cells = [cell.strip() for cell in line.strip('|').split('|')]
        if re.fullmatch(r'[0-9A-F]{8}', cells[0]):
            names.add(cells[1].lower())
    return names


def faulting_instruction(report, address):
    """The assembler line marked as the exception's, if it is at `address`."""
    for line in report['text'].split('\\n'):
        if line.startswith(address + ' ') and line.rstrip().endswith('<-- EXCEPTION'):
            return line
    return None


def registers_of(report):
    return dict(re.findall(r'(E[A-Z]{2}): ([0-9A-F]{8})', report['text']))


def addr2line(addr2line_path, dwarf, address):
    """Function, file (its path in the repository, as units are named) and
    line of an address."""
    out = subprocess.run([addr2line_path, '-f', '-C', '-e', dwarf, '%x' % address],
                         capture_output=True, text=True, check=True).stdout.splitlines()
    location = re.sub(r' \(discriminator \d+\)$', '', out[1])
    file, _, line = location.rpartition(':')
    return out[0], source_name(file), int(line) if line.isdigit() else 0


def header_build_time(program):
    """The build time of the RVDATA header (offset 6, a date-time double
    counted in days from 1899-12-30), as stored: UTC."""
    header = PEImage(program).resource(10, 'RVDATA')
    days = struct.unpack_from('<d', header, 6)[0]
    return datetime.datetime(1899, 12, 30, tzinfo=datetime.timezone.utc) + datetime.timedelta(days=days)


def check_log_bytes(path, count):
    """The log's own bytes: `count` reports, each ended by three line breaks
    after its last line, so that a run of four line breaks (and no longer
    run) stands between two reports and after the last, which is what
    readers of the log split on."""
    with open(path, 'rb') as file:
        data = file.read()
    breaks = [len(run) // 2 for run in re.findall(rb'(?:\r\n){2,}', data)]
    check(data.endswith(b'\r\n' * 4) and not data.endswith(b'\r\n' * 5),
          f'the log ends with four line breaks: {data[-12:]!r}')
    check(breaks.count(4) == count and max(breaks, default=0) == 4,
          f'{count} runs of four line breaks in the log, none longer: {breaks}')
    parts = data.split(b'\r\n' * 4)
    check(len(parts) == count + 1 and parts[-1] == b'' and all(parts[:-1]),
          f'the log splits into {count} reports at its runs of four line breaks: {len(parts) - 1}')


def check_reports(program, dwarf_dir, addr2line_path, emulator):
    scenario = Scenario(program, emulator)
    try:
        first = scenario.crash('read-violation')
        second = scenario.crash('read-violation')
        other = scenario.crash('divide-by-zero')
        thrown = scenario.crash('runtime-error')
        for name, events in (('first', first), ('second', second), ('other', other), ('thrown', thrown)):
            check(not any(line.startswith('internal') for line in events), f'{name}: internal error {events}')
        reports = scenario.reports()
        check(len(reports) == 3, f'three reports in the log, got {len(reports)}')
        if len(reports) != 3:
            return
        fault, divide, runtime = reports
        check_log_bytes(os.path.join(scenario.folder, 'crash.rvl'), 3)
        check(fault['count'] == '2', f'the repeated fault counts 2, got {fault["count"]!r}')
        check(divide['count'] == '1' and runtime['count'] == '1', 'the other faults count 1')
        ids = {fault['id'], divide['id'], runtime['id']}
        check(len(ids) == 3 and all(re.fullmatch(r'[0-9A-F]{4}', i) for i in ids), f'three distinct IDs: {ids}')
        check(runtime['class'] == 'std::runtime_error', f'class of the throw: {runtime["class"]!r}')
        check(runtime['message'] == 'nobody catches this.', f'message of the throw: {runtime["message"]!r}')
        # These faults come right after the reporter starts, while it may
        # still read ahead on its own thread: that thread is none of the
        # program's, in no report.
        check(not any('TModuleFactsGatherer' in report['text'] for report in reports),
              'the reporter\'s reading ahead is not one of the program\'s threads')
        built = header_build_time(program)
        for report in reports:
            try:
                shown = email.utils.parsedate_to_datetime(report['built'])
            except (TypeError, ValueError):
                shown = None
            check(shown is not None and abs((shown - built).total_seconds()) < 1,
                  f'compilation date {report["built"]!r} is the header\'s {built}')

        dwarf = os.path.join(dwarf_dir, os.path.basename(program))
        base = PEImage(program).image_base
        dwarf_base = PEImage(dwarf).image_base
        # The instruction each fault stops at: a load through a pointer, a
        # division.
        for name, report, events, function, instruction in (
                ('read violation', fault, first, 'ReadViolation', r'\s(mov|movzx|movsx)\s.*\['),
                ('divide by zero', divide, other, 'DivideByZero', r'\si?div\s')):
            context = context_of(events)
            toolhelp = modules_of(events)
            missing = toolhelp - listed_modules(report)
            check(toolhelp and not missing, f'{name}: modules Toolhelp sees are listed; missing {missing}')
            marked = faulting_instruction(report, context.get('EIP', '?'))
            check(marked is not None and re.search(instruction, marked),
                  f'{name}: the faulting instruction is disassembled and marked: {marked!r}')
            check(report['address'] == context.get('EIP'),
                  f'{name}: address {report["address"]} is the fault\'s EIP {context.get("EIP")}')
            registers = registers_of(report)
            for register in ('EAX', 'EBX', 'ECX', 'EDX', 'ESI', 'EDI', 'ESP', 'EIP'):
                check(registers.get(register) == context.get(register),
                      f'{name}: {register} {registers.get(register)} == {context.get(register)}')
            unit, procedure, line = first_row(report)
            oracle_function, oracle_file, oracle_line = addr2line(
                addr2line_path, dwarf, int(report['address'], 16) - base + dwarf_base)
            check(procedure == function and oracle_function == function,
                  f'{name}: procedure {procedure!r}, addr2line {oracle_function!r}')
            check(unit == oracle_file and line == oracle_line,
                  f'{name}: {unit}:{line} == addr2line {oracle_file}:{oracle_line}')
    finally:
        scenario.close()


# Filter (class,type,dialog,handler,action[,message]) → scenario, reports in
# the log, the dialog line ('' for none) and the program's end ('' when it
# is not ended by the reporter).
FILTER_CASES = [
    ('by class, no dialog, terminate', 'std::runtime_error,0,0,2,1', 'runtime-error', 1, '', 'terminate restart=0'),
    ('by ancestor class, restart', 'std::exception,2,1,2,2', 'runtime-error', 1, '', 'terminate restart=1'),
    ('by message, message-style dialog', 'std::runtime_error,0,3,2,0,Please restart', 'runtime-error', 1,
     'dialog 2 Please restart', ''),
    ('other dialog type: message box', 'std::runtime_error,0,2,2,0', 'runtime-error', 1,
     'dialog 1 nobody catches this.', ''),
    ('handled without report', 'std::runtime_error,0,3,1,1', 'runtime-error', 0, '', ''),
    ('ignored', 'std::runtime_error,0,3,0,1', 'runtime-error', 0, '', ''),
    ('handled exceptions only: no match', 'std::runtime_error,1,3,1,1', 'runtime-error', 1, '', ''),
    ('other class: no match', 'std::runtime_error,0,3,1,1', 'logic-error', 1, '', ''),
]


def check_filters(program, emulator):
    for name, filter_spec, scenario_name, reports, dialog, end in FILTER_CASES:
        scenario = Scenario(program, emulator)
        try:
            events = scenario.crash(scenario_name, filter_spec)
            check(len(scenario.reports()) == reports, f'filter {name}: {reports} reports in the log')
            dialogs = [line for line in events if line.startswith('dialog')]
            check(dialogs == ([dialog] if dialog else []), f'filter {name}: dialog {dialogs}')
            ends = [line for line in events if line.startswith('terminate')]
            check(ends == ([end] if end else []), f'filter {name}: {ends}')
            saved = 'action 2' in events and 'action 3' in events
            check(saved == (reports == 1), f'filter {name}: log actions {events}')
        finally:
            scenario.close()


def check_restart(program, emulator):
    """A restart starts the program again in the folder that was current
    when it started, not in its own folder."""
    scenario = Scenario(program, emulator)
    started_in = tempfile.mkdtemp(prefix='restart-')
    try:
        scenario.crash('restart', 'std::runtime_error,0,0,2,2', cwd=started_in)
        deadline = time.monotonic() + 60
        restarted = []
        while not restarted and time.monotonic() < deadline:
            restarted = [line for line in scenario.events() if line.startswith('restarted in ')]
            time.sleep(0.5)
        check(len(scenario.reports()) == 1, f'restart: {len(scenario.reports())} reports')
        check(restarted == ['restarted in ' + windows_path(started_in)],
              f'restart: started again in {restarted}, not in {windows_path(started_in)}')
    finally:
        scenario.close()
        shutil.rmtree(started_in, ignore_errors=True)


# How the recording MAPI program answers → the mail program that takes the
# internal error's report.
INTERNAL_ERROR_MAIL_CASES = [
    ('the MAPI program sends it', 'ok', 'mapi.txt'),
    ('the MAPI program fails: a mailto link instead', 'send-fails', 'mailto.txt'),
]


def check_internal_error_mail(program, emulator):
    """The reporter fails while a developer runs the program under a
    debugger: its internal-error handler writes its report beside the
    program, asks, and on Yes hands it to the mail program, addressed to the
    options' InternalErrorAddress; the program goes on."""
    runner = [windows_path(os.path.join(os.path.dirname(program), 'debug_runner.exe'))]
    report = os.path.splitext(program)[0] + '.log'
    for name, mode, record in INTERNAL_ERROR_MAIL_CASES:
        scenario = Scenario(windows_path(program), emulator + runner, {'HANDLER_MAPI_MODE': mode})
        try:
            events = scenario.crash('internal-error-mail')
            check('asked' in events and 'went on' in events and 'informed' not in events,
                  f'internal error, {name}: asked, and the program went on: {events}')
            text = open(report, encoding='cp936', errors='replace').read() if os.path.exists(report) else ''
            check('Section   : 703' in text, f'internal error, {name}: the report beside the program: {text!r}')
            path = os.path.join(scenario.folder, record)
            mail = open(path, encoding='cp936', errors='replace').read() if os.path.exists(path) else ''
            check('author@aldenfor.test' in mail and ('handler_scenario.log' in mail or '703' in mail),
                  f'internal error, {name}: {record} holds the report for its author: {mail!r}')
        finally:
            scenario.close()
            if os.path.exists(report):
                os.remove(report)


def check_thread_class(program, emulator):
    """A thread of the framework's thread class is captioned with the class
    of its object."""
    scenario = Scenario(program, emulator)
    try:
        scenario.crash('worker')
        reports = scenario.reports()
        text = reports[0]['text'] if reports else ''
        check(re.search(r'Running Thread: ID=\d+; Priority=-?\d+; Class=TScenarioWorker', text),
              'worker: the framework thread is captioned with its class')
        # Both of the thread's captions (its stack now and where it was
        # created) give the priority the thread set itself.
        captions = re.findall(r'(Running|Calling) Thread: ID=\d+; Priority=(-?\d+); Class=TScenarioWorker', text)
        check(sorted(captions) == [('Calling', '-1'), ('Running', '-1')],
              f'worker: both captions give its priority below normal: {captions}')
    finally:
        scenario.close()


def check_failing_step(program, emulator):
    """A step that fails while other threads are held: the failure is the
    reporter's internal error with the step's number, and the held thread
    runs again."""
    scenario = Scenario(program, emulator)
    try:
        events = scenario.crash('failing-step')
        check('internal 703' in events, f'failing step: internal error of step 703 in {events}')
        check('worker running=1' in events, f'failing step: the held thread runs again: {events}')
    finally:
        scenario.close()


def png_colours(path):
    """Width, height and the number of pixels of each RGB colour of an 8-bit
    palette PNG without filters (what the reporter writes)."""
    with open(path, 'rb') as file:
        data = file.read()
    at, palette, compressed = 8, b'', b''
    while at < len(data):
        length, kind = struct.unpack_from('>I4s', data, at)
        chunk = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            width, height = struct.unpack_from('>II', chunk)
        elif kind == b'PLTE':
            palette = chunk
        elif kind == b'IDAT':
            compressed += chunk
        at += 12 + length
    rows = zlib.decompress(compressed)
    counts = {}
    for y in range(height):
        for index in rows[y * (width + 1) + 1:(y + 1) * (width + 1)]:
            colour = tuple(palette[3 * index:3 * index + 3])
            counts[colour] = counts.get(colour, 0) + 1
    return width, height, counts


def check_screenshot(program, emulator):
    scenario = Scenario(program, emulator)
    try:
        events = scenario.crash('screenshot')
        check(not any(line.startswith('internal') for line in events), f'screenshot: internal error {events}')
        check('window iconic=0' in events, f'screenshot: the minimised window is restored first: {events}')
        check('screenshot left=0' in events, f'screenshot: the picture is removed after the send: {events}')
        check(len(scenario.reports()) == 1, 'screenshot: the report is in the log')
        archive = os.path.join(scenario.folder, 'BugReport.zip')
        if not os.path.exists(archive):
            check(False, f'screenshot: the failed send keeps {archive}: {os.listdir(scenario.folder)}')
            return
        with zipfile.ZipFile(archive) as zip_file:
            names = zip_file.namelist()
            check(names == ['crash.rvl', 'Screenshot.png'], f'screenshot: the attachments are {names}')
            if 'Screenshot.png' not in names:
                return
            png = os.path.join(scenario.folder, 'Screenshot.png')
            with open(png, 'wb') as file:
                file.write(zip_file.read('Screenshot.png'))
        result = subprocess.run(['pngcheck', png], capture_output=True, text=True)
        check(result.returncode == 0, f'screenshot: pngcheck {result.stdout.strip()} {result.stderr.strip()}')
        width, height, colours = png_colours(png)
        window = next((m.group(1) for m in map(re.compile(r'^window (\d+x\d+)$').match, events) if m), '?')
        check(f'{width}x{height}' == window, f'screenshot: the picture is {width}x{height}, the window {window}')
        # The window is painted white; the mouse pointer may cover a corner.
        white = colours.get((255, 255, 255), 0)
        check(white > 0.9 * width * height, f'screenshot: the restored window is painted: {white} white pixels')
    finally:
        scenario.close()


# Scenario → reports in the program's log, whether the library's message box
# was asked for.
MODULE_OPTIONS_CASES = [
    ('own-options', 0, True),
    ('forwarding-options', 1, False),
]


def check_module_options(program, emulator):
    for name, reports, box in MODULE_OPTIONS_CASES:
        scenario = Scenario(program, emulator)
        try:
            events = scenario.crash(name)
            check(not any(line.startswith(('internal', 'no library')) for line in events), f'{name}: {events}')
            check(len(scenario.reports()) == reports, f'{name}: {reports} reports in the program\'s log')
            dialogs = [line for line in events if line.startswith('dialog')]
            check(bool(dialogs) == box and all(line.startswith('dialog 1 ') for line in dialogs),
                  f'{name}: message box {box}: {dialogs}')
            if box:
                # The dialog gets the diagnosis for its pages: the stacks,
                # the lists (LogOptions 0x30 by default) and the code.
                details = next((line for line in events if line.startswith('details ')), '')
                counts = dict(pair.split('=') for pair in details.split()[1:])
                check(all(int(counts.get(key, 0)) > 0 for key in
                          ('stack', 'modules', 'processes', 'assembler', 'cpu', 'threads')),
                      f'{name}: the dialog has the diagnosis: {details!r}')
        finally:
            scenario.close()


def main():
    program, dwarf_dir, addr2line_path = sys.argv[1:4]
    emulator = sys.argv[4:]
    check_reports(program, dwarf_dir, addr2line_path, emulator)
    check_failing_step(program, emulator)
    check_thread_class(program, emulator)
    check_screenshot(program, emulator)
    check_module_options(program, emulator)
    check_filters(program, emulator)
    check_restart(program, emulator)
    check_internal_error_mail(program, emulator)
    finish()


if __name__ == '__main__':
    main()
