"""Code from outside the repository (the dependencies' sources, the C run
time, out-of-line instances of the C++ library's templates) is named at
the grain of its procedures: each of its ranges takes the file and line at
which its procedure starts. A crash report resolves our own frames to the
line and a library's frames to the procedure and its file, as a library's
public symbols would; the line records of SQLite alone would take more of
RVDATA than those of all our code.

Our files are the ones the build names relative to the repository's root
(cmake/Reproducible.cmake); every other file has an absolute path."""

import bisect
import os
from dataclasses import replace

from line_table import joined


def is_outside(path):
    return os.path.isabs(path)


def named_by_procedure(ranges, procedure_starts):
    """The ranges (sorted, not overlapping) with those of outside files that
    lie in a procedure starting in an outside file given that start's file
    and line, neighbours joined. procedure_starts: sorted addresses."""
    range_starts = [r.start for r in ranges]

    def head(address):
        """The range holding `address`, or None."""
        i = bisect.bisect_right(range_starts, address) - 1
        return ranges[i] if i >= 0 and address < ranges[i].end else None

    result = []
    for r in ranges:
        i = bisect.bisect_right(procedure_starts, r.start) - 1
        start = head(procedure_starts[i]) if i >= 0 and is_outside(r.file) else None
        if start is not None and is_outside(start.file):
            r = replace(r, file=start.file, line=start.line)
        result.append(r)
    return joined(result)
