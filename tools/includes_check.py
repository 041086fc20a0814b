#!/usr/bin/env python3
"""Checks that headers are reached by their path and that no two share a name.

- An include line that reaches a header of another top folder names it by
  its path (below the folder's include root: "platform/HostInfo.h",
  "definitions/WarpSettings.h", "photo/include/IFill.h" below engines/;
  a header published under no include root by its path from the tree's
  root: "codec/plugin/tests/CodecFixtures.h"), never by its file name
  alone, and never by a relative path that climbs out of its own top
  folder. The test harness (tests/harness/) and the modules' shared
  interface fragments (swig/) are shared by every folder under one name
  and may be named alone.
- No two headers (.h, .hh, .hpp, .inc, .i, .swg) have the same file name,
  except an engine's variant form standing in for the shared header at the
  same path below its variant folder (docs/engines.md):
  engines/photo/variants/version4/photo/fill/FillManager.h for
  engines/photo/fill/FillManager.h.

Include lines are resolved as text: relative to the including file first,
then against every file of the tree whose path ends with the written name;
a name no file of the tree has is a system or generated header.

Usage: includes_check.py [--fix] [ROOT]   (default: the tree this file is in)
Prints one line per finding and exits 1 if there is any. --fix rewrites
each include by file name alone to the header's path (and any bare name
that only a header published under its folder's name can answer), then
checks again.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from treefiles import tree_files  # noqa: E402

SOURCE_ENDINGS = ('.c', '.cc', '.cpp', '.cxx', '.h', '.hh', '.hpp', '.inc', '.i', '.swg')
HEADER_ENDINGS = ('.h', '.hh', '.hpp', '.inc', '.i', '.swg')
SHARED = ('tests/harness/', 'swig/')
INCLUDE = re.compile(r'^(\s*(?:#\s*include|%include|%import)\s*)([<"])([^>"]+)([>"])(.*)$')



def top_of(path):
    return 'tests/harness' if path.startswith('tests/harness/') else path.split('/')[0]


def include_name(header):
    """The path an include line names `header` by."""
    if header.startswith('engines/'):
        return header[len('engines/'):]
    if '/include/' in header:
        below = header.rsplit('/include/', 1)[1]
        if '/' in below:
            return below
    return header


def published(header):
    """Whether `header` lies under an include root in a folder of its own name."""
    return (not header.startswith('engines/') and '/include/' in header
            and '/' in header.rsplit('/include/', 1)[1])


def stands_in_for(variant, shared):
    """Whether `variant` is an engine's variant form of the header `shared`."""
    return (variant != shared and variant.startswith('engines/') and shared.startswith('engines/')
            and variant.endswith('/' + shared[len('engines/'):]))


def repeated_names(files):
    by_name = {}
    for f in files:
        if f.endswith(HEADER_ENDINGS):
            by_name.setdefault(os.path.basename(f), []).append(f)
    problems = []
    for name, paths in sorted(by_name.items()):
        clashing = [p for p in paths if not any(stands_in_for(p, q) for q in paths)]
        if len(clashing) > 1:
            problems.append(f'{name}: a header name of {len(clashing)} files ({", ".join(clashing)})')
    return problems


def bare_includes(root, files, fix=False):
    known = set(files)
    by_name = {}
    for f in files:
        by_name.setdefault(os.path.basename(f), []).append(f)
    problems = []
    for source in files:
        if not source.endswith(SOURCE_ENDINGS):
            continue
        path = os.path.join(root, source)
        try:
            with open(path, errors='replace') as handle:
                lines = handle.read().split('\n')
        except OSError:
            continue
        changed = False
        own = top_of(source)
        for index, line in enumerate(lines):
            match = INCLUDE.match(line)
            if not match:
                continue
            written = match.group(3)
            local = os.path.normpath(os.path.join(os.path.dirname(source), written))
            if local in known:
                if written.startswith('..') and top_of(local) != own and not local.startswith(SHARED):
                    problems.append(f'{source}:{index + 1}: reaches {local} by a relative path')
                    if fix:
                        lines[index] = f'{match.group(1)}"{include_name(local)}"{match.group(5)}'
                        changed = True
                continue
            if '/' in written:
                continue
            candidates = by_name.get(written, [])
            if not candidates or any(c.startswith(SHARED) for c in candidates):
                continue
            if any(top_of(c) == own for c in candidates):
                # Of its own folder, unless only a published name can reach it.
                if fix and len(candidates) == 1 and published(candidates[0]):
                    lines[index] = f'{match.group(1)}"{include_name(candidates[0])}"{match.group(5)}'
                    changed = True
                continue
            problems.append(f'{source}:{index + 1}: includes {candidates[0]} by its file name alone')
            if fix and len(candidates) == 1:
                lines[index] = f'{match.group(1)}"{include_name(candidates[0])}"{match.group(5)}'
                changed = True
        if changed:
            with open(path, 'w') as handle:
                handle.write('\n'.join(lines))
    return problems


def main(argv):
    args = argv[1:]
    fix = '--fix' in args
    args = [a for a in args if a != '--fix']
    root = args[0] if args else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    files = tree_files(root)
    if fix:
        bare_includes(root, files, fix=True)
    problems = bare_includes(root, files) + repeated_names(files)
    for problem in problems:
        print(problem)
    print(f'{len(problems)} include finding(s)')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
