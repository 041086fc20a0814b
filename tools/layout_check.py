#!/usr/bin/env python3
"""Checks the layout of the engines, modules, titles and retouch trees
(docs/engines.md, docs/modules.md):

- no folder below engines/, modules/, titles/ or retouch/ has a CamelCase
  (upper-case) name;
- a family's root (engines/<family>/) holds only CMakeLists.txt, README.md
  and folders, and has its README.md;
- no header name (.h, .hpp, .inc) is used by two engine families;
- every variant folder of an engine (a folder its vx_add_engine or
  vx_add_engine_form names in VARIANTS, or another include root below an
  engine family that holds a family's folder, as a form's headers do) lies
  in a variants/ folder: engines/<family>/variants/<name>/ or
  engines/<family>/tests/variants/<name>/;
- a script module's folder (its CMakeLists.txt calls vx_add_script_module)
  holds its interface files (a PyName.i and the fragments beside it),
  CMakeLists.txt and README.md at its root, src/ and tests/, and no other
  folder than tools/ and fuzz/;
- a plug-in's folder (its CMakeLists.txt calls vx_add_plugin) holds
  CMakeLists.txt and README.md at its root and its code in src/ (private
  headers in include/), with tests/ inside it or beside it.

Tests and fuzz targets (below a tests/ or fuzz/ folder) are not modules or
plug-ins of their own. Folders that break a rule today are listed in KNOWN
with the reason; their findings are not counted, and an entry whose folder
breaks no rule any more is named so that it can be cleared.

Usage: layout_check.py [ROOT]   (default: the tree this file is in)
Prints one line per finding and exits 1 if there is any.
"""
import os
import re
import subprocess
import sys

TREES = ('engines', 'modules', 'titles', 'retouch')
ROOT_FILES = {'CMakeLists.txt', 'README.md'}
HEADER_ENDINGS = ('.h', '.hpp', '.inc')
MODULE_FOLDERS = {'src', 'tests', 'tools', 'fuzz'}
PLUGIN_FOLDERS = {'src', 'include', 'tests', 'kernels'}
SCRIPT_MODULE = re.compile(r'^\s*vx_add_script_module\s*\(', re.M)
PLUGIN = re.compile(r'^\s*vx_add_plugin\s*\(', re.M)
ENGINE_CALL = re.compile(r'\bvx_add_engine(?:_form)?\s*\(([^()]*)\)')
KEYWORD = re.compile(r'^[A-Z][A-Z_]+$')
SOURCE_ROOT = re.compile(r'\$\{(PROJECT_SOURCE_DIR|CMAKE_SOURCE_DIR|CMAKE_CURRENT_SOURCE_DIR)\}([\w/.-]*)')

# Folders that break a rule today: folder -> why (the lead clears each entry
# once the folder is laid out as the guide says).
KNOWN = {}


def tree_files(root):
    try:
        listed = subprocess.run(['git', '-C', root, 'ls-files', '--cached', '--others', '--exclude-standard',
                                 *TREES], capture_output=True, text=True, check=True).stdout.split('\n')
        return sorted(f for f in listed if f and os.path.isfile(os.path.join(root, f)))
    except (OSError, subprocess.CalledProcessError):
        found = []
        for tree in TREES:
            for top, dirs, names in os.walk(os.path.join(root, tree)):
                dirs[:] = [d for d in dirs if not d.startswith('.')]
                found += [os.path.relpath(os.path.join(top, n), root) for n in names]
        return sorted(found)


def is_test(folder):
    return any(part in ('tests', 'fuzz') for part in folder.split('/'))


def engine_findings(files):
    problems = []
    engine_files = [f for f in files if f.startswith('engines/')]
    families = sorted({f.split('/')[1] for f in engine_files if f.count('/') >= 2})
    for family in families:
        if f'engines/{family}/README.md' not in engine_files:
            problems.append((f'engines/{family}', f'engines/{family}/: no README.md'))
    headers = {}
    for f in engine_files:
        parts = f.split('/')
        if len(parts) == 3 and parts[2] not in ROOT_FILES:
            problems.append(('/'.join(parts[:2]), f'{f}: a file at the family\'s root'))
        if f.endswith(HEADER_ENDINGS) and len(parts) >= 3:
            headers.setdefault(parts[-1], set()).add(parts[1])
    for name, owners in sorted(headers.items()):
        if len(owners) > 1:
            problems.append((None, f'{name}: a header name of {len(owners)} families ({", ".join(sorted(owners))})'))
    return problems


