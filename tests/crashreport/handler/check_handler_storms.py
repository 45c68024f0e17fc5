#!/usr/bin/python3
"""Runs the scenarios of handler_scenario that put a report under pressure
(ScenarioStorms.cpp) and checks that each ends in its reports, within
bounds: other threads held while they loop in the heap or hold its lock (20
runs each, four at a time); the heap used up; a background send beside
another thread's exception (the second report does not wait for the first
send, and the end of the program does); a crash dialog left open three
times as long as the handler may work, answered late and still logged and
sent; the send-progress dialog changing state during a slow send while the
main window is served; a frozen, minimised main window reported while it
still hangs.

  check_handler_storms.py quiet|windows PROGRAM EMULATOR...

"quiet" runs those that show no window (the held threads, the used-up
heap, the background send), "windows" the others, which take the screen.
"""

import concurrent.futures
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from handler_runs import SlowUploads, check, finish, microseconds, ran  # noqa: E402

RUNS = 20
AT_ONCE = 4
# A run that takes longer hangs.
RUN_LIMIT = 90


def one_run(program, emulator, name, environment=None):
    with ran(program, emulator, name, environment, RUN_LIMIT) as (scenario, events):
        return scenario.returncode, len(scenario.reports()), events, scenario.seconds


def check_held_threads(program, emulator):
    for name in ('hold-malloc', 'hold-heaplock'):
        with concurrent.futures.ThreadPoolExecutor(AT_ONCE) as pool:
            runs = list(pool.map(lambda _: one_run(program, emulator, name), range(RUNS)))
        hung = sum(1 for code, _, _, _ in runs if code is None)
        reported = sum(1 for code, reports, _, _ in runs if code == 1 and reports == 1)
        check(hung == 0 and reported == RUNS,
              f'{name}: {reported} of {RUNS} runs reported and ended, {hung} hung; '
              f'{[(code, reports) for code, reports, _, _ in runs]}')


def check_heap_exhausted(program, emulator):
    code, reports, events, _ = one_run(program, emulator, 'heap-exhausted')
    check(code == 1 and reports == 1, f'heap exhausted: exit {code}, {reports} reports; {events}')


def check_background_send(program, emulator):
    # The peer answers late enough that the second report, made meanwhile,
    # comes first even on a busy machine.
    uploads = SlowUploads(delay=5.0)
    try:
        code, reports, events, seconds = one_run(program, emulator, 'background-send',
                                                 {'HANDLER_UPLOAD_URL': uploads.url})
        check(code == 1 and reports == 3, f'background send: exit {code}, {reports} reports; {events}')
        check(len(uploads.bodies()) == 3, f'background send: {len(uploads.bodies())} uploads of 3')
        reported = microseconds(events, 'worker reported')
        first_answer = min(uploads.answered) if uploads.answered else None
        check(reported is not None and first_answer is not None and reported < first_answer,
              f'background send: the second report waits for the first send: {reported} vs {first_answer}')
        check(seconds < 60, f'background send: bounded, took {seconds:.0f} s')
        # The worker's and the main thread's faults: objects the reporter made
        # and keeps until their sends end; the first is the scenario's own.
        objects = [line for line in events if line.startswith('send object=')]
        check(len(objects) == 3 and objects.count('send object=none') == 1
              and sum(line.startswith('send object=Access violation at address ') for line in objects) == 2,
              f'background send: the sends\' events have their objects: {objects}')
    finally:
        uploads.close()


def check_dialog_left_open(program, emulator):
    uploads = SlowUploads()
    try:
        code, reports, events, _ = one_run(program, emulator, 'long-dialog', {'HANDLER_UPLOAD_URL': uploads.url})
        shown, answered = microseconds(events, 'dialog shown'), microseconds(events, 'dialog answered')
        check(shown is not None and answered is not None and answered - shown >= 6000000,
              f'long dialog: open three times the handler\'s bound: {events}')
        check(code == 1 and reports == 1, f'long dialog: exit {code}, {reports} reports')
        check(len(uploads.bodies()) == 1, f'long dialog: {len(uploads.bodies())} uploads of 1')
    finally:
        uploads.close()


def check_send_progress(program, emulator):
    uploads = SlowUploads(delay=1.5)
    try:
        _, reports, events, _ = one_run(program, emulator, 'send-progress', {'HANDLER_UPLOAD_URL': uploads.url})
        states = [line for line in events if line.startswith('progress ') and '|' in line]
        check('progress dialog shown' in events, f'send progress: the dialog is shown: {events}')
        check(len(set(states)) >= 2, f'send progress: its state changes: {states}')
        check(any(line.startswith('main window served') for line in events),
              f'send progress: the main window is served meanwhile: {events}')
        check(reports == 1 and len(uploads.bodies()) == 1 and 'went on' in events,
              f'send progress: reported and sent: {reports}, {uploads.bodies()}')
    finally:
        uploads.close()


def check_main_held(program, emulator):
    """With the options holding the main thread, the waiting main thread
    serves no window while the report is sent; its window is served once
    it goes on."""
    uploads = SlowUploads(delay=1.5)
    try:
        _, reports, events, _ = one_run(program, emulator, 'send-progress-main-held',
                                        {'HANDLER_UPLOAD_URL': uploads.url})
        served = [i for i, line in enumerate(events) if line.startswith('main window served')]
        check('progress dialog shown' in events and 'went on' in events and reports == 1,
              f'main held: reported and sent with the dialog: {events}')
        check(served and 'went on' in events and served[0] > events.index('went on'),
              f'main held: the main window is served only after the report: {events}')
    finally:
        uploads.close()


def check_frozen_minimised(program, emulator):
    with ran(program, emulator, 'frozen-minimised', timeout=RUN_LIMIT) as (scenario, events):
        saved, woke = microseconds(events, 'saved'), microseconds(events, 'woke')
        check(scenario.reports() and saved is not None and woke is not None and saved < woke,
              f'frozen, minimised: reported while it hangs: {events}')


PARTS = {
    'quiet': (check_held_threads, check_heap_exhausted, check_background_send),
    'windows': (check_dialog_left_open, check_send_progress, check_main_held, check_frozen_minimised),
}


def main():
    part, program = sys.argv[1:3]
    emulator = sys.argv[3:]
    for run_check in PARTS[part]:
        run_check(program, emulator)
    finish()


if __name__ == '__main__':
    main()
