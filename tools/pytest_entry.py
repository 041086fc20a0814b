"""Runs one script-test entry in a temporary folder of its own.

`pytest_entry.py FOLDER ARGS...` runs pytest with ARGS and FOLDER as its
temporary root, then removes the folder when every test passed (a failed
run keeps it for a look). pytest keeps the folder of a given root after the
run, and every entry has its own, so without the removal the folders of a
whole pass (pictures among them) would stay behind.
"""
import os
import shutil
import sys

# As `python -m pytest` would: the working folder first on the module path,
# not this script's folder.
sys.path[0] = os.getcwd()

import pytest  # noqa: E402


def main(argv):
    folder, args = argv[0], argv[1:]
    # The tree's root under /tmp is made at configure time; /tmp may have
    # been cleared since (a restart), and pytest makes only the last level.
    os.makedirs(os.path.dirname(folder), exist_ok=True)
    code = pytest.main(args + ["--basetemp=" + folder])
    if code == 0:
        shutil.rmtree(folder, ignore_errors=True)
    return int(code)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
