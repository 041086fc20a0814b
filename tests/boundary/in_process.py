"""The call tables of test_call_boundary.py run in this interpreter, one
case after another, as a program that embeds the interpreter runs them
under the thread sanitizer (which sees the threads of one process only).
`run(app_dir, module)` gives the cases of that module's table that did not
answer as the table says; `unrun(modules)` the modules with a table that
are not among those named; `drive(app_dir, module, phase)` runs the random
driver's phase over the module's tables (random_driver.py) and gives what
it found; `cross(app_dir)` its cross-module phase."""

import contextlib
import io
import json
import os
import sys
import tempfile

import random_driver as driver
import test_call_boundary as calls


def one(app_dir, table, name, case):
    script = calls.child_script(app_dir, table, name, case)
    out = io.StringIO()
    try:
        with contextlib.redirect_stdout(out):
            exec(compile(script, f"<{table.cls}_{name} {case}>", "exec"), {"__name__": "__case__"})
    except SystemExit as stop:
        return {"stopped": str(stop)}
    lines = [line for line in out.getvalue().splitlines() if line.startswith("=> ")]
    return json.loads(lines[-1][3:]) if lines else {"stopped": "no answer"}


def run(app_dir, module):
    cases = [(table, name, case) for table, name, case in calls.CASES if table.module == module]
    if not cases:
        return [f"{module} has no table"]
    wrong = []
    for table, name, case in cases:
        alone = one(app_dir, table, name, "alone").get("answer")
        out = one(app_dir, table, name, case)
        problem = calls.problem(table, name, case, alone, out)
        if problem:
            wrong.append(f"{table.cls}_{name} {case}: {problem}")
    return wrong


def own_home():
    """The driver's text arguments may name a file that a call writes in
    the user's home folder (a debug image named "a" lands in $HOME): the
    runs here have a folder of their own as home, as the driver's children
    do. It stays for the process, whose calls may still be writing into it
    as an exit phase ends it."""
    folder = tempfile.mkdtemp(prefix="vx-driver-home-", dir=os.environ.get("TEST_TMPDIR") or None)
    os.environ["HOME"] = folder


def unrun(modules):
    left = {table.module for table in calls.TABLES} - set(modules)
    return [f"the table of {module} does not run here" for module in sorted(left)]


def drive(app_dir, module, phase):
    """The driver's `phase` over each table of `module` in this interpreter,
    with a fresh seed and the kept ones: the problems it saw (an exit phase
    returns with its calls still running, for the interpreter's end to meet
    them). A run of the driver's expected failures is left out, its reason
    given as the only text, "expected to fail: ..."."""
    runs = driver.runs_of(module)
    if not runs:
        return [f"{module} has no table"]
    if (module, phase) in driver.EXPECTED:
        return ["expected to fail: " + driver.EXPECTED[module, phase]]
    if (module, phase) in driver.IN_PROCESS_LEFT_OUT:
        return ["expected to fail: " + driver.IN_PROCESS_LEFT_OUT[module, phase]]
    modules = os.path.join(app_dir, "Modules")
    if modules not in sys.path:
        sys.path.insert(0, modules)
    own_home()
    seed = driver.fresh_seed()
    seeds = [seed] + ([s for mod, s in driver.KEPT if mod == module and s != seed] if phase == "mix" else [])
    found = []
    for s in seeds:
        for run, table in runs:
            cfg = driver.config(run, table, s, phase)
            g = {"__name__": "__driver__"}
            exec(compile(f"import json, os, sys, threading, time\nimport {module} as m\n" + cfg["setup"],
                         f"<{run} set-up>", "exec"), g)
            found += [f"{run} seed {s}: {problem}" for problem in driver.drive(g, cfg)]
    return found


def cross(app_dir):
    """Each kind of the driver's cross-module phase in this interpreter, with
    a fresh seed: the problems it saw. The kinds expected to fail on this
    tree are left out."""
    modules = os.path.join(app_dir, "Modules")
    if modules not in sys.path:
        sys.path.insert(0, modules)
    own_home()
    seed = driver.fresh_seed()
    found = []
    for kind, body in driver.CROSS.items():
        if kind in driver.CROSS_EXPECTED:
            continue
        g = {"__name__": "__driver__"}
        exec(compile(driver.textwrap.dedent(body.setup), f"<cross {kind} set-up>", "exec"), g)
        found += [f"cross {kind} seed {seed}: {problem}" for problem in driver.cross(g, driver.cross_config(kind, seed))]
    return found
