#!/usr/bin/python3
"""Runs handler_scenario once per road by which an exception reaches the
central handler and checks each report against the program's DWARF copy,
read by objdump and addr2line (the oracle):
- the report's address is that of the raise's call instruction (of the
  faulting instruction for a processor fault), and the assembler section
  marks that instruction;
- the raising thread's group comes first, captioned "Exception Thread",
  and starts at that address;
- a thread the program created shows its creation stack in a "Calling
  Thread" group that names the function that created it; the main thread
  has none;
- the Exception ID made again from the report's own rows (the exception
  thread's rows with a line, of the module of its first row) is the one
  stored;
- the first row's line offset counts from the first line of its procedure,
  also in a procedure that holds code inlined from another file, and in the
  cold part that the compiler split off a function (its error paths).
Last, a thread that runs while another faults shows its creation stack
after its running stack, a stack handed over as text (CallRavelin) is the
report's, and a raise that a frame of the program (registered by hand)
handles is not reported and the program goes on.

  check_fault_roads.py PROGRAM DWARF_DIR ADDR2LINE EMULATOR...
"""

import binascii
import os
import re
import subprocess
import sys
from dataclasses import dataclass, field

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '../callstack'))
import check_handler_log as handler_log  # noqa: E402
from check_frames import DecodedLines, strip_parameters  # noqa: E402
from check_handler_log import context_of, faulting_instruction  # noqa: E402
from handler_runs import Scenario, check, finish  # noqa: E402
from pe_image import PEImage  # noqa: E402

THROW = r'call\s+[0-9a-f]+ <_*wrap___cxa_throw>'
COLD_PART = re.compile(r'(\.cold| \[clone \.cold\])$')
REGISTER = r'call\s+\*%e(ax|bx|cx|dx|si|di|bp|sp)$'
RAISE = r'call\s+(\*0x[0-9a-f]+|[0-9a-f]+ <.*RaiseException.*>)'

# Road, scenario, the function that raises, the raise's call in it (an
# objdump pattern; None where a processor fault is reported at the faulting
# instruction), the function that created the raising thread (None for the
# main thread).
CASES = [
    ('throw to std::terminate', 'runtime-error', 'ThrowRuntimeError', THROW, None),
    ('throw to std::terminate in a raw thread', 'throw-in-raw-thread', 'ThrowInRawThread', THROW,
     'StartThrowingRawThread'),
    ('rethrow to std::terminate', 'rethrow', 'Rethrow', r'call\s+[0-9a-f]+ <_*wrap___cxa_rethrow>', None),
    ("a destructor's throw while unwinding", 'throw-while-unwinding', 'ThrowingDestructor::~ThrowingDestructor',
     THROW, None),
    ('pure virtual call through a register', 'pure-virtual-register', 'PureBase::CallThroughMember', REGISTER,
     None),
    ('abort', 'abort', 'CallAbort', r'call\s+[0-9a-f]+ <_*wrap_abort>', None),
    ('RaiseException with a code of its own', 'raise-exception', 'RaiseOwnCode', RAISE, None),
    ('RaiseException past a frame of the program that lets it pass', 'raise-past-frame', 'RaiseInFrame', RAISE,
     None),
    ('fault in a framework thread', 'fault-in-framework-thread', 'ReadNothing', None, 'StartFaultingWorker'),
    ('fault in a raw thread', 'fault-in-raw-thread', 'ReadNothing', None, 'StartFaultingRawThread'),
    ('fault after code inlined from another file', 'fault-after-inlined-step', 'FaultAfterInlinedStep', None,
     None),
    ("fault in a function's cold part", 'fault-in-cold-part', 'FaultInColdPart', None, None),
    ("throw in a function's cold part", 'throw-in-cold-part', 'ThrowOnErrorPath', THROW, None),
]
INLINED_FILE = 'InlinedStep.h'


