"""Bad object arguments given to a script module's functions: None as the
object, an object of another class, an object used after its delete, a
second delete and a delete of None. Each call runs in a fresh interpreter,
so that a crash fails its own row.

A module's test lists its classes as Objects rows and parametrises one test
over object_cases(...):

    CASES = object_cases("_PyFoo", [
        Objects("Foo", "m.new_Foo()", ("Foo_Count", "Foo_Add(1, 2)")),
    ])

    @pytest.mark.parametrize("case", CASES, ids=str)
    def test_bad_object_argument(case, app_dir):
        case.check(app_dir)
"""

import os
import re
import subprocess
import sys
from dataclasses import dataclass


@dataclass(frozen=True)
class Objects:
    """A class of the module: how a script makes one (m is the module), the
    type text its messages name ("<name> *" unless given), and functions
    that take the object first, each "Function" or "Function(arguments
    after the object)", or a pair of that and the function's own type text
    (a function of a base class, a const method)."""
    name: str
    make: str
    calls: tuple = ()
    type_text: str = ""

    def own_text(self):
        return self.type_text or self.name + " *"

    def functions(self):
        """(function, arguments after the object, type text) per call."""
        for call in self.calls:
            call, text = call if isinstance(call, tuple) else (call, self.own_text())
            name, _, args = call.partition("(")
            yield name, args[:-1], text


def refusal(function, text):
    return f"in method '{function}', argument 1 of type '{text}'"


@dataclass(frozen=True)
class Case:
    module: str
    label: str
    setup: str
    call: str
    expected: str

    def __str__(self):
        return f"{self.module}-{self.label}"

    def check(self, app_dir):
        # The proxies register the classes' destroy functions: objects still
        # owned at exit are deleted, not leaked. That holds for the module
        # under test and for every module whose objects the set-up makes.
        proxies = [self.module] + re.findall(r"__import__\('(_\w+)'\)", self.setup)
        script = "\n".join([
            "import sys",
            f"sys.path.insert(0, {os.path.join(app_dir, 'Modules')!r})",
            *(f"import {name.lstrip('_')}" for name in dict.fromkeys(proxies)),
            f"import {self.module} as m",
            self.setup,
            "try:",
            f"    result = {self.call}",
            "except Exception as error:",
            "    print(f'=> {type(error).__name__}: {error}', flush=True)",
            "else:",
            "    print(f'=> returned {result!r}', flush=True)",
        ])
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, f"exit {done.returncode}\n{done.stdout}{done.stderr}"
        outcome = [line[3:] for line in done.stdout.splitlines() if line.startswith("=> ")]
        assert outcome == [self.expected], done.stdout + done.stderr


# How the modules that carry the buffer script interface take None: a null
# reference, but a member set stores nothing.
BUFFER_NONE = {"none_error": "ValueError", "none_prefix": "invalid null reference ", "sets_take_none": True}

# An object of a class no row takes: a record of the codec module, which
# every module meets in the one type registry.
FOREIGN = "__import__('_PyCodecBridge').new_BlockInfo()"


def object_cases(module, rows, other=FOREIGN, none_error="TypeError", none_prefix="", sets_take_none=False):
    """The bad calls for every class of `rows`: None, `other` (an object of a
    class none of them accepts) and a deleted object given to each of the
    row's functions, then to its delete, which also meets None. A module
    that refuses None otherwise names the error class and the words before
    the usual text; one whose member sets take None (and store nothing)
    says so."""
    cases = []
    for row in rows:
        delete = f"delete_{row.name}"
        deleted = f"o = {row.make}\nm.{delete}(o)"
        for function, args, text in row.functions():
            after = f", {args}" if args else ""
            refused = f"TypeError: {refusal(function, text)}"
            if sets_take_none and function.endswith("_set"):
                none = "returned None"
            else:
                none = f"{none_error}: {none_prefix}{refusal(function, text)}"
            cases += [
                Case(module, f"{function}-None", "", f"m.{function}(None{after})", none),
                Case(module, f"{function}-foreign", f"o = {other}", f"m.{function}(o{after})", refused),
                Case(module, f"{function}-after-delete", deleted, f"m.{function}(o{after})", refused),
            ]
        refused = f"TypeError: {refusal(delete, row.own_text())}"
        cases += [
            Case(module, f"{delete}-twice", deleted, f"m.{delete}(o)", refused),
            Case(module, f"{delete}-foreign", f"o = {other}", f"m.{delete}(o)", refused),
            Case(module, f"{delete}-None", "", f"m.{delete}(None)", "returned None"),
        ]
    return cases
