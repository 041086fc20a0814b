"""tools/isa_check.py on small trees: a clean one passes; a processor check
planted in an instruction-set file, in a header it includes, or as the
project's own helper fails; so do a baseline dispatcher that asks the
processor around the limit's helper and an inline function whose AVX2 copy
meets a baseline one in the objects (not reported with --no-inline-copies,
which still reports a processor check)."""

import json
import os
import subprocess
import sys

import pytest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "isa_check.py")
# The compiler, nm and the script run without the sanitizer runtimes that a
# sanitizer build's script tests preload (the compiler's own allocations
# would be reported as leaks).
ENV = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS")}

KERNEL = '#include <immintrin.h>\n#include "rows.h"\nint Kernel(int* p) { _mm256_zeroupper(); return Twice(*p); }\n'
DISPATCH = ('#include "rows.h"\nint Kernel(int* p);\n'
            'namespace vxsys { enum class CpuFeature { kAVX2 }; bool CpuAllows(CpuFeature); }\n'
            'int Run(int* p) { return vxsys::CpuAllows(vxsys::CpuFeature::kAVX2) ? Kernel(p) : Twice(*p); }\n')
HEADER = "#pragma once\nstatic inline int Twice(int x) { return 2 * x; }\n"


def make_tree(tmp_path, kernel=KERNEL, header=HEADER, build=False, dispatch=DISPATCH):
    src = tmp_path / "src"
    out = tmp_path / "build"
    src.mkdir()
    out.mkdir()
    (src / "rows.h").write_text(header)
    (src / "Rows_AVX2.cpp").write_text(kernel)
    (src / "Rows.cpp").write_text(dispatch)
    entries = []
    for name, options in (("Rows_AVX2.cpp", "-mavx2"), ("Rows.cpp", "")):
        obj = f"{name}.o"
        command = f"g++ -O0 {options} -I{src} -c {src / name} -o {obj}"
        entries.append({"directory": str(out), "command": command, "file": str(src / name)})
        if build:
            subprocess.run(command.split(), cwd=out, check=True, env=ENV)
    (out / "compile_commands.json").write_text(json.dumps(entries))
    return out, src


def run(out, src, *options):
    return subprocess.run([sys.executable, SCRIPT, *options, str(out), str(src)], capture_output=True, text=True,
                          env=ENV)


def test_a_clean_tree_passes_and_a_comment_is_no_check(tmp_path):
    kernel = "// Reached after __builtin_cpu_supports(\"avx2\") in Rows.cpp.\n" + KERNEL
    result = run(*make_tree(tmp_path, kernel=kernel, build=True))
    assert result.returncode == 0, result.stdout
    assert "1 sources compiled for an instruction set, 2 objects read, 0 findings" in result.stdout


@pytest.mark.parametrize("planted, where", [
    ('static bool Has() { return __builtin_cpu_supports("avx2"); }\n', "Rows_AVX2.cpp:4"),
    ('#include <cpuid.h>\n', "Rows_AVX2.cpp:4"),
    ('bool Has() { return vxsys::CpuAllows(vxsys::CpuFeature::kAVX2); }\n', "Rows_AVX2.cpp:4"),
    ('int Level() { int v = 0; ReadHostSetting("hw.optional.avx1_0", &v); return v; }\n', "Rows_AVX2.cpp:4"),
])
def test_a_check_planted_in_the_instruction_set_file_fails(tmp_path, planted, where):
    result = run(*make_tree(tmp_path, kernel=KERNEL + planted))
    assert result.returncode == 1
    assert where in result.stdout and "processor check" in result.stdout


def test_a_check_in_a_header_the_file_includes_fails(tmp_path):
    header = HEADER + 'inline bool HasAVX2() { return __builtin_cpu_supports("avx2"); }\n'
    result = run(*make_tree(tmp_path, header=header))
    assert result.returncode == 1
    assert "rows.h:3: processor check '__builtin_cpu_supports' in a header that Rows_AVX2.cpp" in result.stdout


def test_an_inline_copy_shared_with_baseline_objects_fails(tmp_path):
    shared = "#pragma once\ninline int Twice(int x) { return 2 * x; }\n"
    result = run(*make_tree(tmp_path, header=shared, build=True))
    assert result.returncode == 1
    assert "'Twice(int)' defined by objects of different instruction sets" in result.stdout
    assert "Rows_AVX2.cpp (-mavx2)" in result.stdout and "Rows.cpp (baseline)" in result.stdout


def test_without_inline_copies_only_the_processor_checks_count(tmp_path):
    shared = "#pragma once\ninline int Twice(int x) { return 2 * x; }\n"
    (tmp_path / "copy").mkdir()
    (tmp_path / "check").mkdir()
    result = run(*make_tree(tmp_path / "copy", header=shared, build=True), "--no-inline-copies")
    assert result.returncode == 0, result.stdout
    assert "0 findings" in result.stdout
    planted = KERNEL + 'static bool Has() { return __builtin_cpu_supports("avx2"); }\n'
    result = run(*make_tree(tmp_path / "check", kernel=planted, header=shared, build=True), "--no-inline-copies")
    assert result.returncode == 1
    assert "Rows_AVX2.cpp:4" in result.stdout and "processor check" in result.stdout


def test_a_baseline_dispatcher_asking_the_processor_itself_fails(tmp_path):
    dispatch = DISPATCH.replace("vxsys::CpuAllows(vxsys::CpuFeature::kAVX2)", '__builtin_cpu_supports("avx512f")')
    result = run(*make_tree(tmp_path, dispatch=dispatch))
    assert result.returncode == 1
    assert "Rows.cpp:4: '__builtin_cpu_supports' asks the processor around vxsys::CpuAllows" in result.stdout
