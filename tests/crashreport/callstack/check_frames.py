#!/usr/bin/python3
"""Runs callstack_program under Wine and compares what the crash reporter
resolved with addr2line on the DWARF copies of the program and its library
(the oracle: the same addresses, read by binutils from the full debug
information).

  check_frames.py frames|lines PROGRAM DWARF_DIR ADDR2LINE EMULATOR...
"""

import bisect
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../../tools/rvdata'))
from inlined_code import attribute_to_callers, is_system_file  # noqa: E402
from line_table import line_ranges, source_name  # noqa: E402
from outside_code import is_outside, named_by_procedure  # noqa: E402
from pe_image import PEImage  # noqa: E402
from procedures import procedures  # noqa: E402

CHAIN = ['LevelB2', 'LibraryLevel', 'LevelA2', 'LevelB1', 'LevelA1']
LINE = 4
MODULE_ONLY = 1
PROCEDURE = 2  # a module without debug data, named by its exports
failures = []


def fail(message):
    failures.append(message)
    print('FAIL: ' + message)


def strip_parameters(function):
    if not function.endswith(')') and not function.endswith(') const'):
        return function
    depth = 0
    for i in range(len(function) - 1, -1, -1):
        c = function[i]
        if c == ')':
            depth += 1
        elif c == '(':
            depth -= 1
            if depth == 0:
                return function[:i]
    return function


class Oracle:
    def __init__(self, addr2line, dwarf_dir):
        self.addr2line = addr2line
        self.objdump = addr2line.replace('addr2line', 'objdump')
        self.cxxfilt = addr2line.replace('addr2line', 'c++filt')
        self.decoded = {}
        self.dwarf_dir = dwarf_dir
        self.images = {}
        self.starts = {}

    def image(self, module):
        path = os.path.join(self.dwarf_dir, module)
        if not os.path.exists(path):
            return None, None
        if module not in self.images:
            self.images[module] = PEImage(path)
        return path, self.images[module]

    def same_file(self, module, rva, ours, theirs):
        if ours == theirs:
            return True
        return self.decoded_lines(module).file_at(self.images[module].image_base + rva) == os.path.basename(ours)

    def decoded_lines(self, module):
        if module not in self.decoded:
            self.decoded[module] = DecodedLines(self.objdump, self.image(module)[0])
        return self.decoded[module]

    def procedure_starts(self, module):
        if module not in self.starts:
            self.starts[module] = [p.address for p in procedures(self.image(module)[1], self.cxxfilt)]
        return self.starts[module]

    def lookup(self, module, rvas):
        """Per rva: (function, file, line, inlined); line 0 when unknown.
        The function is the innermost one, as addr2line prints it without
        -i; the location too, except in code inlined from a system header,
        which is named by its innermost call site outside the system
        headers, and in code of a file outside the repository within a
        procedure that starts in such a file, which is named by where the
        procedure starts; `inlined` tells that the code was inlined."""
        found = self.locate(module, rvas)
        base = self.image(module)[1].image_base
        starts = self.procedure_starts(module)
        heads = {}
        for rva, (_, file, _, _) in zip(rvas, found):
            i = bisect.bisect_right(starts, base + rva) - 1
            if is_outside(file) and i >= 0:
                heads[rva] = starts[i] - base
        head_rvas = sorted(set(heads.values()))
        head_locations = dict(zip(head_rvas, self.locate(module, head_rvas))) if head_rvas else {}
        result = []
        for rva, (function, file, line, inlined) in zip(rvas, found):
            head = head_locations.get(heads.get(rva))
            if head is not None and is_outside(head[1]):
                file, line = head[1], head[2]
            result.append((function, file, line, inlined))
        return result

    def locate(self, module, rvas):
        """lookup without the rule for code outside the repository."""
        path, image = self.image(module)
        addresses = ['%x' % (image.image_base + rva) for rva in rvas]
        out = subprocess.run([self.addr2line, '-a', '-i', '-f', '-C', '-e', path],
                             input='\n'.join(addresses) + '\n',
                             capture_output=True, text=True, check=True).stdout.splitlines()
        blocks = []
        for line in out:
            if line.startswith('0x'):
                blocks.append([])
            else:
                blocks[-1].append(line)
        result = []
        for rva, block in zip(rvas, blocks):
            function = block[0]
            locations = [re.sub(r' \(discriminator \d+\)$', '', l) for l in block[1::2]]
            callers = [l for l in locations[1:] if not is_system_file(l)]
            # The innermost file as objdump reads it: see DecodedLines.
            innermost = self.decoded_lines(module).path_at(image.image_base + rva)
            location = callers[0] if is_system_file(innermost) and callers else locations[0]
            file, _, line = location.rpartition(':')
            file = source_name(file)
            # Whether the code is of a file outside the repository, objdump
            # decides too; it may name such a file by its base name alone.
            if location is locations[0] and is_outside(innermost) and not is_outside(file):
                file = source_name(innermost)
            result.append((strip_parameters(function), file, int(line) if line.isdigit() else 0, len(block) > 2))
        return result


def simple_name(function, cxxfilt):
    """The procedure's own name, as both sides can give it: addr2line takes
    it from the COFF symbols (mangled, one underscore short, left so) or from
    DWARF (unqualified)."""
    function = re.sub(r'@\d+$', '', function)
    if re.match(r'^_?Z[NL0-9]', function):
        mangled = '_' + function.lstrip('_')
        function = subprocess.run([cxxfilt, '-n', '-p', mangled], capture_output=True, text=True).stdout.strip()
    return function.rsplit('::', 1)[-1].lstrip('_')


