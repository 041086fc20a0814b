/* For a module that hands out the shared buffers without carrying their
 * classes (buffers/BufferScript.i): its proxy imports a carrier's proxy.
 *
 * A buffer answered by a call is wrapped in the Python class the type
 * table's entry names, and only a carrier's proxy registers one; with no
 * carrier imported the script would get a bare pointer object, without
 * GetData and the other methods. The first carrier imported in the process
 * registers the classes (project.i), so the buffers are the one class
 * whatever the script imports and in whichever order.
 *
 *     %include "BufferClasses.i"
 *
 * anywhere in the module's interface; the staged tree must hold the buffer
 * utility's module beside it. The carrier is imported after the module's
 * own native half, so that the types the module declares still join the
 * type table first when it is the first module imported. */
%pythoncode %{
if __package__ or "." in __name__:
    from . import PyQelBufferUtility as _buffer_classes
else:
    import PyQelBufferUtility as _buffer_classes
del _buffer_classes
%}
