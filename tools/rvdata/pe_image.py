"""The parts of a linked PE image the RVDATA tool and its tests read: the
image base, the sections (long names resolved through the COFF string table,
as the GNU linker writes the .debug_* names), the COFF symbol table and the
named resources."""

import struct
from dataclasses import dataclass


@dataclass
class Section:
    name: str
    virtual_address: int  # relative to the image base
    virtual_size: int
    raw_offset: int
    raw_size: int


@dataclass
class Symbol:
    name: str
    value: int
    section_number: int
    type: int
    storage_class: int


class PEImage:
    def __init__(self, path):
        with open(path, 'rb') as f:
            self.data = f.read()
        data = self.data
        if data[:2] != b'MZ':
            raise ValueError(f'{path}: not an MZ image')
        pe = struct.unpack_from('<I', data, 0x3C)[0]
        if data[pe:pe + 4] != b'PE\0\0':
            raise ValueError(f'{path}: no PE signature')
        (self.machine, count, _, self._symbols_offset, self._symbol_count,
         optional_size, self.characteristics) = struct.unpack_from('<HHIIIHH', data, pe + 4)
        optional = pe + 24
        if struct.unpack_from('<H', data, optional)[0] != 0x10B:
            raise ValueError(f'{path}: not a 32-bit image')
        self.image_base = struct.unpack_from('<I', data, optional + 28)[0]
        self._strings = self._symbols_offset + self._symbol_count * 18
        self.sections = []
        table = optional + optional_size
        for i in range(count):
            raw = data[table + 40 * i: table + 40 * i + 40]
            name = raw[:8].rstrip(b'\0').decode('latin-1')
            if name.startswith('/'):
                name = self._string(int(name[1:]))
            vsize, vaddr, rsize, roffset = struct.unpack_from('<IIII', raw, 8)
            self.sections.append(Section(name, vaddr, vsize, roffset, rsize))

    def _string(self, offset):
        start = self._strings + offset
        return self.data[start:self.data.index(b'\0', start)].decode('latin-1')

    def section(self, name):
        return next((s for s in self.sections if s.name == name), None)

    def section_bytes(self, name):
        s = self.section(name)
        if s is None:
            return None
        return self.data[s.raw_offset:s.raw_offset + min(s.raw_size, s.virtual_size or s.raw_size)]

    def debug_sections(self):
        return [s for s in self.sections if s.name.startswith('.debug_')]

    def symbols(self):
        """Every primary COFF symbol (auxiliary records skipped)."""
        result = []
        index = 0
        while index < self._symbol_count:
            offset = self._symbols_offset + 18 * index
            raw = self.data[offset:offset + 18]
            if raw[:4] == b'\0\0\0\0':
                name = self._string(struct.unpack_from('<I', raw, 4)[0])
            else:
                name = raw[:8].rstrip(b'\0').decode('latin-1')
            value, section, type_, storage, aux = struct.unpack_from('<IhHBB', raw, 8)
            result.append(Symbol(name, value, section, type_, storage))
            index += 1 + aux
        return result

    def resource(self, type_id, name):
        """The bytes of resource `name` (upper case, as resource compilers
        store names) of numbered type `type_id`, its first language; None
        when the image has no such resource."""
        rsrc = self.section('.rsrc')
        if rsrc is None:
            return None
        base = rsrc.raw_offset

        def label(key):
            if not key & 0x80000000:
                return key
            at = base + (key & 0x7FFFFFFF)
            length = struct.unpack_from('<H', self.data, at)[0]
            return self.data[at + 2:at + 2 + 2 * length].decode('utf-16-le')

        offset = 0
        for wanted in (type_id, name, None):
            named, numbered = struct.unpack_from('<HH', self.data, base + offset + 12)
            entries = [struct.unpack_from('<II', self.data, base + offset + 16 + 8 * i) for i in range(named + numbered)]
            target = next((t for key, t in entries if wanted is None or label(key) == wanted), None)
            if target is None:
                return None
            offset = target & 0x7FFFFFFF
        rva, size = struct.unpack_from('<II', self.data, base + offset)
        start = base + rva - rsrc.virtual_address
        return self.data[start:start + size]