def plain_name(symbol):
    """A function's name as the table gives it: no parameters, no stdcall
    suffix, no leading underscore of a C name, no clone suffix."""
    name = re.sub(r' \[clone [^\]]*\]$', '', symbol)
    name = re.sub(r'@\d+$', '', strip_parameters(name))
    name = re.sub(r'\.(cold|part\.\d+|constprop\.\d+|isra\.\d+)$', '', name)
    if name.startswith('_') and '::' not in name:
        name = name[1:]
    return name


@dataclass
class Instruction:
    address: int
    code: bytes
    text: str


@dataclass
class Part:
    """One symbol's code: a function, or a part the compiler split off (its
    cold part, say)."""
    start: int
    split_off: bool = False
    instructions: list = field(default_factory=list)


class Disassembly:
    """objdump -d -C of the DWARF copy, by plain function name."""

    HEADER = re.compile(r'^([0-9a-f]+) <(.+)>:$')
    LINE = re.compile(r'^\s+([0-9a-f]+):\t([0-9a-f ]+)\t(.*)$')

    def __init__(self, objdump, path):
        out = subprocess.run([objdump, '-d', '-C', '-j', '.text', path],
                             capture_output=True, text=True, check=True).stdout
        self.parts = {}
        part = None
        for line in out.splitlines():
            header = self.HEADER.match(line)
            if header:
                part = Part(int(header.group(1), 16), bool(COLD_PART.search(header.group(2))))
                self.parts.setdefault(plain_name(header.group(2)), []).append(part)
                continue
            instruction = self.LINE.match(line)
            if instruction and part is not None:
                part.instructions.append(Instruction(int(instruction.group(1), 16),
                                                     bytes.fromhex(instruction.group(2).replace(' ', '')),
                                                     instruction.group(3).strip()))

    def part_holding(self, function, address):
        return next((p for p in self.parts.get(function, [])
                     if any(i.address == address for i in p.instructions)), None)

    def whole_part(self, function):
        """The part of a function that bears its own symbol, where it starts."""
        return next((p for p in self.parts.get(function, []) if not p.split_off), None)

    def calls(self, function, pattern):
        return [i.address for p in self.parts.get(function, []) for i in p.instructions if re.search(pattern, i.text)]


@dataclass
class Group:
    caption: str
    rows: list  # cells: address, module, unit, class, procedure, line


def call_stack_groups(report):
    """The call-stack table's groups: each caption with its rows."""
    lines = report['text'].split('\\n')
    start = next((i for i, line in enumerate(lines) if line.startswith('|Address')), len(lines))
    groups = []
    for line in lines[start + 2:]:
        if not line.startswith('|'):
            break
        cells = [cell.strip() for cell in line.strip('|').split('|')]
        if len(cells) == 1 and cells[0] and set(cells[0]) != {'-'}:
            groups.append(Group(cells[0], []))
        elif len(cells) == 6 and re.fullmatch(r'[0-9A-F]{8}', cells[0]) and groups:
            groups[-1].rows.append(cells)
    return groups


def thread_id(caption):
    match = re.search(r'ID=(\d+)', caption)
    return match.group(1) if match else None


def line_and_offset(cell):
    match = re.fullmatch(r'(\d+)\[(\d+)\]', cell)
    return (int(match.group(1)), int(match.group(2))) if match else (0, 0)


def recomputed_id(report, group):
    """The Exception ID from what the report shows: the main module's and the
    exception module's texts and the class, then unit, class, procedure and
    line of each row of the exception's stack that has a line and lies in the
    module of its first row; a CRC-16 (XMODEM) in four hexadecimal digits."""
    text = report['main'] + report['module'] + report['class']
    first_module = group.rows[0][1]
    for _, module, unit, class_name, procedure, line in group.rows:
        if line and module == first_module:
            text += unit + class_name + procedure + str(line_and_offset(line)[0])
    return '%04X' % binascii.crc_hqx(text.encode('cp936'), 0)


