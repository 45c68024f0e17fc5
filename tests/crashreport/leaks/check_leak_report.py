"""Runs the leak program under Wine and checks its leak reports against the
expectations it prints: each expected group exactly once, with its type,
total size, count and allocating routine (new, new[], malloc, calloc,
realloc, strdup, _aligned_malloc), in the report of its own module (the
program's at its end, the leak library's when it is unloaded), its first
entry naming the allocating function, the unit and the line that addr2line
gives for the same address in the module's DWARF copy, on a line that
calls that routine; no other group (none for what the run times keep, nor
for blocks made before the checker started or handed between the program's
checker and the library's); each memory error the program makes (overruns,
second frees, a realloc after the free, frees by the wrong family) reported
once while the program goes on; blocks freed after the report without a
fault; a storm on eight threads that loses no block. With checking switched
off the program runs with nothing in the way and nothing reported, the
library included.

With the central handler ("handler") the program's reports are in the
handler's log, read back by the program's own log parser: one memory-leak
report whose call-stack section holds a group per leak, made with the
options as the program left them (kept in the temporary folder for the
report, and gone from it afterwards), and one report per memory error,
raised where the block was freed; the library, which has no handler, still
reports as text.

  check_leak_report.py WINE_RUN PROGRAM DWARF_DIR ADDR2LINE on|off|handler
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

REPOSITORY = os.path.join(os.path.dirname(os.path.abspath(__file__)), '../../..')
sys.path.insert(0, os.path.join(REPOSITORY, 'tools/rvdata'))
from line_table import source_name  # noqa: E402
from pe_image import PEImage  # noqa: E402

wine_run, program, dwarf_dir, addr2line, mode = sys.argv[1:6]
folder = tempfile.mkdtemp(prefix="leaks-")
arguments = ["Z:" + folder.replace("/", "\\")] if mode == "handler" else []
run = subprocess.run([wine_run, program] + arguments, capture_output=True, timeout=300)
out = run.stdout.decode("ascii", "replace").replace("\r", "")
err = run.stderr.decode("ascii", "replace").replace("\r", "")
failures = []


def logged_reports():
    """The handler's log as the program's parser reads it: class, message,
    count and text of each report."""
    log = os.path.join(folder, "leaks.rvl")
    if not os.path.exists(log):
        return []
    result = subprocess.run([wine_run, program, "read", "Z:" + log.replace("/", "\\")],
                            capture_output=True, text=True, errors="replace", timeout=120)
    reports = {}
    for line in result.stdout.splitlines():
        if m := re.match(r"^report (\d+) (\w+)=(.*)$", line):
            reports.setdefault(int(m[1]), {})[m[2]] = m[3]
    return [reports[i] for i in sorted(reports)]


def call_stack_lines(text):
    """The call-stack section of a logged report in the text form of the
    checker's own report: group captions and bare "|"-separated rows."""
    lines = text.split("\\n")
    start = next((i for i, line in enumerate(lines) if line.startswith("|Address")), len(lines))
    result = []
    for line in lines[start + 1:]:
        if not line.startswith(("|", "-")):
            break
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        if len(cells) == 1 and cells[0].startswith("Memory Leak: "):
            result.append(cells[0])
        elif len(cells) == 6 and re.fullmatch(r"[0-9A-F]{8}", cells[0]):
            result.append("|" + "|".join(cells) + "|")
    return result


def check(condition, message):
    if not condition:
        failures.append(message)


def source_location(module, address):
    """addr2line's function, file (its path in the repository, as units are
    named) and line for an address of a module loaded at its preferred base
    (both links fix it)."""
    path = os.path.join(dwarf_dir, module)
    resolved = subprocess.run([addr2line, "-f", "-C", "-e", path, "%x" % address],
                              capture_output=True, text=True).stdout.splitlines()
    function, location = resolved[0], resolved[1]
    file, _, line = location.rpartition(":")
    return function, source_name(file), int(line.split()[0]) if line.split()[0].isdigit() else 0


def parse_reports(lines):
    """Each report: its header totals and its groups with their entry rows."""
    reports = []
    for line in lines:
        # The report's message ends in a full stop, the checker's own text not.
        if m := re.fullmatch(r"Memory Leak: Total size=(\d+) - Count=(\d+)\.?", line):
            reports.append({"size": int(m[1]), "count": int(m[2]), "groups": []})
        elif m := re.fullmatch(r"Memory Leak: Type=(.*); Total size=(\d+); Count=(\d+)(?:; Allocator=(.*))?", line):
            reports[-1]["groups"].append({"type": m[1], "size": int(m[2]), "count": int(m[3]),
                                          "allocator": m[4], "rows": []})
        elif line.startswith("|") and reports and reports[-1]["groups"]:
            address, module, unit, class_name, procedure, line_cell = line.split("|")[1:7]
            reports[-1]["groups"][-1]["rows"].append(
                {"address": int(address, 16), "module": module, "unit": unit, "procedure": procedure,
                 "line": int(line_cell.split("[")[0]) if line_cell else 0})
    return reports


check(run.returncode == 0, f"exit code {run.returncode}")
lines = out.splitlines()
check("errors|done" in lines, "the program did not go on after the memory errors")
check("late|done" in lines, "the blocks freed after the report were not freed")
check("storm|ok" in lines, "the storm lost blocks: " + str([l for l in lines if l.startswith("storm")]))
check(not any(l.startswith("reallocated|") for l in lines), "a freed block was reallocated")
made_errors = [l.split("|")[1:] for l in lines if l.startswith("error|")]
expected_errors = {kind: {routine for k, routine in made_errors if k == kind}
                   for kind in ("overrun", "multifree", "mismatch")}

