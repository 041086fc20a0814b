#!/usr/bin/env python3
"""Checks that every path the pages name exists.

The pages are README.md, docs/*.md and every folder's README.md. A path is
a backquoted span that starts with one of the tree's top folders
(`engines/photo/fill/`), or one that names a folder or a source below the
page's own folder (`engine/Exports.cpp` in engines/photo/README.md), or an
include name in double quotes ("platform/HostInfo.h"), which counts where
some file's path ends with it. `{a,b}` alternatives are expanded, and `*`
and `<name>` stand for any one name and must match at least one path. The
old column of docs/moved-paths.md names paths that are gone on purpose and
is not read; its new column is moved_paths_check's.

Usage: docs_paths_check.py [ROOT]   (default: the tree this file is in)
Prints each missing path with its page and line and exits 1 if there is any.
"""
import glob
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from treefiles import tree_files, expand  # noqa: E402

SPAN = re.compile(r'`([^`\n]+)`')
QUOTED = re.compile(r'"([A-Za-z0-9_.+-]+(?:/[A-Za-z0-9_.+-]+)+\.(?:h|hpp|inc|i))"')
PLACEHOLDER = re.compile(r'<[^<>/]*>')
HEADER_ENDINGS = ('.h', '.hpp', '.inc', '.i')
SKIPPED_PAGES = ('docs/moved-paths.md',)




def path_of(span):
    """The path a span names, or None."""
    path = span.strip().split(' ')[0]
    path = re.sub(r'\([^)]*$', '', path).rstrip(',;:.)')
    if (not path or '/' not in path or '://' in path or path.startswith(('-', '$', '/', '~', '.'))
            or any(c in path for c in '=\'"@%|\\')):
        return None
    return path


class Tree:
    def __init__(self, root):
        self.root = root
        self.files = tree_files(root)
        self.paths = set(self.files)
        for f in self.files:
            parts = f.split('/')
            for depth in range(1, len(parts)):
                self.paths.add('/'.join(parts[:depth]))
        self.tops = {f.split('/')[0] for f in self.files if '/' in f}

    def exists(self, path):
        """A path, a pattern, or a file named without its extension."""
        path = path.rstrip('/')
        if '...' in path:
            pattern = re.escape(path).replace(re.escape('/.../'), '/(?:.+/)?')
            return any(re.fullmatch(pattern, p) for p in self.paths)
        if any(c in path for c in '*?['):
            return bool(glob.glob(os.path.join(self.root, path)))
        return path in self.paths or bool(glob.glob(glob.escape(os.path.join(self.root, path)) + '.*'))

    def ends_with(self, name):
        """Whether some path of the tree ends with `name` (a pattern too)."""
        name = name.rstrip('/')
        if any(c in name for c in '*?'):
            # A wildcard stands for part of one name, never for a folder.
            pattern = re.compile('(?:.*/)?' + re.escape(name).replace(r'\*', '[^/]*')
                                 .replace(r'\?', '[^/]'))
            return any(pattern.fullmatch(p) for p in self.paths)
        return any(p == name or p.endswith('/' + name) for p in self.paths)


def forms(path):
    """The paths a span stands for: `{a,b}` expanded, `A.h/.cpp` as both
    files, `<name>` and a placeholder file `X.h` as any name."""
    path = re.sub(r'\.(\w+)/\.(\w+)$', r'.{\1,\2}', path)
    path = PLACEHOLDER.sub('*', path)
    path = re.sub(r'(^|/)X(\.\w+)$', r'\1*\2', path)
    return expand(path)


def findings(root):
    tree = Tree(root)
    pages = [f for f in tree.files if f.endswith('.md') and
             (f == 'README.md' or f.startswith('docs/') or os.path.basename(f) == 'README.md')]
    problems = []
    for page in pages:
        if page in SKIPPED_PAGES:
            continue
        # A path may be written from the tree's root, from the page's folder
        # or from a folder above it (a family's README names its folders).
        folder = os.path.dirname(page)
        bases = ['']
        while folder:
            bases.append(folder + '/')
            folder = os.path.dirname(folder)
        with open(os.path.join(root, page), errors='replace') as handle:
            lines = handle.read().split('\n')
        for number, line in enumerate(lines, 1):
            for span in SPAN.findall(line):
                path = path_of(span)
                if path is None:
                    continue
                first = path.split('/')[0]
                named = first in tree.tops or any(tree.exists(b + first) for b in bases[1:])
                if not named and not path.endswith(HEADER_ENDINGS):
                    continue  # not a path of the tree (a staged or built one)
                for each in forms(path):
                    if not (any(tree.exists(b + each) for b in bases) or tree.ends_with(each)):
                        problems.append(f'{page}:{number}: {each}')
            for name in QUOTED.findall(line):
                if not tree.ends_with(name):
                    problems.append(f'{page}:{number}: "{name}"')
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = findings(root)
    for problem in problems:
        print(problem)
    print(f'{len(problems)} missing path(s)')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