def variant_folders(root, files):
    """The engines' variant folders the engine CMake files name: VARIANTS
    folders of vx_add_engine and vx_add_engine_form, and include roots below
    a family (engines/<family>/...) that hold a folder named for a family."""
    families = {f.split('/')[1] for f in files if f.startswith('engines/') and f.count('/') >= 2}
    found = set()
    for f in files:
        if not f.startswith('engines/') or not (f.endswith('/CMakeLists.txt') or f.endswith('.cmake')):
            continue
        with open(os.path.join(root, f), encoding='utf-8', errors='replace') as h:
            text = re.sub(r'#[^\n]*', '', h.read())
        for call in ENGINE_CALL.finditer(text):
            words = call.group(1).split()
            family = words[words.index('FAMILY') + 1] if 'FAMILY' in words[:-1] else None
            if family is None or 'VARIANTS' not in words:
                continue
            for word in words[words.index('VARIANTS') + 1:]:
                if KEYWORD.match(word):
                    break
                found.add(os.path.normpath(f'engines/{family}/{word}'))
        here = os.path.dirname(f)
        for base, rest in SOURCE_ROOT.findall(text):
            path = os.path.normpath((here if base == 'CMAKE_CURRENT_SOURCE_DIR' else '.') + rest)
            parts = path.split('/')
            if (len(parts) >= 3 and parts[0] == 'engines' and os.path.isdir(os.path.join(root, path))
                    and any(os.path.isdir(os.path.join(root, path, family)) for family in families)):
                found.add(path)
    return found


def variant_findings(root, files):
    problems = []
    for folder in sorted(variant_folders(root, files)):
        parts = folder.split('/')
        if len(parts) < 4 or parts[-2] != 'variants':
            family = '/'.join(parts[:2])
            problems.append((family, f'{folder}/: a variant folder outside a variants/ folder'))
    return problems


def folder_findings(root, files):
    problems = []
    folders = set()
    for f in files:
        parts = f.split('/')
        for depth in range(1, len(parts) - 1):
            folders.add('/'.join(parts[:depth + 1]))
    for folder in sorted(folders):
        name = folder.rsplit('/', 1)[1]
        if name != name.lower():
            problems.append((folder, f'{folder}/: a CamelCase folder name'))

    contents = {}
    for f in files:
        folder, name = f.rsplit('/', 1)
        contents.setdefault(folder, (set(), set()))[0].add(name)
    for folder in folders:
        parent, name = folder.rsplit('/', 1)
        contents.setdefault(parent, (set(), set()))[1].add(name)
    for folder, (names, subfolders) in sorted(contents.items()):
        # An engine family's root keeps the engine layout, whichever helper
        # builds its plug-in (the panorama's, docs/engines.md).
        if 'CMakeLists.txt' not in names or is_test(folder) or re.match(r'^engines/[^/]+$', folder):
            continue
        with open(os.path.join(root, folder, 'CMakeLists.txt'), encoding='utf-8', errors='replace') as f:
            text = f.read()
        if SCRIPT_MODULE.search(text):
            loose = sorted(n for n in names if n not in ROOT_FILES and not n.endswith('.i'))
            if loose:
                problems.append((folder, f'{folder}/: a script module with files beside its interface '
                                         f'({", ".join(loose[:3])}{", ..." if len(loose) > 3 else ""})'))
            if not any(re.match(r'^Py\w+\.i$', n) for n in names):
                problems.append((folder, f'{folder}/: a script module without its PyName.i'))
            for needed in ('src', 'tests'):
                if needed not in subfolders:
                    problems.append((folder, f'{folder}/: a script module without {needed}/'))
            for other in sorted(subfolders - MODULE_FOLDERS):
                problems.append((folder, f'{folder}/{other}/: a folder a script module does not hold'))
        elif PLUGIN.search(text):
            loose = sorted(n for n in names if n not in ROOT_FILES)
            if loose:
                problems.append((folder, f'{folder}/: a plug-in with files at its root '
                                         f'({", ".join(loose[:3])}{", ..." if len(loose) > 3 else ""})'))
            if 'src' not in subfolders:
                problems.append((folder, f'{folder}/: a plug-in without src/'))
            parent = folder.rsplit('/', 1)[0]
            if 'tests' not in subfolders and 'tests' not in contents.get(parent, (set(), set()))[1]:
                problems.append((folder, f'{folder}/: a plug-in without tests/ inside or beside it'))
            for other in sorted(subfolders - PLUGIN_FOLDERS):
                problems.append((folder, f'{folder}/{other}/: a folder a plug-in does not hold'))
    return problems


def findings(root):
    """(counted findings, known findings, known entries that no longer apply)."""
    files = tree_files(root)
    problems = engine_findings(files) + variant_findings(root, files) + folder_findings(root, files)
    counted = [text for folder, text in problems if folder not in KNOWN]
    known = [text for folder, text in problems if folder in KNOWN]
    used = {folder for folder, _ in problems}
    stale = [folder for folder in sorted(KNOWN)
             if folder not in used and os.path.isdir(os.path.join(root, folder))]
    return counted, known, stale


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    counted, known, stale = findings(root)
    for problem in counted:
        print(problem)
    for problem in known:
        print(f'known: {problem}')
    for folder in stale:
        print(f'note: {folder}/ breaks no rule any more; its KNOWN entry can go')
    print(f'{len(counted)} layout finding(s), {len(known)} known')
    return 1 if counted else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
