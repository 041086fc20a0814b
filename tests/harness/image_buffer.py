"""An image buffer's pixels read from a script through the buffer's own
interface (its Lock and Unlock slots), for modules that hand out buffers
without a script class of their own."""

import ctypes


def pixels(buffer):
    """(width, height, bytes) of a 4-byte-a-pixel buffer pointer object."""
    address = int(buffer)
    slots = ctypes.cast(ctypes.c_void_p.from_address(address).value, ctypes.POINTER(ctypes.c_void_p))
    lock = ctypes.CFUNCTYPE(ctypes.c_bool, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p),
                            ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint))(slots[2])
    unlock = ctypes.CFUNCTYPE(ctypes.c_bool, ctypes.c_void_p)(slots[3])
    data, w, h = ctypes.c_void_p(), ctypes.c_uint(), ctypes.c_uint()
    assert lock(address, ctypes.byref(data), ctypes.byref(w), ctypes.byref(h))
    try:
        return w.value, h.value, ctypes.string_at(data.value, w.value * h.value * 4)
    finally:
        unlock(address)