def keeps_first_line(code):
    """A procedure that starts with a frame prologue or push ebx counts its
    lines from its first line, any other from the line before."""
    return code.startswith((b'\x55\x89\xe5', b'\x55\x8b\xec', b'\x53'))


class Oracle:
    def __init__(self, program, dwarf_dir, addr2line_path):
        self.dwarf = os.path.join(dwarf_dir, os.path.basename(program))
        self.addr2line = addr2line_path
        objdump = addr2line_path.replace('addr2line', 'objdump')
        self.disassembly = Disassembly(objdump, self.dwarf)
        self.lines = DecodedLines(objdump, self.dwarf)
        self.shift = PEImage(self.dwarf).image_base - PEImage(program).image_base

    def location(self, address):
        _, file, line = handler_log.addr2line(self.addr2line, self.dwarf, address)
        return file, line

    def files_in(self, part):
        end = part.instructions[-1].address + len(part.instructions[-1].code)
        return {os.path.basename(f) for a, f in zip(self.lines.addresses, self.lines.files) if part.start <= a < end}


def check_offset(name, oracle, part, row):
    """The first row's offset counts from the first line of the procedure
    that holds it (the code of its symbol, not that of a part split off such
    as its cold part), in the same file."""
    line, offset = line_and_offset(row[5])
    first_file, first_line = oracle.location(part.start)
    if first_file != os.path.basename(row[2]):
        print(f'{name}: the procedure starts in {first_file}, its row is in {row[2]}; offset not checked')
        return
    code = b''.join(i.code for i in part.instructions[:2])
    expected = max(line - first_line + (0 if keeps_first_line(code) else 1), 0)
    check(offset == expected, f'{name}: line {line}[{offset}], its procedure starts at line {first_line}: '
                              f'offset {expected}')


def check_road(program, emulator, oracle, name, scenario_name, function, call, creator):
    scenario = Scenario(program, emulator)
    try:
        events = scenario.crash(scenario_name)
        check(not any(line.startswith('internal') for line in events), f'{name}: internal error {events}')
        reports = scenario.reports()
        check(len(reports) == 1, f'{name}: one report, got {len(reports)}')
        if len(reports) != 1:
            return
        report = reports[0]
        address = int(report['address'] or '0', 16)
        at = address + oracle.shift
        if call:
            calls = oracle.disassembly.calls(function, call)
            check(at in calls, f'{name}: address {report["address"]} is the raise\'s call in {function}: '
                               f'{[hex(c - oracle.shift) for c in calls]}')
        else:
            check(report['address'] == context_of(events).get('EIP'),
                  f'{name}: address {report["address"]} is the fault\'s EIP {context_of(events).get("EIP")}')
        part = oracle.disassembly.part_holding(function, at)
        check(part is not None, f'{name}: {report["address"]} is an instruction of {function}')
        marked = faulting_instruction(report, report['address'])
        check(marked is not None and (not call or re.search(r'\scall\s', marked)),
              f'{name}: the assembler section marks the instruction at the address: {marked!r}')

        groups = call_stack_groups(report)
        if not groups or not groups[0].rows:
            check(False, f'{name}: no call stack')
            return
        exception = groups[0]
        check(exception.caption.startswith('Exception Thread: '), f'{name}: first group {exception.caption!r}')
        check(exception.rows[0][0] == report['address'], f'{name}: the first row is the raise: {exception.rows[0]}')
        calling = [g for g in groups if g.caption.startswith('Calling Thread: ')
                   and thread_id(g.caption) == thread_id(exception.caption)]
        if creator:
            procedures = [row[4] for g in calling for row in g.rows]
            check(creator in procedures, f'{name}: the thread\'s "Calling Thread" group names {creator}: {procedures}')
        else:
            check(not calling, f'{name}: the main thread has no creation stack: {[g.caption for g in calling]}')
        check(recomputed_id(report, exception) == report['id'],
              f'{name}: ID {report["id"]} made again from the rows: {recomputed_id(report, exception)}')
        if part is not None:
            check_offset(name, oracle, oracle.disassembly.whole_part(function) or part, exception.rows[0])
            if scenario_name == 'fault-after-inlined-step':
                check(INLINED_FILE in oracle.files_in(part), f'{name}: {function} holds code of {INLINED_FILE}')
    finally:
        scenario.close()


