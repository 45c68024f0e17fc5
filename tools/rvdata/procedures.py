"""Procedures of a linked PE image from its COFF symbol table, demangled into
class and procedure names with the toolchain's c++filt. The cold part of a
function, which the compiler moves away from the rest of it (its symbol
ends in ".cold"), is a procedure of the function's name that knows the
function's address."""

import re
import subprocess
from dataclasses import dataclass

COFF_FUNCTION_TYPE = 0x20
CLONE_SUFFIX = re.compile(r' \[clone [^\]]*\]')


COLD_SUFFIX = '.cold'


@dataclass
class Procedure:
    address: int
    class_name: str
    name: str
    part_of: int = 0  # a cold part: the address of its function


def split_qualified(name):
    """'ns::C<a::b>::f' -> ('ns::C<a::b>', 'f'): split at the last '::' outside
    template brackets and parentheses."""
    depth = 0
    cut = -1
    i = 0
    while i < len(name):
        c = name[i]
        if c in '<(':
            depth += 1
        elif c in '>)':
            depth = max(depth - 1, 0)
        elif depth == 0 and name.startswith('::', i):
            cut = i
            i += 1
        i += 1
    if cut < 0:
        return '', name
    return name[:cut], name[cut + 2:]


def _linker_name(symbol_name):
    # i686 symbols carry a leading underscore; stdcall and fastcall names
    # end in '@' and their argument bytes.
    name = symbol_name[1:] if symbol_name.startswith('_') else symbol_name
    return re.sub(r'@\d+$', '', name)


def demangle(names, cxxfilt):
    if not names:
        return []
    result = subprocess.run([cxxfilt, '-n', '-p'], input='\n'.join(names) + '\n',
                            capture_output=True, text=True, check=True)
    lines = result.stdout.split('\n')[:len(names)]
    cleaned = []
    for original, line in zip(names, lines):
        line = CLONE_SUFFIX.sub('', line)
        if line == original and '.' in line:
            line = line[:line.index('.')]  # local clones such as 'f.cold' or 'f.part.0'
        cleaned.append(line)
    return cleaned


def procedures(pe, cxxfilt):
    """Procedures sorted by address, one per address."""
    text_index = next(i for i, s in enumerate(pe.sections) if s.name == '.text') + 1
    text = pe.sections[text_index - 1]
    symbols = [s for s in pe.symbols()
               if s.section_number == text_index and s.type == COFF_FUNCTION_TYPE]
    by_address = {}
    for s in symbols:
        by_address.setdefault(pe.image_base + text.virtual_address + s.value, _linker_name(s.name))
    by_name = {name: address for address, name in by_address.items()}
    addresses = sorted(by_address)
    names = demangle([by_address[a] for a in addresses], cxxfilt)
    result = []
    for address, name in zip(addresses, names):
        linker_name = by_address[address]
        whole = by_name.get(linker_name[:-len(COLD_SUFFIX)], 0) if linker_name.endswith(COLD_SUFFIX) else 0
        result.append(Procedure(address, *split_qualified(name), part_of=whole))
    return result
