"""From a processor fault to the saved log, with the real central handler,
against the floor: the scenario program starts 20 threads and loads 30
modules, notes the time, faults, and notes the time again when the log's
after-save event fires; the floor program does the same with only an
unhandled-exception filter that writes a text of the report's size to a file.
After a crash that is not counted, the two run in pairs (ten crashes each,
each first in half of the pairs); then the handler's timed build shows where
the time goes, the median of five crashes per stage ("other" is what no
timed routine took). Prints:
  report_bytes N
  stage_<name>_ms X (one line per stage)
  crash_to_log_floor_ms X
  crash_to_log_ms X
  crash_to_log_ratio X

usage: crash_to_log.py HANDLER_SCENARIO.EXE HANDLER_STAGES.EXE CRASH_FLOOR.EXE WORK_FOLDER WINE_RUN
"""

import os
import shutil
import statistics
import subprocess
import sys

CRASHES = 10
TIMED_CRASHES = 5


def crash(wine_run, command, folder):
    """Runs one crash in a fresh `folder`; its events: marks and stages."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run([wine_run] + command, capture_output=True, timeout=120)
    with open(os.path.join(folder, 'events.txt')) as file:
        lines = file.read().splitlines()
    marks = dict(line.split(' ', 1) for line in lines if line.startswith(('fault ', 'saved ')))
    if 'fault' not in marks or 'saved' not in marks:
        sys.exit('%s: no saved log (%s)' % (folder, marks))
    stages = {}
    for line in lines:
        if line.startswith('stage '):
            _, name, milliseconds = line.split()
            stages[name] = float(milliseconds)
    return (int(marks['saved']) - int(marks['fault'])) / 1000.0, stages


def windows_path(folder):
    return 'Z:' + folder.replace('/', '\\')


def main():
    scenario, timed, floor, work, wine_run = sys.argv[1:6]

    def ours(name):
        folder = os.path.join(work, name)
        return crash(wine_run, [scenario, 'bench', windows_path(folder)], folder)[0]

    # A first crash, not counted, warms the prefix and gives the report's size.
    ours('warm-up')
    report_bytes = os.path.getsize(os.path.join(work, 'warm-up', 'crash.rvl'))
    print('report_bytes %d' % report_bytes)

    def floor_run(name):
        folder = os.path.join(work, name)
        return crash(wine_run, [floor, windows_path(folder), str(report_bytes)], folder)[0]

    handler_times, floor_times = [], []
    for index in range(CRASHES):
        pair = [lambda: handler_times.append(ours('crash-%d' % index)),
                lambda: floor_times.append(floor_run('floor-%d' % index))]
        # Each goes first in half of the pairs.
        if index % 2:
            pair.reverse()
        for run in pair:
            run()

    runs = []
    for index in range(TIMED_CRASHES):
        folder = os.path.join(work, 'stages-%d' % index)
        runs.append(crash(wine_run, [timed, 'bench', windows_path(folder)], folder))
    for name in runs[0][1]:
        print('stage_%s_ms %.1f' % (name, statistics.median(stages[name] for _, stages in runs)))
    print('stage_other_ms %.1f' % statistics.median(total - sum(stages.values()) for total, stages in runs))

    floor_ms = statistics.median(floor_times)
    handler_ms = statistics.median(handler_times)
    print('crash_to_log_floor_ms %.1f' % floor_ms)
    print('crash_to_log_ms %.1f' % handler_ms)
    print('crash_to_log_ratio %.2f' % (handler_ms / floor_ms))


if __name__ == '__main__':
    main()
