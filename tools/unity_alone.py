#!/usr/bin/python3
"""Finds the library and program sources that must compile alone in a unity
build (cmake/Project.cmake, VX_UNITY_BUILD) and prints those missing from
cmake/unity-alone.txt.

A source cannot share a batch when
  - a function of internal linkage (static, or in an unnamed namespace) that
    it declares has the name of a function another source of the same target
    declares in the same named-namespace scope: with another signature it
    would silently join that function's overload set (with the same one the
    batch fails and shows it anyway). One source of each such group may stay
    batched; the others are listed.
  - it has a using-directive or using-declaration at file scope, which would
    reach every source after it in the batch.
Types, constants and same-signature functions that collide fail their batch
with a redefinition: those are found by building.

The functions are read from the debug information of a build tree whose
library sources were compiled one by one (-DVX_UNITY_BUILD=OFF) with full
debug information (-g). Line tables alone (-g1, the sanitizer trees') are not
enough: GCC then leaves out the namespaces and classes, so a member function
of a file-local class and a function of another namespace count as
file-scope functions of the same scope, and the list over-reports:

    tools/unity_alone.py <build-tree> [--all]

--all prints every source found, listed or not.
"""
import collections
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DIE = re.compile(r'0x[0-9a-f]+:(\s+)(DW_TAG_\w+|NULL)')
ATTR = re.compile(r'\s+(DW_AT_\w+)\s+\((.*)\)$')
USING = re.compile(r'^using (namespace \w|[\w:]+::\w+;)', re.M)


def objects(build):
    for folder, _, files in os.walk(build):
        if '/CMakeFiles/' not in folder + '/' or '/Unity' in folder:
            continue
        target = re.search(r'/CMakeFiles/([^/]+)\.dir(/|$)', folder)
        for name in files:
            if name.endswith('.cpp.o') and target:
                yield target.group(1), os.path.join(folder, name)


def file_scope_functions(obj):
    """(source, [(scope, name, internal)]) of the functions the source itself
    declares outside any class."""
    dump = subprocess.run(['llvm-dwarfdump', '--debug-info', obj], capture_output=True, text=True).stdout
    stack, dies, source, comp_dir = [], [], None, ''
    for line in dump.splitlines():
        m = DIE.match(line)
        if m:
            depth, tag = len(m.group(1)), m.group(2)
            while stack and stack[-1]['depth'] >= depth:
                stack.pop()
            if tag != 'NULL':
                die = {'depth': depth, 'tag': tag, 'attrs': {}, 'parents': list(stack)}
                stack.append(die)
                dies.append(die)
            continue
        m = ATTR.match(line)
        if m and stack:
            stack[-1]['attrs'][m.group(1)] = m.group(2).strip('"')
            if stack[-1]['tag'] == 'DW_TAG_compile_unit' and m.group(1) == 'DW_AT_name' and source is None:
                source = m.group(2).strip('"')
            if stack[-1]['tag'] == 'DW_TAG_compile_unit' and m.group(1) == 'DW_AT_comp_dir' and not comp_dir:
                comp_dir = m.group(2).strip('"')
    # The compiler cache (CCACHE_BASEDIR) makes the unit's name relative to
    # the build folder, and the declarations then name their files below it
    # ("<build>/../src/a.cpp"): both are compared in their normal form.
    if source and comp_dir:
        source = os.path.normpath(os.path.join(comp_dir, source))

    def declared_in(attrs):
        return os.path.normpath(os.path.join(comp_dir, attrs.get('DW_AT_decl_file', ''))) == source

    found = []
    for die in dies:
        attrs = die['attrs']
        name = attrs.get('DW_AT_name', '')
        if die['tag'] != 'DW_TAG_subprogram' or not name or name.startswith('operator') or name == 'TestBody':
            continue
        if not declared_in(attrs):
            continue
        if 'DW_AT_virtuality' in attrs:  # a virtual function is a member, whatever the line tables leave of its class
            continue
        scope, unnamed, member = [], False, False
        for parent in die['parents']:
            if parent['tag'] == 'DW_TAG_namespace':
                if 'DW_AT_name' in parent['attrs']:
                    scope.append(parent['attrs']['DW_AT_name'])
                else:
                    unnamed = True
            elif parent['tag'] in ('DW_TAG_class_type', 'DW_TAG_structure_type', 'DW_TAG_union_type'):
                member = True
        if not member:
            found.append(('::'.join(scope), re.sub(r'<.*$', '', name), unnamed or 'DW_AT_external' not in attrs))
    return source, found


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build, show_all = sys.argv[1], '--all' in sys.argv[2:]
    names = collections.defaultdict(lambda: collections.defaultdict(set))
    sources = set()
    for target, obj in objects(build):
        source, found = file_scope_functions(obj)
        if not source or not source.startswith(ROOT + '/'):
            continue
        rel = os.path.relpath(source, ROOT)
        if '/tests/' in rel or not os.path.exists(source):  # a test, or an object left of a removed source
            continue  # test programs: cmake/Project.cmake, vx__unity_test
        sources.add(rel)
        for scope, name, internal in found:
            names[target][(scope, name)].add((rel, internal))
    conflicts = collections.defaultdict(set)
    for per_target in names.values():
        for holders in per_target.values():
            files = {rel for rel, _ in holders}
            if len(files) > 1 and any(internal for _, internal in holders):
                for rel in files:
                    conflicts[rel] |= files - {rel}
    alone, batched = set(), set()
    for rel in sorted(conflicts, key=lambda r: (len(conflicts[r]), r)):
        (alone if conflicts[rel] & batched else batched).add(rel)
    for rel in sources:
        with open(os.path.join(ROOT, rel), encoding='utf-8', errors='replace') as f:
            if USING.search(f.read()):
                alone.add(rel)
    listed = set()
    with open(os.path.join(ROOT, 'cmake', 'unity-alone.txt')) as f:
        listed = {line.strip() for line in f if line.strip() and not line.startswith('#')}
    for rel in sorted(alone if show_all else alone - listed):
        print(rel)


if __name__ == '__main__':
    main()
