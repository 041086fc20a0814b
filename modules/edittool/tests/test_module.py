"""The PyEditToolkit object with the staged plug-ins beside it."""


def test_object_loads_the_staged_plugins(et):
    obj = et.new_PyEditToolkit()
    assert et.BufferAllocatorLoader_GetBufferAllocator(obj) is not None
    assert et.AmbrelLoader_GetAmbrelHandle(obj) is not None
    assert et.AmbrelLoader_GetAmbrelInstance(obj) is not None
    assert et.PanoramaLoader_GetPanoramaHandle(obj) is not None
    assert et.FarynLoader_GetFarynHandle(obj) is not None
    et.delete_PyEditToolkit(obj)
