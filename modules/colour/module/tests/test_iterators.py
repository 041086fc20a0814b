"""The list's and the maps' iterators: each walks a copy of its container
taken when it was made, so a change to the container afterwards (an append,
a clear, its delete, its owner's delete) never makes it read freed memory;
the end has no value; erase and insert refuse an iterator of another
container, of one that changed or went, the end to erase and a range turned
round."""

import gc

import pytest

import PyColorBridge
import _PyColorBridge as cb

CHANGED = ("ValueError", "the container changed since the iterator was made")
OTHER = ("ValueError", "an iterator of another container")
GONE = ("ValueError", "the iterator's container was deleted")
STOP = ("StopIteration", "")


def outcome(call):
    try:
        return ("ok", call())
    except Exception as error:  # noqa: BLE001 - the table names the class
        return (type(error).__name__, str(error))


def doubles(*values):
    v = PyColorBridge.vectorDouble()
    for x in values:
        v.append(x)
    return v


def floats(**values):
    m = PyColorBridge.mapStringFloat()
    for k, x in values.items():
        m[k] = x
    return m


# What is done to the container once the iterator `it` is made, and what
# the iterator then answers.
def _append(v):
    for x in range(1000):  # the list's block moves
        v.append(float(x))


def _delete(v):
    cb.delete_vectorDouble(v)


def _drop(v):
    del v
    gc.collect()


@pytest.mark.parametrize("change", [_append, lambda v: v.clear(), _delete, _drop])
def test_an_iterator_walks_the_copy_it_was_made_over(change):
    v = doubles(1.0, 2.0, 3.0)
    walks = [v.iterator(), iter(v), v.begin(), v.rbegin()]
    begin = v.begin()
    change(v)
    del v
    assert [list(w) for w in walks[:2]] == [[1.0, 2.0, 3.0]] * 2
    assert (walks[2].value(), walks[3].value(), (begin + 2).value()) == (1.0, 3.0, 3.0)


def test_iterators_of_a_map_walk_their_copy():
    m = floats(a=1.0, b=2.0)
    keys, values, items, found = m.key_iterator(), m.value_iterator(), m.iterator(), m.find("b")
    m.clear()
    cb.delete_mapStringFloat(m)
    assert (list(keys), list(values), list(items), found.value()) == (["a", "b"], [1.0, 2.0], [("a", 1.0), ("b", 2.0)],
                                                                     ("b", 2.0))


def test_text_map_view_iterator_outlives_its_owner():
    owner = PyColorBridge.mapObj()
    filled = PyColorBridge.mapStringString()
    filled["k"] = "v"
    owner.mapString = filled
    view = owner.mapString
    it = view.iterator()
    del owner
    gc.collect()
    assert list(it) == [("k", "v")]
    assert outcome(lambda: cb.mapStringString_erase(view, it)) == (
        "TypeError", "in method 'mapStringString_erase', argument 1 of type 'std::map< std::string,std::string > *'")


def test_ends_have_no_value_and_moves_stop_at_the_ends():
    empty, one = doubles(), doubles(5.0)
    m = floats()
    cases = [
        (lambda: one.end().value(), STOP),
        (lambda: empty.rbegin().value(), STOP),
        (lambda: empty.begin().value(), STOP),
        (lambda: m.begin().value(), STOP),
        (lambda: one.rend().value(), STOP),
        (lambda: one.end().incr(), STOP),
        (lambda: one.begin().decr(), STOP),
        (lambda: one.begin() + 2, ("TypeError", "unsupported operand type(s) for +: 'SwigPyIterator' and 'int'")),
        (lambda: one.rbegin().next(), ("ok", 5.0)),
        (lambda: (one.end() - 1).value(), ("ok", 5.0)),
        (lambda: (one.end() - one.begin(), one.begin() == one.begin(), one.begin() == one.end()), ("ok", (1, True, False))),
        (lambda: one.begin() == empty.begin(), ("ok", False)),
        (lambda: one.begin() - empty.begin(), ("TypeError", "unsupported operand type(s) for -: 'SwigPyIterator' and 'SwigPyIterator'")),
    ]
    assert [outcome(call) for call, _ in cases] == [want for _, want in cases]


def test_erase_and_insert_take_positions_of_their_own_unchanged_container():
    v = doubles(1.0, 2.0, 3.0)
    w = doubles(1.0, 2.0, 3.0)
    m, n = floats(a=1.0), floats(a=1.0)
    stale = v.begin()
    v.append(4.0)
    stale_map = m.begin()
    m["b"] = 2.0
    gone = doubles(7.0)
    gone_at = gone.begin()
    cb.delete_vectorDouble(gone)
    nan = doubles(float("nan"), 1.0)
    cases = [
        (lambda: v.erase(w.begin()), OTHER),
        (lambda: v.insert(w.end(), 9.0), OTHER),
        (lambda: v.erase(v.begin(), w.end()), OTHER),
        (lambda: m.erase(n.begin()), OTHER),
        (lambda: v.erase(stale), CHANGED),
        (lambda: v.insert(stale, 9.0), CHANGED),
        (lambda: m.erase(stale_map), CHANGED),
        (lambda: cb.vectorDouble_erase(w, gone_at), OTHER),
        (lambda: v.erase(v.end(), v.begin()), ("ValueError", "a range whose first position comes after its last")),
        (lambda: v.erase(v.end()), ("IndexError", "list assignment index out of range")),
        (lambda: m.erase(m.end()), ("IndexError", "map index out of range")),
        (lambda: v.erase(v.rbegin()), ("TypeError", "Wrong number or type of arguments for overloaded function "
                                                    "'vectorDouble_erase'.\n  Possible C/C++ prototypes are:\n"
                                                    "    std::vector< double >::erase(std::vector< double >::iterator)\n"
                                                    "    std::vector< double >::erase(std::vector< double >::iterator,"
                                                    "std::vector< double >::iterator)\n")),
        # What stays: positions of the container itself, a NaN no change.
        (lambda: (v.erase(v.begin() + 1).value(), list(v)), ("ok", (3.0, [1.0, 3.0, 4.0]))),
        (lambda: (v.insert(v.end(), 5.0).value(), list(v)), ("ok", (5.0, [1.0, 3.0, 4.0, 5.0]))),
        (lambda: (v.erase(v.begin(), v.begin() + 2).value(), list(v)), ("ok", (4.0, [4.0, 5.0]))),
        (lambda: (m.erase(m.find("b")), dict(m)), ("ok", (None, {"a": 1.0}))),
        (lambda: (nan.erase(nan.begin() + 1).value(), len(nan)), STOP),
    ]
    assert [outcome(call) for call, _ in cases] == [want for _, want in cases]
    assert len(nan) == 1
