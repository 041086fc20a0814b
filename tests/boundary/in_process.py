"""The call tables of test_call_boundary.py run in this interpreter, one
case after another, as a program that embeds the interpreter runs them
under the thread sanitizer (which sees the threads of one process only).
`run(app_dir, module)` gives the cases of that module's table that did not
answer as the table says; `unrun(modules)` the modules with a table that
are not among those named."""

import contextlib
import io
import json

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


def unrun(modules):
    left = {table.module for table in calls.TABLES} - set(modules)
    return [f"the table of {module} does not run here" for module in sorted(left)]
