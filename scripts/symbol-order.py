#!/usr/bin/env python3
"""Prints, one a line, the symbols of a static-pie program that a run touched,
in the order it first touched them: an ordering file for lld
(--symbol-ordering-file), which then gathers them at the front of their
output sections. Usage: symbol-order.py PROGRAM LACKEY_LOG

LACKEY_LOG is valgrind's lackey tool's trace of the run (--trace-mem=yes):
every instruction ("I") and data access ("L", "S", "M") with its address.
The first instruction traced is the program's entry point, which gives the
address the program was loaded at."""
import bisect
import subprocess
import sys


LARGE = 1024


def symbols(program):
    """The program's defined symbols: (start, end, name), sorted. A symbol
    without a size (the C library's assembly functions, such as memcpy)
    reaches to the next symbol."""
    out = subprocess.run(["nm", "-S", "--defined-only", "-n", program], check=True,
                         capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "tTdDbBrRwWvV":
            start, size = int(fields[0], 16), int(fields[1], 16)
        elif len(fields) == 3 and fields[1] in "tTdDbBrRwWvV":
            start, size = int(fields[0], 16), 0
        else:
            continue
        found.append([start, start + size, fields[-1]])
    found.sort()
    for i, symbol in enumerate(found):
        if symbol[1] == symbol[0] and i + 1 < len(found):
            symbol[1] = found[i + 1][0]
    return [tuple(symbol) for symbol in found if symbol[1] > symbol[0]]


def entry_point(program):
    out = subprocess.run(["readelf", "-h", program], check=True, capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        if "Entry point address" in line:
            return int(line.split()[-1], 16)
    sys.exit("symbol-order: no entry point in " + program)


def main():
    program, log = sys.argv[1], sys.argv[2]
    table = symbols(program)
    starts = [start for start, _, _ in table]
    entry = entry_point(program)
    base = None
    seen = set()
    order = []
    with open(log, errors="replace") as trace:
        for line in trace:
            fields = line.split()
            if len(fields) != 2 or fields[0] not in ("I", "L", "S", "M"):
                continue
            address = int(fields[1].split(",")[0], 16)
            if base is None:
                if fields[0] != "I":
                    continue
                base = address - entry
            offset = address - base
            at = bisect.bisect_right(starts, offset) - 1
            if at < 0 or offset >= table[at][1]:
                continue
            start, end, name = table[at]
            if name not in seen:
                seen.add(name)
                order.append((end - start > LARGE, name))
    if not order:
        sys.exit("symbol-order: the trace touched no symbol of " + program)
    # A large object touched early would push the small ones after it onto
    # further pages: the large ones follow, each group in the order touched.
    order.sort(key=lambda symbol: symbol[0])
    print("\n".join(name for _, name in order))


if __name__ == "__main__":
    main()
