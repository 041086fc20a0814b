#!/usr/bin/python3
"""Lists every version overlay of the engines beside the file it stands in
for, with the longest region the two share line for line.

An overlay is a file below engines/<family>/version<N>/<family>/ at the path
of a shared file of engines/<family>/ (docs/engines.md, "How a setting
varies a shared source"), or one that stands in for a shared file under the
version's name: its name is the shared file's with the version after the
stem (fill/FillBlockSet5.cpp for fill/FillBlockSet.cpp in version 5,
fill/FillManagerV4.cpp for fill/FillManager.cpp in version 4). A version-4
overlay is paired with version 5's file too where both exist, since
version 4 searches version 5's folder after its own. A region is a run of lines equal after white space is
folded; blank lines, comment lines, include lines and lines of punctuation
only are passed over (they neither count nor break a run), as the
duplicates tool does.

    tools/overlay_copies.py [--min N] [--all]

prints one row a pair, longest region first:
    <lines>  <overlay>:<first>-<last>  ~  <shared>:<first>-<last>
By default only the pairs whose longest region is N lines or more (10) are
printed, and the exit status is 1 when there is one; --all prints every
pair and exits 0.
"""
import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ENGINES = os.path.join(ROOT, 'engines')
SOURCE = ('.h', '.hpp', '.cpp', '.cc', '.inc')
VERSION = re.compile(r'^version(\d+)$')
PUNCTUATION = re.compile(r'^[\s{}()\[\];,:]*$')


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


def pairs():
    """(overlay, file it stands in for) for every family and version."""
    for family in sorted(os.listdir(ENGINES)):
        family_dir = os.path.join(ENGINES, family)
        if not os.path.isdir(family_dir):
            continue
        versions = sorted((int(m.group(1)), name) for name in os.listdir(family_dir)
                          if (m := VERSION.match(name)))
        for index, (number, name) in enumerate(versions):
            overlay_root = os.path.join(family_dir, name, family)
            if not os.path.isdir(overlay_root):
                continue
            later = [os.path.join(family_dir, n, family) for _, n in versions[index + 1:]]
            for rel in sorted(sources(overlay_root)):
                for shared in stands_for(rel, number):
                    for other_root in later + [family_dir]:
                        other = os.path.join(other_root, shared)
                        if os.path.isfile(other):
                            yield os.path.join(overlay_root, rel), other


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--min', type=int, default=10)
    parser.add_argument('--all', action='store_true')
    args = parser.parse_args()
    rows = []
    for overlay, shared in pairs():
        a, b = significant(overlay), significant(shared)
        length, i, j = longest_region(a, b)
        span_a = f'{a[i][1]}-{a[i + length - 1][1]}' if length else '-'
        span_b = f'{b[j][1]}-{b[j + length - 1][1]}' if length else '-'
        rows.append((length, os.path.relpath(overlay, ROOT), span_a,
                     os.path.relpath(shared, ROOT), span_b))
    rows.sort(key=lambda r: (-r[0], r[1]))
    shown = [r for r in rows if args.all or r[0] >= args.min]
    for length, overlay, span_a, shared, span_b in shown:
        print(f'{length:4d}  {overlay}:{span_a}  ~  {shared}:{span_b}')
    over = sum(1 for r in rows if r[0] >= args.min)
    print(f'{len(rows)} pairs, {over} with a region of {args.min} lines or more')
    return 0 if args.all or not over else 1


if __name__ == '__main__':
    sys.exit(main())
