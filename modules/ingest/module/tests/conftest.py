"""The camera library stays mapped for the whole run, so that the leak
checker can name the frames of what it keeps (camera-library-leaks.supp)
after the access plug-in that brought it in is closed."""
import ctypes

try:
    _camera_libraries = [ctypes.CDLL(name) for name in ("libgphoto2_port.so.12", "libgphoto2.so.6")]
except OSError:
    _camera_libraries = []
