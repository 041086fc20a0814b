"""The sound device of the clip maker's script tests: none, unless a test
routes it to a file (`alsa.sink()`, ../../conftest.py)."""

import pytest


@pytest.fixture(autouse=True)
def no_machine_sound(alsa):
    return alsa
