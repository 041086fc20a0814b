"""The type registry the script modules share, read from a script through
the generator's capsule: the table of pointer types of each module that
joined it."""

import ctypes


class TypeInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("str", ctypes.c_char_p), ("dcast", ctypes.c_void_p),
                ("cast", ctypes.c_void_p), ("clientdata", ctypes.c_void_p), ("owndata", ctypes.c_int)]


class ModuleInfo(ctypes.Structure):
    pass


ModuleInfo._fields_ = [("types", ctypes.POINTER(ctypes.POINTER(TypeInfo))), ("size", ctypes.c_size_t),
                       ("next", ctypes.POINTER(ModuleInfo))]


def module_tables():
    """One dictionary per module in the registry's ring, first the one that
    started it: type key -> display text ("" for a type known only as a
    base or derived class of a wrapped one)."""
    get = ctypes.pythonapi.PyCapsule_Import
    get.restype, get.argtypes = ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_int]
    head = ctypes.cast(get(b"swig_runtime_data4.type_pointer_capsule", 0), ctypes.POINTER(ModuleInfo)).contents
    tables, module = [], head
    while True:
        tables.append({module.types[i].contents.name.decode(): (module.types[i].contents.str or b"").decode()
                       for i in range(module.size)})
        module = module.next.contents
        if ctypes.addressof(module) == ctypes.addressof(head):
            return tables