class DecodedLines:
    """objdump --dwarf=decodedline of a module: the file of each row, the
    last row of an address holding. addr2line 2.40 names the wrong
    file of some DWARF 5 line tables (the compile unit's own file for code of
    its headers) while objdump reads them right; where the two differ only in
    the file, objdump decides. Rows are read per sequence: a row without a
    line ("-") ends one, and the rows at its address describe no code. The
    sequences come in the table's order, so such rows may follow the rows of
    the function that starts at that address, and must not take it."""

    ROW = re.compile(r'^(\S+)\s+(\d+|-)\s+(0x[0-9a-f]+)')

    def __init__(self, objdump, path):
        out = subprocess.run([objdump, '--dwarf=decodedline', path], capture_output=True, text=True).stdout
        rows = {}
        paths = {}  # base name -> the path objdump printed last above its rows
        sequence = []  # (address, path) of the rows since the last end
        for line in out.splitlines():
            match = self.ROW.match(line)
            if match:
                address = int(match.group(3), 16)
                if match.group(2) != '-':
                    sequence.append((address, paths.get(match.group(1), match.group(1))))
                    continue
                rows.update((a, p) for a, p in sequence if a < address)
                sequence = []
            elif line.startswith('/') and line.endswith(':'):
                paths[os.path.basename(line[:-1])] = line[:-1]
        self.addresses = sorted(rows)
        self.files = [rows[a] for a in self.addresses]

    def path_at(self, address):
        i = bisect.bisect_right(self.addresses, address) - 1
        return self.files[i] if i >= 0 else ''

    def file_at(self, address):
        return os.path.basename(self.path_at(address)) or None


def run(emulator, program, mode):
    result = subprocess.run(emulator + [program, mode], capture_output=True, text=True, errors='replace')
    if result.returncode != 0:
        sys.exit(f'{program} {mode} failed ({result.returncode}):\n{result.stderr}')
    return [line.split(' ', 5) for line in result.stdout.splitlines() if line.startswith(mode[:-1].upper() + ' ')]


def check_frames(rows, oracle):
    threads = {}
    for _, thread, kind, module, rva, names in rows:
        threads.setdefault(thread, []).append((int(kind), module, int(rva, 16), names.split('|')))
    for thread in ('raising', 'blocked'):
        frames = threads.get(thread, [])
        if not frames:
            fail(f'{thread}: no frames')
            continue
        for module in {m for _, m, _, _ in frames if oracle.image(m)[0]}:
            mine = [f for f in frames if f[1] == module]
            for (kind, _, rva, names), (function, file, line, inlined) in zip(
                    mine, oracle.lookup(module, [f[2] for f in mine])):
                unit, class_name, procedure, our_line = names
                where = f'{thread} {module}+{rva:x}'
                if kind == 0:
                    continue  # a repeat of the entry after it
                if line == 0:
                    if kind == LINE and int(our_line) != 0:
                        fail(f'{where}: addr2line knows no line, we say {unit}:{our_line}')
                    continue
                if kind != LINE:
                    fail(f'{where}: kind {kind}, addr2line says {function} {file}:{line}')
                elif int(our_line) != line or not oracle.same_file(module, rva, unit, file):
                    fail(f'{where}: we say {unit}:{our_line}, addr2line {file}:{line}')
                elif not inlined and simple_name(procedure, oracle.cxxfilt) != simple_name(function, oracle.cxxfilt):
                    fail(f'{where}: we say {procedure}, addr2line {function}')
        procedures = [names[2] for kind, _, _, names in frames if kind == LINE]
        positions = [procedures.index(p) if p in procedures else -1 for p in CHAIN]
        if -1 in positions or positions != sorted(positions):
            fail(f'{thread}: the chain {CHAIN} is not in {procedures}')
        if not any(kind == LINE and module.endswith('.dll') for kind, module, _, _ in frames):
            fail(f'{thread}: no resolved frame in the library')
        if not any(kind in (MODULE_ONLY, PROCEDURE) and not oracle.image(module)[0]
                   for kind, module, _, _ in frames):
            fail(f'{thread}: no frame of a module without debug data')
        print(f'{thread}: {len(frames)} frames')


def check_lines(rows, oracle):
    by_module = {}
    for _, module, start, end, line, unit in rows:
        by_module.setdefault(module, []).append((int(start, 16), int(end, 16), int(line), unit))
    for module in ('callstack_program.exe', 'callstack_chain.dll'):
        lines = by_module.get(module, [])
        path, image = oracle.image(module)
        text = image.section('.text')
        base = image.image_base + text.virtual_address
        starts = oracle.procedure_starts(module)
        expected = named_by_procedure(attribute_to_callers(line_ranges(image, base, base + text.virtual_size),
                                                           starts, path, oracle.addr2line), starts)
        print(f'{module}: {len(lines)} line ranges, the DWARF line table has {len(expected)}')
        if len(lines) < len(expected) or not lines:
            fail(f'{module}: {len(lines)} line ranges for {len(expected)} in the line table')
        for (start, _, line, unit), (_, file, known, _) in zip(lines, oracle.lookup(module, [l[0] for l in lines])):
            if known != 0 and (line != known or not oracle.same_file(module, start, unit, file)):
                fail(f'{module}+{start:x}: we say {unit}:{line}, addr2line {file}:{known}')


def main():
    mode, program, dwarf_dir, addr2line = sys.argv[1:5]
    emulator = sys.argv[5:]
    oracle = Oracle(addr2line, dwarf_dir)
    rows = run(emulator, program, mode)
    (check_frames if mode == 'frames' else check_lines)(rows, oracle)
    if failures:
        sys.exit(f'{len(failures)} failures')


if __name__ == '__main__':
    main()
