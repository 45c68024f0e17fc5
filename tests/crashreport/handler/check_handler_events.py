#!/usr/bin/python3
"""Runs the scenarios of handler_scenario that show the program's side of a
report (ScenarioEvents.cpp) and checks what they wrote and logged: the
program's registered handlers of every event kind run with the exception's
record, and their verdicts stand (a stopped report, a vetoed save retried,
a vetoed send, a failed send retried); a repeat is sent again unless the
log's repeat rule counts it, and one the program stopped is not counted; the report names the focused control (a
password box as stars); a handler that faults, and a message that faults
when read, leave the report whole; an exception that comes back from a
synchronised call is reported once, where it was thrown; a log whose place
names an environment variable is found there; a program run under the
development environment's file name says so in its dialog.

  check_handler_events.py PROGRAM EMULATOR...
"""

import os
import re
import shutil
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from handler_runs import check, finish, first_row, ran, report_field  # noqa: E402


def check_events(program, emulator):
    with ran(program, emulator, 'events') as (scenario, events):
        for line in ('notify report=1 stack=1', 'handled notify', 'custom data', 'attached files', 'password',
                     'went on'):
            check(line in events, f'events: "{line}" in {events}')
        # The first exception's upload fails and is tried twice (the error
        # handler asks once), the second's once.
        check(events.count('web fields') == 3 and events.count('error 7') == 3,
              f'events: three upload attempts, each failing: {events}')
        for action in range(8):
            expected = 0 if action in (4, 5) else 2
            check(events.count(f'action {action}') == expected, f'events: action {action} {expected} times: {events}')
        reports = scenario.reports()
        check(len(reports) == 2, f'events: two reports, got {len(reports)}')
        text = reports[0]['text'] if reports else ''
        custom = [line for line in text.split('\\n') if re.match(r'\s+\d+\.\d+ Build\s*: 42$', line)]
        check(len(custom) == 1, f'events: the custom data is in the report: {custom}')
        archive = os.path.join(scenario.folder, 'BugReport.zip')
        names = zipfile.ZipFile(archive).namelist() if os.path.exists(archive) else []
        check('attached.txt' in names, f'events: the attached file goes with the report: {names}')


def check_verdicts(program, emulator):
    with ran(program, emulator, 'notify-veto') as (scenario, events):
        check('handled=1' in events and not scenario.reports(),
              f'notify veto: handled without a report: {events}')
        check(not any(line.startswith('action') for line in events), f'notify veto: no action follows: {events}')
    with ran(program, emulator, 'vetoes') as (scenario, events):
        check(len(scenario.reports()) == 1, 'vetoes: the save vetoed once and retried is in the log')
        check(events.count('error 3') == 1 and 'action 6' in events,
              f'vetoes: one failed save, the web branch begun: {events}')
        check('action 7' not in events and 'web fields' not in events,
              f'vetoes: the vetoed web branch sends nothing: {events}')


# Scenario → reports in the log, their counts, sends begun.
REPEAT_CASES = [
    ('repeat-rule-off', ['1', '1'], 2),
    ('repeat-rule-on', ['2'], 1),
    ('repeat-stopped', ['1'], 1),
]


def check_repeats(program, emulator):
    for name, counts, sends in REPEAT_CASES:
        with ran(program, emulator, name) as (scenario, events):
            found = [report['count'] for report in scenario.reports()]
            check(found == counts, f'{name}: counts {found}, expected {counts}')
            check(events.count('action 6') == sends, f'{name}: {sends} sends: {events}')


def check_focus(program, emulator):
    with ran(program, emulator, 'focus') as (scenario, events):
        check(events.count('focus taken') == 2, f'focus: the edit boxes took the focus: {events}')
        reports = scenario.reports()
        fields = [(report_field(r, '4.3'), report_field(r, '4.4')) for r in reports]
        check(fields == [('Edit', '******'), ('Edit', 'visible text')], f'focus: control class and text {fields}')


def check_faulting_program_code(program, emulator):
    with ran(program, emulator, 'event-fault') as (scenario, events):
        check('internal ExceptionLog.ExceptionNotify' in events, f'event fault: an internal error of the event: {events}')
        check('second handler' in events and 'went on' in events, f'event fault: the rest goes on: {events}')
        check(len(scenario.reports()) == 1, 'event fault: the report is in the log')
    with ran(program, emulator, 'message-fault') as (scenario, events):
        reports = scenario.reports()
        check(len(reports) == 1, f'message fault: one report, got {len(reports)}')
        check(reports and reports[0]['message'].startswith("The exception's message cannot be read"),
              f'message fault: the message says so: {reports[0]["message"] if reports else None!r}')
        check(reports and reports[0]['class'].endswith('EUnreadable'), 'message fault: the class is named')
        check(scenario.returncode == 1, f'message fault: the program ends with code 1, got {scenario.returncode}')


def check_synchronised_call(program, emulator):
    with ran(program, emulator, 'synchronised-call') as (scenario, events):
        reports = scenario.reports()
        check(len(reports) == 1, f'synchronised call: one report, got {len(reports)}')
        procedure = first_row(reports[0])[1] if reports else None
        check(procedure == 'ThrowInSynchronisedCall', f'synchronised call: reported where thrown, not {procedure!r}')
        check('went on' in events, f'synchronised call: the program goes on: {events}')


def check_log_name_variable(program, emulator):
    with ran(program, emulator, 'log-name-variable') as (scenario, events):
        check(len(scenario.reports()) == 1, 'log name: the log is where its variable says')


def check_dialog_message(program, emulator):
    """An event handler sets the dialog's message for its exception only."""
    with ran(program, emulator, 'dialog-message') as (scenario, events):
        dialogs = [line for line in events if line.startswith('dialog ')]
        check(dialogs == ["dialog message A message of the program's own.", "dialog 2 A message of the program's own.",
                          'dialog message second.', 'dialog 2 second.'],
              f'dialog message: the program\'s for the first exception, its own for the second: {dialogs}')
        check(events.count('classic restart=Restart application. coloured=1') == 2,
              f'dialog message: the program\'s own restart text, coloured: {events}')


def check_development_environment(program, emulator):
    """Run under the development environment's file name, the dialog says the
    environment raised the exception and is not coloured."""
    folder = tempfile.mkdtemp(prefix='ide-')
    try:
        ide = os.path.join(folder, 'bds.exe')
        shutil.copy(program, ide)
        with ran(ide, emulator, 'dialog-message') as (scenario, events):
            check(events.count('classic restart=Restart the IDE coloured=0') == 2,
                  f'development environment: its restart text, not coloured: {events}')
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    program = sys.argv[1]
    emulator = sys.argv[2:]
    check_events(program, emulator)
    check_verdicts(program, emulator)
    check_repeats(program, emulator)
    check_focus(program, emulator)
    check_faulting_program_code(program, emulator)
    check_synchronised_call(program, emulator)
    check_log_name_variable(program, emulator)
    check_dialog_message(program, emulator)
    check_development_environment(program, emulator)
    finish()


if __name__ == '__main__':
    main()
