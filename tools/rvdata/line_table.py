"""The DWARF line table of a linked PE image, read with pyelftools, as a list
of address ranges each belonging to one source file and line."""

import io
import os
from dataclasses import dataclass, replace

from elftools.dwarf.dwarfinfo import DWARFInfo, DebugSectionDescriptor, DwarfConfig

SECTIONS = ['info', 'aranges', 'abbrev', 'frame', None, 'str', 'loc', 'ranges', 'line', 'pubtypes',
            'pubnames', 'addr', 'str_offsets', 'line_str', 'loclists', 'rnglists', 'sup', None]


@dataclass
class LineRange:
    start: int  # virtual addresses, end exclusive
    end: int
    file: str
    line: int


def dwarf_info(pe):
    def descriptor(short):
        if short is None:
            return None
        name = '.debug_' + short
        data = pe.section_bytes(name)
        if data is None:
            return None
        return DebugSectionDescriptor(io.BytesIO(data), name, None, len(data), 0)

    config = DwarfConfig(little_endian=True, default_address_size=4, machine_arch='x86')
    return DWARFInfo(config, *[descriptor(s) for s in SECTIONS])


def source_name(path):
    """A file's name as reports show it. The build names the repository's
    files relative to its root and the folder a unit was compiled in "."
    (cmake/Reproducible.cmake), so joined names read "./installer/x.cpp":
    relative names are given without it."""
    return path if os.path.isabs(path) else os.path.normpath(path)


def compile_dir_of(unit):
    value = unit.get_top_DIE().attributes.get('DW_AT_comp_dir')
    return value.value.decode('utf-8', 'replace') if value else ''


def unit_file_names(dwarf, unit):
    """The unit's line-table file names, by the numbers its rows and
    DW_AT_decl_file use; empty when the unit has no line table."""
    program = dwarf.line_program_for_CU(unit)
    if program is None:
        return []
    return _file_names(program, compile_dir_of(unit), program.header['version'])


def _file_names(program, compile_dir, version):
    header = program.header
    directories = [d.decode('utf-8', 'replace') if isinstance(d, bytes) else d
                   for d in header['include_directory']]
    if version < 5:
        directories.insert(0, compile_dir)
    names = []
    for entry in header['file_entry']:
        name = entry.name.decode('utf-8', 'replace')
        directory = directories[entry.dir_index] if entry.dir_index < len(directories) else ''
        if version >= 5 and entry.dir_index != 0 and not os.path.isabs(directory):
            directory = os.path.join(compile_dir, directory)
        names.append(source_name(name if os.path.isabs(name) else os.path.join(directory, name)))
    if version < 5:
        names.insert(0, '')  # file numbers count from 1 before DWARF 5
    return names


def line_ranges(pe, code_start, code_end):
    """Ranges of code in [code_start, code_end), sorted, not overlapping. Of
    rows at one address the last holds, as in the table's own order."""
    dwarf = dwarf_info(pe)
    ranges = []
    for unit in dwarf.iter_CUs():
        program = dwarf.line_program_for_CU(unit)
        if program is None:
            continue
        files = _file_names(program, compile_dir_of(unit), program.header['version'])
        previous = None
        for entry in program.get_entries():
            state = entry.state
            if state is None:
                continue
            if previous is not None and state.address > previous.address:
                ranges.append(LineRange(previous.address, state.address, files[previous.file],
                                        previous.line))
            previous = None if state.end_sequence else state
    ranges = [r for r in ranges if code_start <= r.start and r.end <= code_end]
    ranges.sort(key=lambda r: r.start)
    result = []
    for r in ranges:
        if result and r.start < result[-1].end:
            continue  # a second sequence over code already described
        result.append(r)
    return result


def joined(ranges):
    """The ranges with neighbours of one file and line joined."""
    result = []
    for r in ranges:
        last = result[-1] if result else None
        if last is not None and last.end == r.start and last.file == r.file and last.line == r.line:
            result[-1] = replace(last, end=r.end)
        else:
            result.append(r)
    return result
