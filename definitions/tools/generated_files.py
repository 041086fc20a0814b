"""The one convention of the definitions' generators: each makes the text of
its files, and writes those that changed, or with --check only names the
stale ones and fails, so that the build's tests catch a list edited without
its files."""

import pathlib
import sys


def write_outputs(root, files, check, tool):
    """`files` maps paths (absolute, or relative to `root`) to their text.
    Returns the exit code: 0, or 1 when --check found stale files."""
    stale = []
    for path, text in files.items():
        path = pathlib.Path(root) / path
        if path.exists() and path.read_text() == text:
            continue
        if check:
            stale.append(str(path.relative_to(root)) if path.is_relative_to(root) else str(path))
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
    if stale:
        print("stale generated files (run %s): %s" % (tool, ", ".join(stale)), file=sys.stderr)
        return 1
    return 0
