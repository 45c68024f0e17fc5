"""From a processor fault to the saved log, with the real central handler:
the scenario program starts 20 threads and loads 30 modules, notes the
time, faults, and notes the time again when the log's after-save event
fires. Prints the median over ten crashes:
  crash_to_log_ms X

usage: crash_to_log.py HANDLER_SCENARIO.EXE WORK_FOLDER WINE_RUN
"""

import os
import shutil
import statistics
import subprocess
import sys

CRASHES = 10


def main():
    program, work, wine_run = sys.argv[1:4]
    times = []
    for crash in range(CRASHES):
        folder = os.path.join(work, 'crash-%d' % crash)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        subprocess.run([wine_run, program, 'bench', 'Z:' + folder.replace('/', '\\')], capture_output=True,
                       timeout=120)
        with open(os.path.join(folder, 'events.txt')) as file:
            marks = dict(line.split(' ', 1) for line in file.read().splitlines() if line.startswith(('fault', 'saved')))
        if 'fault' not in marks or 'saved' not in marks:
            sys.exit('crash %d: no saved log (%s)' % (crash, marks))
        times.append((int(marks['saved']) - int(marks['fault'])) / 1000.0)
    print('crash_to_log_ms %.1f' % statistics.median(times))


if __name__ == '__main__':
    main()
