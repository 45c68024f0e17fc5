"""The examples as a user builds them, each run once under Wine: its
library fails on a thread of the program, and the program's log must hold
one report of it, the library's frame resolved to its source line and the
library's custom data in it. The builds:

- this build's examples/ (beside the reporter's sources);
- a project of its own that has the reporter's sources as a subdirectory
  (add_subdirectory), then examples/;
- examples/ alone against the reporter installed as a CMake package
  (cmake --install ... --component AldenforCrashReporter, find_package).

usage: check_examples.py <source folder> <build folder> <emulator...>
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE, BUILD = sys.argv[1:3]
EMULATOR = sys.argv[3:]
TOOLCHAIN = os.path.join(SOURCE, 'cmake', 'toolchain-i686-mingw32.cmake')
READER = os.path.join(BUILD, 'tests', 'crashreport', 'capture', 'plugin_host.exe')
JOBS = '4'

failures = []


def windows_path(path):
    return 'Z:' + path.replace('/', '\\')


def throw_line():
    with open(os.path.join(SOURCE, 'examples', 'ExampleLibrary.cpp'), encoding='utf-8') as file:
        return next(number for number, line in enumerate(file, 1) if 'throw std::runtime_error' in line)


def run(command, **options):
    result = subprocess.run(command, capture_output=True, text=True, errors='replace', **options)
    if result.returncode != 0:
        print(' '.join(command))
        print(result.stdout[-3000:], result.stderr[-3000:])
    return result.returncode == 0


def check_example(name, folder):
    """Runs the example program of `folder` and reads its log."""
    logs = tempfile.mkdtemp(prefix='example-log-')
    try:
        environment = dict(os.environ, EXAMPLE_LOG_FOLDER=windows_path(logs))
        quiet = subprocess.run(EMULATOR + [os.path.join(folder, 'example_program.exe'), 'quiet'],
                               capture_output=True, timeout=120, env=environment)
        code = subprocess.run(EMULATOR + [os.path.join(folder, 'example_program.exe')],
                              capture_output=True, timeout=120, env=environment).returncode
        problems = []
        if quiet.returncode != 0:
            problems.append(f'loading and unloading the library ended with {quiet.returncode}')
        # The failed thread is ended with exit code 1; the program goes on.
        if code != 1:
            problems.append(f'exit code {code}')
        log = os.path.join(logs, 'example_program.rvl')
        text = ''
        if os.path.exists(log):
            text = subprocess.run(EMULATOR + [READER, 'read', windows_path(log)], capture_output=True, text=True,
                                  errors='replace', timeout=120).stdout
        counts = re.findall(r'^report \d+ count=(\d+)$', text, re.MULTILINE)
        if counts != ['1']:
            problems.append(f'report counts {counts} in {sorted(os.listdir(logs))}')
        for part in ('class=std::runtime_error', "the example library's settings are missing",
                     'Library: example_library 1.0'):
            if part not in text:
                problems.append(f'no "{part}" in the report')
        if not re.search(r'\|[^|\n]*examples/ExampleLibrary\.cpp\s*\|[^\n]*\|\s*%d\b' % throw_line(), text):
            problems.append(f'no call-stack row of examples/ExampleLibrary.cpp line {throw_line()}')
        print(('FAIL ' if problems else 'ok   ') + name)
        for problem in problems:
            print('     ' + problem)
            failures.append(f'{name}: {problem}')
    finally:
        shutil.rmtree(logs, ignore_errors=True)


def build(name, source, folder, *definitions):
    configured = run(['cmake', '-S', source, '-B', folder, '-DCMAKE_TOOLCHAIN_FILE=' + TOOLCHAIN] +
                     list(definitions), timeout=300)
    if not (configured and run(['cmake', '--build', folder, '-j' + JOBS], timeout=1200)):
        failures.append(f'{name}: the build failed')
        print('FAIL ' + name + ': the build failed')
        return False
    return True


def main():
    check_example('beside the sources (this build)', os.path.join(BUILD, 'examples'))
    work = tempfile.mkdtemp(prefix='examples-')
    try:
        prefix = os.path.join(work, 'prefix')
        if run(['cmake', '--install', BUILD, '--component', 'AldenforCrashReporter', '--prefix', prefix],
               timeout=300):
            package = os.path.join(prefix, 'lib', 'cmake', 'AldenforCrashReporter')
            folder = os.path.join(work, 'installed')
            if build('against the installed package', os.path.join(SOURCE, 'examples'), folder,
                     '-DAldenforCrashReporter_DIR=' + package):
                check_example('against the installed package', folder)
        else:
            failures.append('the package did not install')

        project = os.path.join(work, 'project')
        os.makedirs(project)
        with open(os.path.join(project, 'CMakeLists.txt'), 'w', encoding='utf-8') as file:
            file.write('cmake_minimum_required(VERSION 3.25)\n'
                       'project(UserProject LANGUAGES C CXX RC)\n'
                       f'add_subdirectory("{SOURCE}" aldenfor EXCLUDE_FROM_ALL)\n'
                       f'add_subdirectory("{SOURCE}/examples" examples)\n')
        folder = os.path.join(work, 'subdirectory')
        if build('with the sources as a subdirectory', project, folder):
            check_example('with the sources as a subdirectory', os.path.join(folder, 'examples'))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        sys.exit(f'{len(failures)} failures')
    print('all passed')


if __name__ == '__main__':
    main()