# The texts of the checker's own report, and the reporter's classes, of each
# kind of memory error.
ERRORS = {"overrun": ("Memory Overrun leak.", "crashreport::EMemoryOverrun"),
          "multifree": ("Multi Free memory leak.", "crashreport::EMultiFree"),
          "mismatch": ("Mismatched free memory leak.", "crashreport::EMismatchedFree")}
report_lines = [l for l in err.splitlines() if not l.startswith(("wine:", "err:", "fixme:", "warn:"))]
reported_errors = {kind: [l for l in report_lines if l.startswith(text + " (block at ")]
                   for kind, (text, _) in ERRORS.items()}
reports = parse_reports(report_lines)
if mode == "handler":
    logged = logged_reports()
    check(not any(reported_errors.values()), "memory errors reported as text beside the handler:\n" + err)
    reported_errors = {kind: [r for r in logged if r.get("class") == name and r.get("message") == text]
                       for kind, (text, name) in ERRORS.items()}
    leak_reports = [r for r in logged if r.get("class") == "crashreport::EMemoryLeak"]
    check(len(leak_reports) == 1, f"{len(leak_reports)} memory-leak reports logged")
    check(len(logged) == sum(len(r) for r in reported_errors.values()) + len(leak_reports),
          "other reports logged: " + str([(r.get("class"), r.get("message")) for r in logged]))
    # Each memory error is reported where its block was freed.
    for kind, reports_of_error in reported_errors.items():
        routines = expected_errors[kind]
        tops = [next((l for l in call_stack_lines(r["text"]) if l.startswith("|")), "|||||||").split("|")
                for r in reports_of_error]
        check({top[5] for top in tops} == routines, f"memory errors reported at {[top[5] for top in tops]}")
        for top in tops:
            if top[5] in routines:
                function, file, line = source_location(top[2], int(top[1], 16))
                check(function.split("(")[0].split("::")[-1] == top[5] and file == top[3]
                      and line == int(top[6].split("[")[0]),
                      f"{top[5]}: the report says {top[3]}:{top[6]}, addr2line {function} {file}:{line}")
    for report in leak_reports:
        check(re.fullmatch(r"Memory Leak: Total size=\d+ - Count=\d+\.", report.get("message", "")),
              f"memory-leak message {report.get('message')!r}")
        check("3.3 Email     : leaks@aldenfor.test" in report["text"],
              "the leak report was not made with the options the program left")
        reports += parse_reports([report["message"]] + call_stack_lines(report["text"]))
    kept = [name for name in os.listdir(os.path.join(folder, "temp")) if name.endswith(".bin")]
    check(not kept, f"the options kept for the leak report are still there: {kept}")

if mode == "off":
    check("checking|off" in lines, "checking is on")
    check(not any(reported_errors.values()) and not reports, "reports while switched off:\n" + err)
else:
    check("checking|on" in lines, "checking is off")
    for kind, reported in reported_errors.items():
        check(len(reported) == len(expected_errors[kind]),
              f"{kind}: {len(reported)} reported, {len(expected_errors[kind])} made: {reported}")
        check(all(r.get("count") == "1" for r in reported if isinstance(r, dict)),
              "a memory error's report counted as a repeat of another")
    for report in reports:
        check(report["size"] == sum(g["size"] for g in report["groups"]) and
              report["count"] == sum(g["count"] for g in report["groups"]),
              f"report header {report['size']}/{report['count']} is not the sum of its groups")

    expected = [l.split("|")[1:] for l in lines if l.startswith("expect|")]
    groups = [(report_index, g) for report_index, r in enumerate(reports) for g in r["groups"]]
    check(len(groups) == len(expected), f"{len(groups)} groups reported, {len(expected)} expected:\n{err}")
    report_of_module = {}
    for module, type_name, size, count, routine, allocator in expected:
        matching = [(i, g) for i, g in groups if g["type"] == type_name and g["size"] == int(size)
                    and g["count"] == int(count) and g["rows"] and g["rows"][0]["module"] == module]
        if len(matching) != 1:
            failures.append(f"group {module} {type_name} {size}/{count}: reported {len(matching)} times")
            continue
        check(matching[0][1]["allocator"] == allocator,
              f"{routine}: allocator {matching[0][1]['allocator']}, not {allocator}")
        report_index, group = matching[0]
        check(report_of_module.setdefault(module, report_index) == report_index,
              f"{module}: its leaks are in more than one report")
        top = group["rows"][0]
        check(top["procedure"] == routine, f"{type_name}: top entry {top['procedure']} is not {routine}")
        function, file, line = source_location(module, top["address"])
        check(function.split("(")[0].split("::")[-1] == routine,
              f"{type_name}: addr2line puts the top entry in {function}, not {routine}")
        check((file, line) == (top["unit"], top["line"]),
              f"{type_name}: the report says {top['unit']}:{top['line']}, addr2line {file}:{line}")
        source = open(os.path.join(REPOSITORY, file)).read().splitlines()[line - 1] if line else ""
        call = "new " if allocator.startswith("new") else allocator + "("
        check(call in source, f"{routine}: top entry line {file}:{line} does not call {allocator}: {source!r}")
    check(len(set(report_of_module.values())) == len(report_of_module),
          "the program's and the library's leaks share a report")

shutil.rmtree(folder, ignore_errors=True)
if failures:
    print("\n".join(failures))
    print("--- stdout\n" + out + "--- stderr\n" + err)
    sys.exit(1)
print("leak reports as expected")