def source_line(path, text):
    with open(path) as file:
        return next(number for number, line in enumerate(file, 1) if text in line)


def check_running_thread(program, emulator):
    """The main thread faults while a framework thread runs: that thread's
    running stack comes with its creation stack, which holds the line that
    started it."""
    starting = ('HandlerScenario.cpp', str(source_line(os.path.join(here, 'HandlerScenario.cpp'),
                                                       '(new TScenarioWorker)->Start()')))
    scenario = Scenario(program, emulator)
    try:
        scenario.crash('worker')
        reports = scenario.reports()
        groups = call_stack_groups(reports[0]) if reports else []
        running = next((g for g in groups if 'Class=TScenarioWorker' in g.caption
                        and g.caption.startswith('Running Thread: ')), None)
        check(running is not None, f'worker: a running thread group: {[g.caption for g in groups]}')
        if running is None:
            return
        following = groups[groups.index(running) + 1:groups.index(running) + 2]
        lines = [(os.path.basename(row[2]), row[5].split('[')[0]) for g in following for row in g.rows]
        check(following and following[0].caption.startswith('Calling Thread: ')
              and thread_id(following[0].caption) == thread_id(running.caption) and starting in lines,
              f'worker: its "Calling Thread" group follows and holds {starting}: {following}')
    finally:
        scenario.close()


# The stack that the "stack-as-text" road hands over (FaultRoads.cpp), as the
# report's rows.
TEXT_STACK = [
    ['0040ABCD', 'reporting_library.dll', 'Library.cpp', 'TLibrary', 'Query', '120[3]'],
    ['00401000', 'reporting_library.dll', 'Library.cpp', 'TLibrary', 'Open', '40[2]'],
]


def check_stack_as_text(program, emulator):
    """A stack handed over as text is the report's call stack, as given."""
    scenario = Scenario(program, emulator)
    try:
        events = scenario.crash('stack-as-text')
        check(not any(line.startswith('internal') for line in events), f'stack as text: internal error {events}')
        reports = scenario.reports()
        groups = call_stack_groups(reports[0]) if len(reports) == 1 else []
        check(len(reports) == 1 and reports[0]['class'] == 'EDatabaseError' and reports[0]['address'] == '0040ABCD',
              f'stack as text: one report of EDatabaseError at its first row: {reports}')
        check([g.rows for g in groups] == [TEXT_STACK] and groups[0].caption.startswith('Exception Thread: '),
              f'stack as text: the rows given, as the exception\'s: {groups}')
        if groups:
            check(recomputed_id(reports[0], groups[0]) == reports[0]['id'],
                  f'stack as text: ID {reports[0]["id"]} made again: {recomputed_id(reports[0], groups[0])}')
    finally:
        scenario.close()


def check_handled_raise(program, emulator):
    """A raise inside a structured-exception frame that the program
    registered by hand, whose handler handles it: no report, and the
    program goes on after the raise."""
    scenario = Scenario(program, emulator)
    try:
        events = scenario.crash('raise-in-handling-frame')
        check('went on' in events, f'handled raise: the program did not go on: {events}')
        check(not scenario.reports(), f'handled raise: reported: {[r.get("class") for r in scenario.reports()]}')
    finally:
        scenario.close()


def main():
    program, dwarf_dir, addr2line_path = sys.argv[1:4]
    emulator = sys.argv[4:]
    oracle = Oracle(program, dwarf_dir, addr2line_path)
    for case in CASES:
        check_road(program, emulator, oracle, *case)
    check_running_thread(program, emulator)
    check_stack_as_text(program, emulator)
    check_handled_raise(program, emulator)
    finish()


if __name__ == '__main__':
    main()
