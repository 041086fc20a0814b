#!/usr/bin/python3
"""Checks that code compiled for an instruction set runs only after a check
made elsewhere.

A source compiled with -m<isa> options (or -march=) may use those
instructions anywhere, a function's prologue included, so the processor
check that guards it must run in code compiled for the baseline. From a
build's compile_commands.json this finds every such source and fails when

  - the source, or a project header it includes (directly or through other
    project headers), holds a processor check: __builtin_cpu_supports,
    __builtin_cpu_init, __builtin_cpu_is, cpuid, xgetbv, OpenCV's
    checkHardwareSupport, or (in the source itself) the project's own
    helpers (vxsys::CpuAllows, CpuLimitAllows, ReadHostSetting of a
    "hw.optional" name, ProbeSSEVersion, DetectSIMD);
  - any other project file asks the processor itself (the builtins, cpuid,
    xgetbv) instead of through vxsys::CpuAllows, which the processor limit
    VX_CPU_LIMIT holds back: a dispatcher that asked around it would take
    forms the limit's test runs are meant to leave out;
  - its object (where built) defines a function with vague linkage (an
    inline function or a template's instance, nm type W) that an object
    compiled with other instruction-set options also defines: the linker
    keeps one copy for both, perhaps the one a processor without the
    instructions cannot run.

Usage: isa_check.py BUILD_DIR [SOURCE_ROOT]   (exit 1 and a list of
findings on failure; SOURCE_ROOT, whose headers are read, defaults to the
checkout holding this script)
"""

import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# Options that widen the instruction set. -mno-* narrows it; -mtune and
# -march=x86-64 (the baseline) do not change what may run.
ISA_OPTION = re.compile(r"^-m(avx\w*|sse[\w.]*|ssse3|fma4?|f16c|bmi2?|popcnt|lzcnt|movbe|aes|pclmul|sha|vpclmulqdq"
                        r"|gfni|vaes|xop|amx[\w-]*)$")
ARCH_OPTION = re.compile(r"^-march=(?!x86-64$)\S+$")

# Checks in any file an instruction-set source reads.
PRIMITIVE_CHECKS = re.compile(r"\b(__builtin_cpu_supports|__builtin_cpu_init|__builtin_cpu_is|__cpuid(?:_count)?"
                              r"|__get_cpuid\w*|cpuid|_xgetbv|xgetbv|checkHardwareSupport)\b"
                              r"|#\s*include\s*[<\"]cpuid\.h[>\"]")
# The project's own helpers: looked for in the source itself only, as the
# headers it reads may declare them.
PROJECT_CHECKS = re.compile(r"\b(CpuAllows|CpuLimitAllows|ProbeSSEVersion|DetectSIMD)\b"
                            r"|\bReadHostSetting\s*\(\s*\"hw\.optional")
