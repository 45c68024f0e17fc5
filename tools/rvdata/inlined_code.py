"""Code that the compiler inlined from the toolchain's headers (libstdc++,
the Windows headers) is named by the line of the program that called it: a
crash report should point at the developer's own line, and a separate unit
per run of inlined header code made the debug data ten times larger.

The call sites come from the DWARF inlining records, read by the
toolchain's addr2line (-i prints the innermost location, then each call
site outwards). Header code that was not inlined (an out-of-line template
instance) keeps its own file and line."""

import bisect
import subprocess
from dataclasses import replace

from line_table import joined, source_name

SYSTEM_PREFIX = '/usr/'


def is_system_file(path):
    return path.startswith(SYSTEM_PREFIX)


def _call_sites(addr2line, image_path, addresses):
    """Per address, the innermost call site outside the system headers as
    (file, line), or None when the code was not inlined into such a site."""
    out = subprocess.run([addr2line, '-a', '-i', '-e', image_path],
                         input=''.join('%x\n' % a for a in addresses),
                         capture_output=True, text=True, check=True).stdout
    chains = []
    for text in out.splitlines():
        if text.startswith('0x'):
            chains.append([])
        else:
            chains[-1].append(text)
    if len(chains) != len(addresses):
        raise RuntimeError(f'{addr2line} answered {len(chains)} of {len(addresses)} addresses of {image_path}')
    sites = []
    for chain in chains:
        site = None
        for location in chain[1:]:  # the first is the header's own line
            file, _, line = location.partition(' (discriminator')[0].rpartition(':')
            if not is_system_file(file) and line.isdigit() and file != '??':
                site = (source_name(file), int(line))
                break
        sites.append(site)
    return sites


def _split_at(ranges, procedure_starts):
    """System-header ranges cut where a procedure starts inside them: each
    piece has its own caller."""
    result = []
    for r in ranges:
        if is_system_file(r.file):
            first = bisect.bisect_right(procedure_starts, r.start)
            last = bisect.bisect_left(procedure_starts, r.end)
            for cut in procedure_starts[first:last]:
                result.append(replace(r, end=cut))
                r = replace(r, start=cut)
        result.append(r)
    return result


def attribute_to_callers(ranges, procedure_starts, image_path, addr2line):
    """The ranges with inlined system-header code given its caller's file and
    line, neighbours of one file and line joined. procedure_starts: sorted
    addresses."""
    ranges = _split_at(ranges, procedure_starts)
    inlined = [r for r in ranges if is_system_file(r.file)]
    sites = dict(zip((r.start for r in inlined),
                     _call_sites(addr2line, image_path, [r.start for r in inlined])))
    result = []
    for r in ranges:
        site = sites.get(r.start) if is_system_file(r.file) else None
        result.append(r if site is None else replace(r, file=site[0], line=site[1]))
    return joined(result)
