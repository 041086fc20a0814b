#!/usr/bin/python3
"""Lists every version overlay of the engines beside the file it stands in
for, with the longest region the two share line for line.

An overlay is a file below engines/<family>/variants/version<N>/<family>/ at
the path of a shared file of engines/<family>/ (docs/engines.md, "How a
setting varies a shared source"), or one that stands in for a shared file under the
version's name: its name is the shared file's with the version after the
stem (fill/FillBlockSet5.cpp for fill/FillBlockSet.cpp in version 5,
fill/FillManagerV4.cpp for fill/FillManager.cpp in version 4). A version-4
overlay is paired with version 5's file too where both exist, since
version 4 searches version 5's folder after its own. An engine's source
list names the rest: a CMake file below engines/ that takes shared files
out of a list (list(REMOVE_ITEM <list> ...), list(FILTER <list> EXCLUDE
REGEX ...)) and then names the list with files of its own folder in their
place (list(APPEND <list> ...), set(<other> ${<list>} ...)) pairs each of
those files with each file it took out. A region is a run of lines equal
after white space is folded; blank lines, comment lines, include lines and
lines of punctuation only are passed over (they neither count nor break a
run), as the duplicates tool does.

    tools/overlay_copies.py [--min N] [--all] [ROOT]

prints one row a pair, longest region first:
    <lines>  <overlay>:<first>-<last>  ~  <shared>:<first>-<last>
By default only the pairs whose longest region is N lines or more (10) are
printed, and the exit status is 1 when there is one; --all prints every
pair and exits 0. ROOT is the tree (this one by default).
"""
import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = ('.h', '.hpp', '.cpp', '.cc', '.inc')
VERSION = re.compile(r'^version(\d+)$')
PUNCTUATION = re.compile(r'^[\s{}()\[\];,:]*$')
COMMAND = re.compile(r'(?m)^\s*(set|list)\s*\(')
VARIABLE = re.compile(r'\$\{(\w+)\}')


def significant(path):
    """(folded text, line number) of the lines that count, in order."""
    lines = []
    in_block = False
    with open(path, encoding='utf-8', errors='replace') as f:
        for number, raw in enumerate(f, 1):
            text = ' '.join(raw.split())
            if in_block:
                if '*/' in text:
                    in_block = False
                continue
            if text.startswith('/*'):
                in_block = '*/' not in text
                continue
            if (not text or text.startswith('//') or text.startswith('#include')
                    or text.startswith('#pragma once') or PUNCTUATION.match(text)):
                continue
            lines.append((text, number))
    return lines


def longest_region(a, b):
    """(length, start in a, start in b) of the longest common run of lines."""
    best = (0, 0, 0)
    previous = [0] * (len(b) + 1)
    for i in range(1, len(a) + 1):
        current = [0] * (len(b) + 1)
        text = a[i - 1][0]
        for j in range(1, len(b) + 1):
            if text == b[j - 1][0]:
                current[j] = previous[j - 1] + 1
                if current[j] > best[0]:
                    best = (current[j], i - current[j], j - current[j])
        previous = current
    return best


def sources(folder):
    for base, _, files in os.walk(folder):
        for name in files:
            if name.endswith(SOURCE):
                path = os.path.join(base, name)
                yield os.path.relpath(path, folder)


def stands_for(rel, number):
    """The shared paths an overlay at `rel` of version `number` stands in
    for: its own path, and the path without the version after its stem."""
    yield rel
    folder, name = os.path.split(rel)
    stem, ending = os.path.splitext(name)
    for suffix in (f'V{number}', str(number)):
        if stem.endswith(suffix) and len(stem) > len(suffix):
            yield os.path.join(folder, stem[:-len(suffix)] + ending)


def cmake_commands(text):
    """(name, argument text) of each set() and list() command, the
    arguments read to their closing parenthesis (quoted text and comments
    may hold parentheses)."""
    for m in COMMAND.finditer(text):
        i, depth = m.end(), 1
        while i < len(text) and depth:
            c = text[i]
            if c == '"':
                i = text.find('"', i + 1)
                if i < 0:
                    return
            elif c == '#':
                i = text.find('\n', i)
                if i < 0:
                    return
            elif c in '()':
                depth += 1 if c == '(' else -1
            i += 1
        yield m.group(1), text[m.end():i - 1]


def cmake_words(text):
    """The words of a CMake argument list, quotes taken off, comments
    dropped."""
    text = re.sub(r'#[^\n]*', '', text)
    return [w[1:-1].replace('\\\\', '\\') if w.startswith('"') else w
            for w in re.findall(r'"[^"]*"|[^\s"]+', text)]