# The processor asked directly: only the one helper may.
DIRECT_CHECKS = re.compile(r"\b(__builtin_cpu_supports|__builtin_cpu_is|__cpuid(?:_count)?|__get_cpuid\w*|_xgetbv)\b")
DIRECT_ALLOWED = {
    "platform/sysinfo/src/HostInfo.cpp",  # vxsys::CpuAllows itself
    "engines/selection/image/KeltoShare.cpp",  # cpuid as a serialising instruction around a time-stamp read
}
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def strip_comments(text):
    """The text with comments blanked (line breaks kept), string literals kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif c == "/" and text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def arguments(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def isa_options(args):
    return tuple(sorted(a for a in args if ISA_OPTION.match(a) or ARCH_OPTION.match(a)))


def include_dirs(args, directory):
    dirs, quote = [], []
    it = iter(range(len(args)))
    for i in it:
        a = args[i]
        for flag, into in (("-I", dirs), ("-isystem", None), ("-iquote", quote)):
            if a == flag and i + 1 < len(args):
                if into is not None:
                    into.append(os.path.join(directory, args[i + 1]))
                next(it, None)
            elif a.startswith(flag) and len(a) > len(flag) and into is not None:
                into.append(os.path.join(directory, a[len(flag):]))
    return quote, dirs


def project_headers(source, quote_dirs, dirs, root):
    """Project headers `source` includes, directly or through others (paths
    under `root` only: system and third-party headers are not read)."""
    seen, todo, found = set(), [source], []
    while todo:
        path = todo.pop()
        try:
            text = strip_comments(open(path, encoding="utf-8", errors="replace").read())
        except OSError:
            continue
        for kind, name in INCLUDE.findall(text):
            search = ([os.path.dirname(path)] + quote_dirs if kind == '"' else []) + dirs
            for d in search:
                candidate = os.path.normpath(os.path.join(d, name))
                if os.path.isfile(candidate):
                    if candidate.startswith(root + os.sep) and candidate not in seen:
                        seen.add(candidate)
                        found.append(candidate)
                        todo.append(candidate)
                    break
    return found


def findings_in(path, pattern):
    text = strip_comments(open(path, encoding="utf-8", errors="replace").read())
    for m in pattern.finditer(text):
        yield text.count("\n", 0, m.start()) + 1, m.group(0)


def project_files(root):
    """The checkout's C and C++ files (git's list where there is one, else
    a walk that leaves out build and hidden folders)."""
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True, text=True, check=True).stdout
        names = [n for n in out.split("\0") if n]
    except (OSError, subprocess.CalledProcessError):
        names = []
        for d, subdirs, files in os.walk(root):
            subdirs[:] = [x for x in subdirs if not x.startswith((".", "build"))]
            names += [os.path.relpath(os.path.join(d, f), root) for f in files]
    return sorted(n for n in names if n.endswith(SOURCE_SUFFIXES) and not n.startswith("tools/tests/"))


def weak_functions(objects):
    """{object: set of W symbols} for the objects that exist."""
    present = [o for o in objects if os.path.isfile(o)]
    chunks = [present[i:i + 100] for i in range(0, len(present), 100)]

    def run(chunk):
        out = subprocess.run(["nm", "--defined-only", "-A"] + chunk, capture_output=True, text=True).stdout
        result = {}
        for line in out.splitlines():
            # "path:value type name": with -A each line leads with its object.
            parts = line.split()
            if len(parts) == 3 and parts[1] == "W":
                result.setdefault(parts[0].rsplit(":", 1)[0], set()).add(parts[2])
        return result

    symbols = {}
    with ThreadPoolExecutor(max_workers=4) as pool:
        for part in pool.map(run, chunks):
            for obj, names in part.items():
                symbols.setdefault(obj, set()).update(names)
    return symbols, len(present)


def demangle(names):
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
        return out.splitlines()
    except OSError:
        return list(names)


def check(build_dir, root=None, inline_copies=True):
    root = os.path.realpath(root or os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    problems = []
    isa_sources, flags_of_object = [], {}
    for entry in entries:
        args = arguments(entry)
        directory = entry.get("directory", build_dir)
        source = os.path.realpath(os.path.join(directory, entry["file"]))
        options = isa_options(args)
        if "-o" in args:
            flags_of_object[os.path.normpath(os.path.join(directory, args[args.index("-o") + 1]))] = (options, source)
        if options:
            isa_sources.append((source, options, include_dirs(args, directory)))

    for source, options, (quote, dirs) in isa_sources:
        rel = os.path.relpath(source, root)
        for line, what in findings_in(source, PRIMITIVE_CHECKS):
            problems.append(f"{rel}:{line}: processor check '{what}' in a file compiled with {' '.join(options)}")
        for line, what in findings_in(source, PROJECT_CHECKS):
            problems.append(f"{rel}:{line}: processor check '{what}' in a file compiled with {' '.join(options)}")
        for header in project_headers(source, quote, dirs, root):
            for line, what in findings_in(header, PRIMITIVE_CHECKS):
                problems.append(f"{os.path.relpath(header, root)}:{line}: processor check '{what}' in a header "
                                f"that {rel} ({' '.join(options)}) includes")

    isa_files = {source for source, _, _ in isa_sources}
    for rel in project_files(root):
        path = os.path.join(root, rel)
        if rel in DIRECT_ALLOWED or path in isa_files or not os.path.isfile(path):
            continue
        for line, what in findings_in(path, DIRECT_CHECKS):
            problems.append(f"{rel}:{line}: '{what}' asks the processor around vxsys::CpuAllows (HostInfo.h), "
                            f"which VX_CPU_LIMIT holds back")

    if not inline_copies:
        return problems, len(isa_sources), 0
    symbols, built = weak_functions(sorted(flags_of_object))
    defined_by = {}
    for obj, names in symbols.items():
        for name in names:
            defined_by.setdefault(name, []).append(obj)
    clashes = []
    for name, objs in defined_by.items():
        kinds = {flags_of_object[o][0] for o in objs}
        if len(kinds) > 1 and any(kinds):
            clashes.append((name, objs))
    for (name, objs), shown in zip(sorted(clashes), demangle([c[0] for c in sorted(clashes)])):
        where = ", ".join(f"{os.path.relpath(flags_of_object[o][1], root)} ({' '.join(flags_of_object[o][0]) or 'baseline'})"
                          for o in sorted(objs, key=lambda o: (not flags_of_object[o][0], o))[:4])
        problems.append(f"inline function or template instance '{shown}' defined by objects of different "
                        f"instruction sets: {where}")
    return problems, len(isa_sources), built


def main(argv):
    # --no-inline-copies: the processor checks only. For a tree whose
    # compiler leaves out of line at its level what the shipped build's
    # inlines (clang's -O1 in the address-sanitizer tree): there the copies
    # are the compiler's, not the code's; the gcc trees check them.
    inline_copies = "--no-inline-copies" not in argv
    argv = [a for a in argv if a != "--no-inline-copies"]
    if len(argv) not in (2, 3):
        print("usage: isa_check.py [--no-inline-copies] BUILD_DIR [SOURCE_ROOT]", file=sys.stderr)
        return 2
    problems, count, built = check(argv[1], argv[2] if len(argv) == 3 else None, inline_copies)
    for p in problems:
        print(p)
    print(f"isa_check: {count} sources compiled for an instruction set, {built} objects read, "
          f"{len(problems)} findings")
    return 1 if problems or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
