#!/usr/bin/env python3
"""Checks that every path on the right of docs/moved-paths.md exists.

The table maps old paths to new ones; a later move must update the right-hand
column, or the table sends its reader to a path that is gone. A path is a
backquoted span in the right-hand cell that starts with one of the tree's top
folders; `{a,b}` alternatives and `*` patterns are expanded, and a pattern
must match at least one file. A span that is an include name rather than a
path ("retouch/common/BufferUtility.h", below its include root) counts where
some file's path ends with it.

Usage: moved_paths_check.py [ROOT]   (default: the tree this file is in)
Prints each missing path with its row and exits 1 if there is any.
"""
import glob
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from treefiles import expand  # noqa: E402

SPAN = re.compile(r'`([^`]+)`')


def top_folders(root):
    return {name for name in os.listdir(root)
            if os.path.isdir(os.path.join(root, name)) and not name.startswith(('.', 'build'))}



def cells(line):
    # Table rows: | old | new |; a bar inside backquotes is text.
    parts, current, quoted = [], '', False
    for ch in line.strip()[1:]:
        if ch == '`':
            quoted = not quoted
        if ch == '|' and not quoted:
            parts.append(current.strip())
            current = ''
        else:
            current += ch
    return parts


def all_files(root):
    found = []
    for top, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(('.', 'build'))]
        found += [os.path.relpath(os.path.join(top, n), root) for n in names]
    return found


def missing_paths(root, table='docs/moved-paths.md'):
    tops = top_folders(root)
    files = all_files(root)
    problems = []
    with open(os.path.join(root, table)) as handle:
        for number, line in enumerate(handle, 1):
            if not line.startswith('|') or line.startswith('|---'):
                continue
            row = cells(line)
            if len(row) < 2 or row[0] == 'old':
                continue
            for span in SPAN.findall(row[1]):
                path = span.split(' ')[0].split('(')[0].rstrip(',;:')
                if '/' not in path or path.split('/')[0] not in tops:
                    continue
                for each in expand(path):
                    full = os.path.join(root, each)
                    found = glob.glob(full) if any(c in each for c in '*?[') else \
                        ([full] if os.path.exists(full) else [])
                    if not found and not any(f.endswith('/' + each) for f in files):
                        problems.append(f'{table}:{number}: {each}')
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = missing_paths(root)
    for problem in problems:
        print(problem)
    print(f'{len(problems)} missing path(s)')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
