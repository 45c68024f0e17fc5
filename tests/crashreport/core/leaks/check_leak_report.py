"""Runs the leak program under Wine and checks its leak report against the
expectations it prints: each expected group exactly once, with its type,
total size and count, and the first call site of its allocation stack in
the expected routine on a line that allocates (as addr2line resolves it);
no other group; two overruns (one past the end, one before the start) and
one second free reported while the program goes on; a storm on eight
threads that loses no block. With checking switched off the program runs
with nothing in the way and nothing reported."""

import re
import subprocess
import sys

wine_run, program, addr2line, mode = sys.argv[1:5]
run = subprocess.run([wine_run, program], capture_output=True, timeout=300)
out = run.stdout.decode("ascii", "replace").replace("\r", "")
err = run.stderr.decode("ascii", "replace").replace("\r", "")
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


check(run.returncode == 0, f"exit code {run.returncode}")
lines = out.splitlines()
check("errors|done" in lines, "the program did not go on after the memory errors")
check("storm|ok" in lines, "the storm lost blocks: " + str([l for l in lines if l.startswith("storm")]))

report_lines = [l for l in err.splitlines() if not l.startswith(("wine:", "err:", "fixme:", "warn:"))]
overruns = [l for l in report_lines if l.startswith("Memory Overrun leak. (block at ")]
multi_frees = [l for l in report_lines if l.startswith("Multi Free memory leak. (block at ")]

if mode == "off":
    check("checking|off" in lines, "checking is on")
    check(not overruns and not multi_frees and not any(l.startswith("Memory Leak") for l in report_lines),
          "reports while switched off:\n" + err)
else:
    check("checking|on" in lines, "checking is off")
    check(len(overruns) == 2, f"overruns reported: {overruns}")
    check(len(multi_frees) == 1, f"second frees reported: {multi_frees}")

    groups = []
    header = None
    for line in report_lines:
        if line.startswith("Memory Leak: "):
            header = line
        elif m := re.fullmatch(r"Type=(.*) - Total size=(\d+) - Count=(\d+)", line):
            groups.append({"type": m[1], "size": int(m[2]), "count": int(m[3]), "stack": []})
        elif m := re.fullmatch(r"  ([0-9A-F]{8})", line):
            groups[-1]["stack"].append(m[1])

    expected = [l.split("|")[1:] for l in lines if l.startswith("expect|")]
    check(header == "Memory Leak: Total size=%d - Count=%d" % (
        sum(int(e[1]) for e in expected), sum(int(e[2]) for e in expected)), f"report header {header!r}")
    check(len(groups) == len(expected), f"{len(groups)} groups reported, {len(expected)} expected:\n{err}")
    for type_name, size, count, routine in expected:
        matching = [g for g in groups if g["type"] == type_name and g["size"] == int(size)
                    and g["count"] == int(count)]
        if len(matching) != 1:
            failures.append(f"group {type_name} {size}/{count}: reported {len(matching)} times")
            continue
        top = matching[0]["stack"][0]
        resolved = subprocess.run([addr2line, "-f", "-C", "-e", program, top],
                                  capture_output=True, text=True).stdout.splitlines()
        function, location = resolved[0], resolved[1]
        check(function.split("(")[0].split("::")[-1] == routine,
              f"{type_name}: top frame {function} is not {routine}")
        path, _, line_no = location.partition(":")
        line_no = line_no.split()[0]
        source = open(path).read().splitlines()[int(line_no) - 1] if line_no.isdigit() else ""
        check("new " in source, f"{type_name}: top frame line {location} does not allocate: {source!r}")

if failures:
    print("\n".join(failures))
    print("--- stdout\n" + out + "--- stderr\n" + err)
    sys.exit(1)
print("leak report as expected")
