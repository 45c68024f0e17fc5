#!/usr/bin/python3
"""Reads an XML report log the way any XML reader would and compares the
General values of each <Log> with the expected ones (a JSON list, one object
of field ID -> value per report). Control pictures U+2401..U+241F stand for
the control characters XML cannot hold and are turned back first."""
import json
import sys
import xml.etree.ElementTree as ElementTree


def controls(text):
    return "".join(chr(ord(c) - 0x2400) if 0x2400 <= ord(c) <= 0x241F else c for c in text)


def main(xml_file, expected_file):
    with open(expected_file, encoding="utf-8") as f:
        expected = json.load(f)
    logs = ElementTree.parse(xml_file).getroot().findall("Log")
    problems = []
    if len(logs) != len(expected):
        problems.append(f"{len(logs)} <Log> elements, expected {len(expected)}")
    for index, (log, fields) in enumerate(zip(logs, expected)):
        values = {line.get("ID"): controls(line.get("Value")) for line in log.iter("Line") if line.get("ID")}
        for field, value in fields.items():
            # The XML reader normalises attribute line breaks to what was
            # written as references (&#013;&#010;), so CR LF survives.
            if values.get(field) != value:
                problems.append(f"report {index} field {field}: {values.get(field)!r}, expected {value!r}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
