"""The two text maps read from a mapObj once the mapObj is destroyed (its
delete_, or the collection of its script object) are refused as deleted
objects; the list of doubles refuses, as a list does, a first or last value
or an erase where there is none."""

import gc

import pytest

import PyColorBridge
import _PyColorBridge as cb


def outcome(call):
    try:
        return ("ok", call())
    except Exception as error:  # noqa: BLE001 - the table names the class
        return (type(error).__name__, str(error))


@pytest.mark.parametrize("end", ["delete", "collect"])
@pytest.mark.parametrize("field, kind", [("mapString", "std::string"), ("mapWString", "std::wstring")])
def test_text_maps_of_a_destroyed_map_object(end, field, kind):
    owner = cb.new_mapObj() if end == "delete" else PyColorBridge.mapObj()
    setter = getattr(cb, f"mapObj_{field}_set")
    filled = getattr(PyColorBridge, "mapStringString" if kind == "std::string" else "mapStringWString")()
    filled["key"] = "value"
    setter(owner, filled)
    view = getattr(cb, f"mapObj_{field}_get")(owner)
    name = "mapStringString_size" if kind == "std::string" else "mapStringWString_size"
    assert getattr(cb, name)(view) == 1
    if end == "delete":
        cb.delete_mapObj(owner)
    else:
        del owner
        gc.collect()
    type_text = f"std::map< std::string,{kind} > const *"
    assert outcome(lambda: getattr(cb, name)(view)) == ("TypeError", f"in method '{name}', argument 1 of type '{type_text}'")


def test_empty_positions_of_the_list_of_doubles():
    empty = cb.new_vectorDouble()
    one = cb.new_vectorDouble()
    cb.vectorDouble_push_back(one, 2.5)
    cases = [
        (lambda: cb.vectorDouble_front(empty), ("IndexError", "list index out of range")),
        (lambda: cb.vectorDouble_back(empty), ("IndexError", "list index out of range")),
        (lambda: cb.vectorDouble_erase(empty, cb.vectorDouble_begin(empty)),
         ("IndexError", "list assignment index out of range")),
        (lambda: cb.vectorDouble_erase(one, cb.vectorDouble_end(one)),
         ("IndexError", "list assignment index out of range")),
        (lambda: cb.vectorDouble_pop(empty), ("IndexError", "pop from empty container")),
        (lambda: cb.vectorDouble___getitem__(empty, -1), ("IndexError", "index out of range")),
        # What stays: the values there are, an insert at the end, an empty range erased.
        (lambda: (cb.vectorDouble_front(one), cb.vectorDouble_back(one)), ("ok", (2.5, 2.5))),
        (lambda: (cb.vectorDouble_insert(one, cb.vectorDouble_end(one), 4.0) is not None, cb.vectorDouble_back(one)),
         ("ok", (True, 4.0))),
        (lambda: (cb.vectorDouble_erase(empty, cb.vectorDouble_begin(empty), cb.vectorDouble_end(empty))
                  is not None, cb.vectorDouble_size(empty)), ("ok", (True, 0))),
    ]
    assert [outcome(call) for call, _ in cases] == [want for _, want in cases]
