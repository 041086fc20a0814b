"""Every function of every script-visible class of every module (the tree's
generated wrappers) takes its object through the one boundary: counted as a
call from the moment its object is taken, so that no method can be
left out of the threading rules. Constructors make their object and take
none, nor do static functions; an overloaded function's dispatcher only
picks a form, each of which is checked itself. Every argument of a counted
class (the shared buffers) is held by the call, in every module that takes
one."""

import glob
import os
import re

FUNCTION = re.compile(r"^SWIGINTERN PyObject \*_wrap_(\w+)\(PyObject \*self.*?^}", re.M | re.S)
CLASS = re.compile(r"^SWIGINTERN PyObject \*(\w+)_swigregister\(", re.M)
# The counted classes of the buffer script interface.
COUNTED = ("IEncodeBuffer", "CEncodeBuffer", "IImageBuffer", "CQELImageBuffer", "CImageBuffer", "CQELGifBuffer")
ARGUMENT = re.compile(r"^  (%s) \*arg\d+ = " % "|".join(COUNTED), re.M)


def wrappers():
    found = glob.glob(os.path.join(os.environ["VX_BINARY_DIR"], "**", "_*_wrap.cxx"), recursive=True)
    assert found, "no generated wrappers"
    return found


def test_every_method_of_every_class_is_counted():
    left_out = []
    checked = 0
    for path in wrappers():
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        classes = set(CLASS.findall(text))
        for match in FUNCTION.finditer(text):
            name, body = match.group(1), match.group(0)
            owner = next((c for c in classes if name.startswith(c + "_") or name == "delete_" + c
                          or name.startswith("delete_" + c + "__SWIG_")), None)
            if not owner or name.endswith(("_swigregister", "_swiginit")):
                continue
            if re.search(r"return _wrap_\w+__SWIG_\d+\(", body):  # a dispatcher
                continue
            if not re.search(r"^  (const )?[\w:]*\b%s( const)? \*arg1 = " % re.escape(owner), body, re.M):
                continue  # a static function: no object

            checked += 1
            if ".Begin(" not in body:
                left_out.append(f"{os.path.basename(path)}: {name}")
    assert checked > 1000
    assert not left_out, "\n".join(left_out)


def test_every_module_holds_the_counted_arguments_it_takes():
    # A module that only declares a buffer class names it counted itself;
    # test modules that never reach a buffer through the pointer are left out.
    unheld = []
    for path in wrappers():
        if f"{os.sep}tests{os.sep}" in os.path.relpath(path, os.environ["VX_BINARY_DIR"]):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for cls in sorted(set(ARGUMENT.findall(text))):
            if f"struct VxSelfCounted<{cls}> : std::true_type" not in text:
                unheld.append(f"{os.path.basename(path)}: {cls}")
    assert not unheld, "\n".join(unheld)


def test_every_counted_argument_is_held_as_it_converts():
    # Held before the next argument converts: nothing a later conversion runs
    # (a release of it) can free it.
    late = []
    for path in wrappers():
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for match in FUNCTION.finditer(text):
            body = match.group(0)
            for cls, n in re.findall(r"^  (%s) \*arg(\d+) = " % "|".join(COUNTED), body, re.M):
                if n == "1":
                    continue  # the object itself
                held = body.find(f"vxHold{n}.Take(arg{n});")
                later = re.search(r"\(swig_obj\[(%s)\]" % "|".join(str(i) for i in range(int(n), 31)), body)
                if held < 0 or (later and later.start() < held):
                    late.append(f"{os.path.basename(path)}: {match.group(1)} argument {n}")
    assert not late, "\n".join(late)