def cmake_stand_ins(engines, cmake_file):
    """(own file, shared file) for each file a CMake file names in the place
    of shared files it takes out of a list."""
    folder = os.path.dirname(cmake_file)
    root = os.path.dirname(engines)
    known = {'CMAKE_CURRENT_SOURCE_DIR': [folder], 'CMAKE_CURRENT_LIST_DIR': [folder],
             'PROJECT_SOURCE_DIR': [root], 'CMAKE_SOURCE_DIR': [root]}

    def expand(word):
        """The paths a word stands for (none for a list set elsewhere)."""
        whole = VARIABLE.fullmatch(word)
        if whole:
            return known.get(whole.group(1), [])
        names = VARIABLE.findall(word)
        if any(len(known.get(n, [])) != 1 for n in names):
            return []
        return [VARIABLE.sub(lambda m: known[m.group(1)][0], word)]

    def own(words, taken):
        return [p for w in words for p in expand(w)
                if p.endswith(SOURCE) and os.path.isfile(p) and p not in taken
                and os.path.commonpath([folder, p]) == folder]

    everything = None
    removed = {}
    with open(cmake_file, encoding='utf-8', errors='replace') as f:
        text = f.read()
    for command, arguments in cmake_commands(text):
        words = cmake_words(arguments)
        if not words:
            continue
        if command == 'list' and len(words) >= 2 and words[0] == 'REMOVE_ITEM':
            removed.setdefault(words[1], set()).update(
                p for w in words[2:] for p in expand(w) if os.path.isfile(p))
        elif command == 'list' and words[:1] == ['FILTER'] and words[2:4] == ['EXCLUDE', 'REGEX']:
            if everything is None:
                everything = [os.path.join(engines, r) for r in sources(engines)]
            pattern = re.compile(words[4])
            removed.setdefault(words[1], set()).update(
                p for p in everything if pattern.search(p)
                and os.path.commonpath([folder, p]) != folder)
        elif command == 'list' and words[0] == 'APPEND' and len(words) >= 2:
            # The first statement that names a list after its removals
            # says what takes their place.
            taken = removed.pop(words[1], set())
            for path in own(words[2:], taken):
                for shared in sorted(taken):
                    yield path, shared
        elif command == 'set':
            name, values = words[0], words[1:]
            if 'CACHE' in values:
                values = values[:values.index('CACHE')]
            for listed in [VARIABLE.fullmatch(v).group(1) for v in values if VARIABLE.fullmatch(v)]:
                taken = removed.pop(listed, set())
                for path in own(values, taken):
                    for shared in sorted(taken):
                        yield path, shared
            known[name] = [p for v in values for p in expand(v)]


def pairs(root=ROOT):
    """(overlay, file it stands in for) for every family and version, and
    for every file an engine's list names in the place of shared ones."""
    engines = os.path.join(root, 'engines')
    seen = set()
    for family in sorted(os.listdir(engines)):
        family_dir = os.path.join(engines, family)
        if not os.path.isdir(family_dir):
            continue
        variants_dir = os.path.join(family_dir, 'variants')
        if not os.path.isdir(variants_dir):
            continue
        versions = sorted((int(m.group(1)), name) for name in os.listdir(variants_dir)
                          if (m := VERSION.match(name)))
        for index, (number, name) in enumerate(versions):
            overlay_root = os.path.join(variants_dir, name, family)
            if not os.path.isdir(overlay_root):
                continue
            later = [os.path.join(variants_dir, n, family) for _, n in versions[index + 1:]]
            for rel in sorted(sources(overlay_root)):
                for shared in stands_for(rel, number):
                    for other_root in later + [family_dir]:
                        other = os.path.join(other_root, shared)
                        if os.path.isfile(other) and (pair := (os.path.join(overlay_root, rel), other)) not in seen:
                            seen.add(pair)
                            yield pair
    for base, _, files in sorted(os.walk(engines)):
        for name in sorted(files):
            if name == 'CMakeLists.txt' or name.endswith('.cmake'):
                for pair in cmake_stand_ins(engines, os.path.join(base, name)):
                    if pair not in seen:
                        seen.add(pair)
                        yield pair


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--min', type=int, default=10)
    parser.add_argument('--all', action='store_true')
    parser.add_argument('root', nargs='?', default=ROOT)
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    rows = []
    for overlay, shared in pairs(root):
        a, b = significant(overlay), significant(shared)
        length, i, j = longest_region(a, b)
        span_a = f'{a[i][1]}-{a[i + length - 1][1]}' if length else '-'
        span_b = f'{b[j][1]}-{b[j + length - 1][1]}' if length else '-'
        rows.append((length, os.path.relpath(overlay, root), span_a,
                     os.path.relpath(shared, root), span_b))
    rows.sort(key=lambda r: (-r[0], r[1]))
    shown = [r for r in rows if args.all or r[0] >= args.min]
    for length, overlay, span_a, shared, span_b in shown:
        print(f'{length:4d}  {overlay}:{span_a}  ~  {shared}:{span_b}')
    over = sum(1 for r in rows if r[0] >= args.min)
    print(f'{len(rows)} pairs, {over} with a region of {args.min} lines or more')
    return 0 if args.all or not over else 1


if __name__ == '__main__':
    sys.exit(main())
