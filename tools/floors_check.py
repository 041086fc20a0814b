#!/usr/bin/env python3
"""Checks that every include runs down the tree's floors, never up.

The floors, lowest first (docs/engines.md):

    platform < support, tinydb < definitions < buffers < codec, imaging < engines
             < retouch < catalogue < modules < bench

A source may include headers of its own floor and of lower ones. Tests and
fuzz targets (a file below a `tests/` or `fuzz/` folder) follow the same rule
and may also use tests/harness/, as may the benchmarks (bench/, the top
floor); no other source may. swig/ holds the
interface fragments every module shares and stands on support's floor: its
fragments use support's exit gate, and support's own tests the fragments.

Include lines are resolved as text: first relative to the including file,
then by the path the line writes, against every file of the tree whose path
ends with it. Where several files match, the one on the lowest floor is taken,
so an ambiguous name can hide an upward include but never report a false one.

Usage: floors_check.py [ROOT]   (default: the tree this file is in)
Prints one line per upward include and exits 1 if there is any.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from treefiles import tree_files  # noqa: E402

# Folder prefix -> floor. The longest matching prefix wins.
FLOORS = {
    'swig/': 1,
    'platform/': 0,
    'support/': 1,
    'tinydb/': 1,
    'definitions/': 2,
    'buffers/': 3,
    'codec/': 4,
    'imaging/': 4,
    'engines/': 5,
    'retouch/': 6,
    'catalogue/': 7,
    'modules/': 8,
    'titles/': 8,
    'launcher/': 8,
    'bench/': 9,
}
HARNESS = 'tests/harness/'
SOURCE_ENDINGS = ('.c', '.cc', '.cpp', '.cxx', '.h', '.hh', '.hpp', '.inc', '.i', '.swg')
INCLUDE = re.compile(r'^\s*(?:#\s*include|%include|%import)\s*[<"]([^>"]+)[>"]')


def floor_of(path):
    best = None
    for prefix, floor in FLOORS.items():
        if path.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, floor)
    return None if best is None else best[1]


def is_test(path):
    return any(part in ('tests', 'fuzz') for part in path.split('/')[:-1])



def upward_includes(root):
    files = tree_files(root)
    known = set(files)
    by_name = {}
    for f in files:
        by_name.setdefault(os.path.basename(f), []).append(f)
    problems = []
    for source in sorted(f for f in files if f.endswith(SOURCE_ENDINGS)):
        floor = floor_of(source)
        if floor is None and not source.startswith(HARNESS):
            continue
        try:
            with open(os.path.join(root, source), errors='replace') as handle:
                lines = handle.read().splitlines()
        except OSError:
            continue
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            written = match.group(1)
            local = os.path.normpath(os.path.join(os.path.dirname(source), written))
            if local in known:
                target = local
            else:
                matches = [c for c in by_name.get(os.path.basename(written), [])
                           if c == written or c.endswith('/' + written)]
                if not matches:
                    continue  # a system or generated header
                matches.sort(key=lambda c: (c.startswith(HARNESS),
                                            floor_of(c) if floor_of(c) is not None else 99))
                target = matches[0]
            if target.startswith(HARNESS):
                if not (is_test(source) or source.startswith((HARNESS, 'bench/'))):
                    problems.append(f'{source}:{number}: includes the test harness\'s {target}')
                continue
            if source.startswith(HARNESS):
                continue
            target_floor = floor_of(target)
            if target_floor is not None and target_floor > floor:
                problems.append(f'{source}:{number}: includes {target}, a floor above')
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = upward_includes(root)
    for problem in problems:
        print(problem)
    print(f'{len(problems)} upward include(s)')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
