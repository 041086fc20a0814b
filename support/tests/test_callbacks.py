"""Script callbacks called from native threads, and the interpreter-lock guards."""

import os
import sys
import threading

import pytest

sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])
import PySupportProbe as probe  # noqa: E402


def test_native_thread_calls_while_the_caller_waits_unlocked():
    seen = []

    def callback(value):
        seen.append((value, threading.get_ident()))
        return value * 3

    assert probe.SupportProbe_LongFromThread(callback, 14) == 42
    assert len(seen) == 1
    assert seen[0][1] != threading.get_ident()


def test_many_native_threads_take_turns_with_the_lock():
    calls = []

    def callback(thread, index):
        calls.append((thread, index))
        return thread * 100 + index

    total = probe.SupportProbe_ManyThreads(callback, 4, 25)
    assert len(calls) == 100
    assert total == sum(t * 100 + i for t in range(4) for i in range(25))


def test_formats_build_the_argument_tuple():
    calls = []
    probe.SupportProbe_Formats(lambda *args: calls.append(args))
    assert calls == [(5,), (1, 2), (), (), ("text",)]


@pytest.mark.parametrize(
    "answer, expected",
    [
        (b"raw\x00bytes", (b"raw\x00bytes", "", -1.0, -1)),
        ("caf\u00e9 \U0001F600", ("caf\u00e9 \U0001F600".encode(), "caf\u00e9 \U0001F600", -1.0, -1)),
        (7, (b"", "", 7.0, 7)),
        (2.5, (b"", "", 2.5, -1)),
        (None, (b"", "", -1.0, -1)),
    ],
)
def test_answers_convert_or_give_their_empty_value(answer, expected):
    text, wide, real, whole, pending, obj = probe.SupportProbe_Answers(lambda: answer)
    assert (text, wide, real, whole) == expected
    assert pending == 0
    assert obj is answer or obj == answer


def test_outside_the_basic_plane_is_one_wide_character():
    _, wide, *_ = probe.SupportProbe_Answers(lambda: "\U0001F600")
    assert wide == "\U0001F600" and len(wide) == 1


def test_a_raising_callable_is_printed_and_gives_empty_values(capfd):
    def broken():
        raise ValueError("callback failed on purpose")

    text, wide, real, whole, pending, obj = probe.SupportProbe_Answers(broken)
    assert (text, wide, real, whole, pending, obj) == (b"", "", 0.0, 0, 0, None)
    err = capfd.readouterr().err
    assert err.count("ValueError: callback failed on purpose") == 5
    assert "Traceback" in err


def test_raising_on_a_native_thread_is_printed_there(capfd):
    def broken(value):
        raise RuntimeError("from native thread %d" % value)

    assert probe.SupportProbe_LongFromThread(broken, 3) == 0
    assert "RuntimeError: from native thread 3" in capfd.readouterr().err


def test_a_holder_set_to_none_calls_nothing():
    calls = []
    assert probe.SupportProbe_AfterNone(lambda *a: calls.append(a) or 9) == (0, b"", None)
    assert calls == []


def test_a_holder_replaced_while_another_thread_calls_it():
    calls = []
    reached = probe.SupportProbe_CallsWhileReplaced(lambda i: calls.append(i) or 1, 2000)
    # Each call reached the callable whole, in order, or did nothing.
    assert reached == len(calls) and calls == sorted(set(calls))


def test_guards_release_only_what_this_thread_holds():
    assert probe.SupportProbe_Guards() == [1, 0, 0, 0, 0, 1, 1]


def test_wrapped_pointers_convert():
    thing = probe.SupportProbe_Thing()
    assert thing.value == 42
    assert probe.SupportProbe_ConvertPtr(thing) == 1
    assert probe.SupportProbe_ConvertPtr(thing.this) == 1
    assert probe.SupportProbe_ConvertPtr(None) == 0
    assert probe.SupportProbe_ConvertPtr(5) == -1
    assert probe.SupportProbe_ConvertPtr("text") == -1
