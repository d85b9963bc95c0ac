#!/usr/bin/env python3
"""Writes the linker script that gathers what a run touches.

Usage: link-order-sections.py MAP LACKEY_LOG STEPS ENTRY > SCRIPT

MAP is the linker map of a static-pie program; LACKEY_LOG what valgrind's
lackey tool logged of one run of it with --trace-mem=yes; STEPS the image
offsets that link-order-step printed for a run on the processor itself;
ENTRY the program's entry point (hexadecimal). Every input section that the
runs execute or touch, in the order first touched, goes into a new output
section placed before the default one that would hold it: the default
script stays in force, and a name that no longer matches after a change only
loses speed.
"""
import bisect
import re
import sys

# The output sections whose input sections are gathered, each with where the
# new section goes: before the default one, but after .rodata, since a
# section inserted before it would land ahead of the page alignment that
# keeps constants out of the executable segment. Read-only-after-relocation
# data stays in its protected region, uninitialised data stays
# uninitialised.
GROUPS = [".text", ".rodata", ".data.rel.ro", ".data", ".bss"]
PLACES = {".rodata": "AFTER"}
RUN = ".run"
# Sections larger than a page go after the small ones of their group: they
# are seldom touched whole, and the small ones then share fewer pages.
LARGE = 4096

OUTPUT = re.compile(r"^(\.[^\s]+)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+))?\s*$")
INPUT = re.compile(r"^ (\.[^\s]+|COMMON)(?:\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.+))?\s*$")
PLACE = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")


def group_of(output):
    """The gathered group that an output section (or its gathered twin) is."""
    name = output[: -len(RUN)] if output.endswith(RUN) else output
    return name if name in GROUPS else None


def read_map(path):
    """Input sections as (start, end, group, section, file), by start."""
    sections = []
    output = None
    pending = None
    started = False
    with open(path) as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("Linker script and memory map"):
                started = True
                continue
            if not started:
                continue
            match = OUTPUT.match(line)
            if match and not line.startswith(" "):
                output = match.group(1)
                pending = None
                continue
            match = INPUT.match(line)
            if match:
                if match.group(2) is None:
                    pending = match.group(1)
                else:
                    pending = None
                    add(sections, output, match.group(1), match.group(2), match.group(3), match.group(4))
                continue
            match = PLACE.match(line)
            if match and pending is not None:
                add(sections, output, pending, match.group(1), match.group(2), match.group(3))
            pending = None
    sections.sort()
    return sections


def add(sections, output, name, start, size, file):
    group = group_of(output or "")
    start, size = int(start, 16), int(size, 16)
    if group is None or size == 0 or file.startswith("*fill*"):
        return
    sections.append((start, start + size, group, name, file.strip()))


def pattern(section, file):
    """A linker-script input description of one input section."""
    member = re.match(r"^(?:.*/)?([^/()]+\.a)\(([^()]+)\)$", file)
    if member:
        where = "*%s:%s" % member.groups()
    else:
        where = "*" + file.rsplit("/", 1)[-1]
    return "%s(%s)" % (where, section)


def touched_offsets(lackey, steps, entry):
    """Image offsets, in the order first touched."""
    base = None
    offsets = []
    with open(lackey) as lines:
        for line in lines:
            if line.startswith("=="):
                continue
            kind, _, rest = line.strip().partition(" ")
            address = int(rest.strip().split(",")[0], 16)
            if base is None:
                if kind != "I":
                    continue
                base = address - entry  # the first instruction is the entry point
            offsets.append(address - base)
    with open(steps) as lines:
        offsets.extend(int(line, 16) for line in lines if line.strip())
    return offsets


def main():
    map_path, lackey, steps, entry = sys.argv[1:5]
    sections = read_map(map_path)
    starts = [section[0] for section in sections]
    chosen = {group: [] for group in GROUPS}
    seen = set()
    executed = set()

    def choose(start, end, group, name, file):
        description = pattern(name, file)
        if description not in seen:
            seen.add(description)
            chosen[group].append((end - start > LARGE, len(chosen[group]), description))

    for offset in touched_offsets(lackey, steps, int(entry, 16)):
        i = bisect.bisect_right(starts, offset) - 1
        if i < 0 or offset >= sections[i][1]:
            continue
        choose(*sections[i])
        if sections[i][2] == ".text":
            executed.add(sections[i][4])
    # The kernel reads a path given to a system call, which neither trace
    # sees, and the linker merges equal strings across sections, which
    # blurs where each one came from: the string and constant sections of
    # every object that ran come along whole.
    for file in sorted(executed):
        where = pattern("", file)[:-2]
        description = "%s(.rodata.str* .rodata.*.str* .rodata.cst* .rodata.*.cst*)" % where
        if description not in seen:
            seen.add(description)
            chosen[".rodata"].append((False, len(chosen[".rodata"]), description))
    print("/* What a run that finds nothing to do touches, at the front of each")
    print("   output section. Written by scripts/link-order when the program is")
    print("   built. */")
    # Every group is written, even empty (the linker drops an empty section):
    # a script without INSERT would replace the default one.
    for group in GROUPS:
        print()
        print("SECTIONS")
        print("{")
        print("  %s%s :" % (group, RUN))
        print("  {")
        for _, _, description in sorted(chosen[group]):
            print("    " + description)
        print("  }")
        print("}")
        print("INSERT %s %s;" % (PLACES.get(group, "BEFORE"), group))


if __name__ == "__main__":
    main()
