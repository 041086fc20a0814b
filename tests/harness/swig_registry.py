"""The type registry the script modules share, read from a script through
the generator's capsule: the table of pointer types of each module that
joined it."""

import ctypes


class TypeInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("str", ctypes.c_char_p), ("dcast", ctypes.c_void_p),
                ("cast", ctypes.c_void_p), ("clientdata", ctypes.c_void_p), ("owndata", ctypes.c_int)]


class CastInfo(ctypes.Structure):
    pass


CastInfo._fields_ = [("type", ctypes.POINTER(TypeInfo)), ("converter", ctypes.c_void_p),
                     ("next", ctypes.POINTER(CastInfo)), ("prev", ctypes.POINTER(CastInfo))]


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


def derived_pairs():
    """(base display text, derived display text) for every pair of record
    types of the registry where the derived one converts to the base through
    a cast (a class derived from it), over all modules that joined it."""
    get = ctypes.pythonapi.PyCapsule_Import
    get.restype, get.argtypes = ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_int]
    head = ctypes.cast(get(b"swig_runtime_data4.type_pointer_capsule", 0), ctypes.POINTER(ModuleInfo)).contents
    pairs, module = set(), head
    while True:
        for i in range(module.size):
            base = module.types[i].contents
            cast = ctypes.cast(base.cast, ctypes.POINTER(CastInfo))
            while cast:
                entry = cast.contents
                if entry.converter and entry.type and entry.type.contents.str and base.str:
                    pairs.add((base.str.decode(), entry.type.contents.str.decode()))
                cast = entry.next
        module = module.next.contents
        if ctypes.addressof(module) == ctypes.addressof(head):
            return sorted(pairs)
