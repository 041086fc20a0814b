"""The calling layer: the function table, argument conversions (through the
test-only _EditToolProbe, generated with the module's conventions) and the
pointer objects the loaders hand out."""

import os
import sys

import pytest

from function_table import FUNCTIONS

sys.path.insert(0, os.environ["VX_TEST_MODULES_DIR"])


@pytest.fixture(scope="session")
def probe_module(et):
    import _EditToolProbe
    return _EditToolProbe


@pytest.fixture
def probe(probe_module):
    obj = probe_module.new_EditToolProbe()
    yield obj
    probe_module.delete_EditToolProbe(obj)


@pytest.fixture
def kit(et):
    obj = et.new_PyEditToolkit()
    yield obj
    et.delete_PyEditToolkit(obj)


@pytest.fixture
def buffer():
    import _PyCodecBridge as cb
    buf = cb.new_CQELImageBuffer()
    cb.CQELImageBuffer_Allocate(buf, 4, 3)
    yield buf
    cb.delete_CQELImageBuffer(buf)


def test_functions_are_registered_in_order(et):
    names = [n for n in vars(et) if not n.startswith("_")]
    assert names == FUNCTIONS
    assert not [n for n in names if not callable(getattr(et, n))]  # no constants


def refused(exc, text, fn, *args):
    with pytest.raises(exc) as err:
        fn(*args)
    assert str(err.value) == text


CLONE = (7, 5, None, None, None, None, None, None, 1)


@pytest.mark.parametrize("position, value, exc", [
    (2, 2**31, OverflowError),
    (2, -2**31 - 1, OverflowError),
    (2, "a", TypeError),
    (2, 1.5, TypeError),
    (10, 2**31, OverflowError),
    (5, object(), TypeError),
])
def test_clone_arguments_are_refused_naming_their_position(probe_module, probe, position, value, exc):
    args = list(CLONE)
    args[position - 2] = value
    kind = "CQELImageBuffer *" if position in (5, 6, 8, 9) else "int"
    refused(exc, f"in method 'EditToolProbe_Clone', argument {position} of type '{kind}'",
            probe_module.EditToolProbe_Clone, probe, *args)


def test_clone_takes_exactly_ten_arguments(probe_module, probe, buffer):
    refused(TypeError, "EditToolProbe_Clone expected 10 arguments, got 9",
            probe_module.EditToolProbe_Clone, probe, *CLONE[:-1])
    assert probe_module.EditToolProbe_Clone(probe, *CLONE) == 13
    assert probe_module.EditToolProbe_Clone(probe, 2**31 - 1, -2**31, (0, 0, 1, 1), buffer, None,
                                            None, buffer, buffer, 0) == -1 + 10 + 3


@pytest.mark.parametrize("value, answer", [(2.5, 2.5), (3, 3.0), (-3.4028234663852886e38, -3.4028234663852886e38)])
def test_float_accepts_numbers_within_single_precision(probe_module, probe, value, answer):
    assert probe_module.EditToolProbe_Float(probe, value) == answer


@pytest.mark.parametrize("value, exc", [
    (1e39, OverflowError), (float("nan"), OverflowError), (float("-inf"), OverflowError), ("1", TypeError),
])
def test_float_refuses_other_values(probe_module, probe, value, exc):
    refused(exc, "in method 'EditToolProbe_Float', argument 2 of type 'float'",
            probe_module.EditToolProbe_Float, probe, value)


def test_bool_takes_ints(probe_module, probe):
    assert [probe_module.EditToolProbe_Bool(probe, v) for v in (True, False, 2, 0)] == [1, 0, 1, 0]


def test_module_object_serves_as_each_loader_and_tool(et, probe_module, probe, kit, buffer):
    handle = et.AmbrelLoader_GetAmbrelHandle(kit)
    assert handle is not None
    assert probe_module.EditToolProbe_Loader(probe, kit) == handle
    assert probe_module.EditToolProbe_Tool(probe, kit) == handle
    assert probe_module.EditToolProbe_Loader(probe, None) is None
    refused(TypeError, "in method 'EditToolProbe_Loader', argument 2 of type 'AmbrelLoader *'",
            probe_module.EditToolProbe_Loader, probe, buffer)
    loader = et.new_AmbrelLoader()  # a base is no tool
    refused(TypeError, "in method 'EditToolProbe_Tool', argument 2 of type 'CAFWrapper *'",
            probe_module.EditToolProbe_Tool, probe, loader)
    et.delete_AmbrelLoader(loader)


@pytest.mark.parametrize("name, kind", [
    ("AmbrelLoader_LoadAmbrel", "AmbrelLoader *"),
    ("PyEditToolkit_Uninitialize", "PyEditToolkit *"),
    ("EditToolProbe_Float", "EditToolProbe *"),
])
def test_none_as_the_object_is_refused(et, probe_module, name, kind):
    module = probe_module if name.startswith("EditToolProbe") else et
    args = (None, 1.0) if name.endswith("Float") else (None,)
    refused(TypeError, f"in method '{name}', argument 1 of type '{kind}'", getattr(module, name), *args)


def test_delete_destroys_an_owned_object_as_its_own_class(et):
    # The classes have no virtual destructor: a module object given to a
    # base's delete is destroyed by its own class's delete (as a module
    # object, its libraries closed), never as that base.
    for name in ("delete_CAFWrapper", "delete_AmbrelLoader"):
        kit = et.new_PyEditToolkit()
        assert et.AmbrelLoader_GetAmbrelHandle(kit) is not None
        assert getattr(et, name)(kit) is None
        refused(TypeError, "in method 'AmbrelLoader_GetAmbrelHandle', argument 1 of type 'AmbrelLoader *'",
                et.AmbrelLoader_GetAmbrelHandle, kit)
        refused(TypeError, "in method 'delete_PyEditToolkit', argument 1 of type 'PyEditToolkit *'",
                et.delete_PyEditToolkit, kit)
    kit = et.new_PyEditToolkit()
    assert et.delete_PyEditToolkit(kit) is None
    refused(TypeError, "in method 'delete_PyEditToolkit', argument 1 of type 'PyEditToolkit *'",
            et.delete_PyEditToolkit, kit)
    tool = et.new_CloneWrapper()
    assert et.delete_CloneWrapper(tool) is None
