"""What the checks under tools/ share: the files of a tree, and the paths a
pattern with {a,b} choices stands for."""

import os
import re
import subprocess

BRACES = re.compile(r'\{([^{}]*)\}')


def tree_files(root):
    """The files git tracks below root and the untracked ones it does not
    ignore, sorted; outside a checkout every file but those of dot and build
    folders."""
    try:
        listed = subprocess.run(['git', '-C', root, 'ls-files', '--cached', '--others',
                                 '--exclude-standard'], capture_output=True, text=True,
                                check=True).stdout.split('\n')
        return sorted(f for f in listed if f and os.path.isfile(os.path.join(root, f)))
    except (OSError, subprocess.CalledProcessError):
        found = []
        for top, dirs, names in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith(('.', 'build'))]
            found += [os.path.relpath(os.path.join(top, n), root) for n in names]
        return sorted(found)


def expand(pattern):
    """The paths a pattern names: each {a,b,...} choice in turn."""
    match = BRACES.search(pattern)
    if not match:
        return [pattern]
    out = []
    for choice in match.group(1).split(','):
        out += expand(pattern[:match.start()] + choice + pattern[match.end():])
    return out
