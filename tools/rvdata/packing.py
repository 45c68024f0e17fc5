"""The packed debug data the crash reporter reads from RVDATA: units (here
one per run of code from one source file, named by its path), each with its
code range, first line and line records; procedure names start procedures
inside the records. Names are enciphered, and cut to 127 bytes so that one
length byte below 128 holds them."""

import bisect
import struct

MAX_NAME = 127
ESCAPE = 0x0FFEFFFE
MAX_CODE_STEP = 0x10000
CODE_BASE = 0x1000  # code offsets count from the module base + 0x1000


def encode_record(line_step, code_step, new_procedure):
    """One line record; line_step must fit 16 bits signed, code_step
    0..65536."""
    proc = 1 if new_procedure else 0
    if not new_procedure and 1 <= line_step <= 4 and 1 <= code_step <= 32:
        return bytes([(line_step - 1) << 6 | (code_step - 1) << 1])
    if new_procedure and 1 <= line_step <= 8 and 1 <= code_step <= 8:
        return bytes([(line_step - 1) << 5 | (code_step - 1) << 2 | 1])
    if 1 <= line_step <= 32 and 1 <= code_step <= 128:
        return struct.pack('<H', (line_step - 1) << 11 | (code_step - 1) << 4 | proc << 2 | 3)
    line_bits = (line_step - 1) & 0xFFFF
    low = 8 | proc << 2 | 3
    if code_step <= 0xFFF and not (code_step == 0xFFF and line_bits == 0xFFFE):
        code_bits = 0xFFF if code_step == 0 else code_step - 1
        return struct.pack('<I', code_bits << 20 | line_bits << 4 | low)
    return struct.pack('<IHH', ESCAPE << 4 | low, line_bits, code_step - 1)


def encode_step(line_step, code_step, new_procedure):
    """Records that move the line by line_step and the code by code_step; the
    code passed over keeps the previous line."""
    out = bytearray()
    if -0x8000 <= line_step <= 0x7FFF and code_step <= MAX_CODE_STEP:
        return encode_record(line_step, code_step, new_procedure)
    while code_step > 0:
        chunk = min(code_step, MAX_CODE_STEP)
        out += encode_record(0, chunk, False)
        code_step -= chunk
    while True:
        part = max(-0x8000, min(0x7FFF, line_step))
        line_step -= part
        out += encode_record(part, 0, new_procedure and line_step == 0)
        if line_step == 0:
            return bytes(out)


class NameWriter:
    def __init__(self, cipher):
        self.cipher = cipher

    def record(self, text):
        raw = text.encode('utf-8')[:MAX_NAME]
        return bytes([len(raw)]) + self.cipher.encrypt(raw)


def procedure_name(procedure):
    if procedure.class_name:
        return procedure.class_name + '.' + procedure.name
    return procedure.name


def keeps_first_line(name, code):
    """Whether the reader counts from a procedure's first line as it stands
    when it works out the offset of a line in it: for "Initialization" and
    for code that starts with a frame prologue or push ebx; else from the
    line before ("Finalization" always)."""
    if name == 'Finalization':
        return False
    return name == 'Initialization' or code[:3] in (b'\x55\x8b\xec', b'\x55\x89\xe5') or code[:1] == b'\x53'


def group_units(ranges):
    units = []
    for r in ranges:
        if units and units[-1][-1].end == r.start and units[-1][-1].file == r.file:
            units[-1].append(r)
        else:
            units.append([r])
    return units


def pack_debug_data(ranges, procedures, image_base, names, code_at):
    """code_at(address): the code bytes from address on (3 are read)."""
    starts = [p.address for p in procedures]
    range_starts = [r.start for r in ranges]
    origin = image_base + CODE_BASE

    def enclosing(address):
        i = bisect.bisect_right(starts, address) - 1
        return procedures[i] if i >= 0 else None

    def range_at(address):
        i = bisect.bisect_right(range_starts, address) - 1
        return ranges[i] if i >= 0 and address < ranges[i].end else None

    by_address = {p.address: p for p in procedures}

    def start_line(owner, at, file, line):
        """The line of the start record of `owner` at `at`, where the code's
        own line is `line` in `file`. A procedure counts its lines from its
        own first line, a cold part from its function's: when the record
        stands elsewhere than where that first line's code starts (at the
        head of a unit that follows code inlined from another file, or at
        the start of a cold part), the reader looks for the prologue at the
        record instead, which the line given makes up for. In a unit of
        another file the lines count from the record's own line."""
        counted = by_address.get(owner.part_of, owner)
        own = range_at(counted.address)
        if counted.address == at or own is None or own.file != file:
            return line
        counted_from = own.line - (0 if keeps_first_line(counted.name, code_at(counted.address)) else 1)
        return counted_from + (0 if keeps_first_line(owner.name, code_at(at)) else 1)

    body = bytearray()
    units = group_units(ranges)
    for unit in units:
        start, end = unit[0].start, unit[-1].end
        boundaries = {r.start: r.line for r in unit}
        first = bisect.bisect_right(starts, start)
        last = bisect.bisect_left(starts, end)
        for address in starts[first:last]:
            boundaries.setdefault(address, None)
        owner = enclosing(start)
        first_line = unit[0].line if owner is None else start_line(owner, start, unit[0].file, unit[0].line)
        records = bytearray()
        if owner is not None:
            records += encode_step(0, 0, True) + names.record(procedure_name(owner))
        if first_line != unit[0].line:
            records += encode_step(unit[0].line - first_line, 0, False)
        line = unit[0].line
        offset = start
        for address in sorted(boundaries)[1:]:
            new_line = boundaries[address]
            if new_line is None:  # a procedure starting inside a line's code
                new_line = line
            procedure = enclosing(address)
            is_start = procedure is not None and procedure.address == address
            record_line = start_line(procedure, address, unit[0].file, new_line) if is_start else new_line
            records += encode_step(record_line - line, address - offset, is_start)
            if is_start:
                records += names.record(procedure_name(procedure))
            if record_line != new_line:
                records += encode_step(new_line - record_line, 0, False)
            line, offset = new_line, address
        body += names.record(unit[0].file)
        body += struct.pack('<IIII', start - origin, end - start, first_line, len(records))
        body += records
    return struct.pack('<I', len(units)) + bytes(body)
