#!/usr/bin/env python3
"""Checks the engine families' layout (docs/engines.md):

- a family's root (engines/<family>/) holds only CMakeLists.txt, README.md
  and folders, and has its README.md;
- no folder below engines/ has a CamelCase (upper-case) name;
- no header name (.h, .hpp, .inc) is used by two families.

Usage: layout_check.py [ROOT]   (default: the tree this file is in)
Prints one line per finding and exits 1 if there is any.
"""
import os
import subprocess
import sys

ROOT_FILES = {'CMakeLists.txt', 'README.md'}
HEADER_ENDINGS = ('.h', '.hpp', '.inc')


def engine_files(root):
    try:
        listed = subprocess.run(['git', '-C', root, 'ls-files', '--cached', '--others',
                                 '--exclude-standard', 'engines'], capture_output=True, text=True,
                                check=True).stdout.split('\n')
        return sorted(f for f in listed if f and os.path.isfile(os.path.join(root, f)))
    except (OSError, subprocess.CalledProcessError):
        found = []
        for top, dirs, names in os.walk(os.path.join(root, 'engines')):
            dirs[:] = [d for d in dirs if not d.startswith('.')]
            found += [os.path.relpath(os.path.join(top, n), root) for n in names]
        return sorted(found)


def findings(root):
    files = engine_files(root)
    problems = []
    families = sorted({f.split('/')[1] for f in files if f.count('/') >= 2})
    for family in families:
        if f'engines/{family}/README.md' not in files:
            problems.append(f'engines/{family}/: no README.md')
    folders = set()
    headers = {}
    for f in files:
        parts = f.split('/')
        if len(parts) == 3 and parts[2] not in ROOT_FILES:
            problems.append(f'{f}: a file at the family\'s root')
        for depth in range(2, len(parts) - 1):
            folders.add('/'.join(parts[:depth + 1]))
        if f.endswith(HEADER_ENDINGS) and len(parts) >= 3:
            headers.setdefault(parts[-1], set()).add(parts[1])
    for folder in sorted(folders):
        name = folder.rsplit('/', 1)[1]
        if name != name.lower():
            problems.append(f'{folder}/: a CamelCase folder name')
    for name, owners in sorted(headers.items()):
        if len(owners) > 1:
            problems.append(f'{name}: a header name of {len(owners)} families ({", ".join(sorted(owners))})')
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = findings(root)
    for problem in problems:
        print(problem)
    print(f'{len(problems)} layout finding(s)')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
