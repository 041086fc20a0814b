"""A seeded random driver for each module's calls (the tables of
test_call_boundary.py): on several threads, over two objects that share
buffers, it makes the table's calls and every other function of the
table's classes (their arguments learnt from the wrappers' own refusals),
with values built by each argument's type: valid objects, None, 0, -1, huge
sizes, wrong types, released and deleted buffers, buffers of every pixel
size, paths that are no regular file (a FIFO no one writes, endless
devices such as /dev/zero), deleted objects, callables that delete or end
their own object, and arguments whose conversion (__bool__, __index__,
__float__) releases a buffer or deletes the call's object. Deletes, ends
and releases come at random moments.

A run is one phase of one table in an interpreter of its own:
  mix   the calls for VX_DRIVER_SECONDS (and at most a count of calls); the
        threads then stop and the interpreter exits as usual;
  exit  a short mix, then the interpreter exits while daemon threads are
        inside calls.
A run passes when its process exits cleanly: no crash, no hang (every
thread back within a grace time, or later while its call still works, up
to four graces), no sanitizer report, no "terminate", no
"Fatal Python error", and no exception but of the kinds the boundary and
the modules raise. The answers themselves are not checked.

    random_driver.py MODULE [--seed N] [--phase mix|exit]
    random_driver.py cross [--seed N]     (the cross-module phase)

runs every table of MODULE in both phases, with a fresh seed (or
VX_DRIVER_SEED, or --seed) and then the seeds kept in KEPT; each run prints
its seed. VX_DRIVER_SECONDS sets a mix's time. The same seed makes the same calls with the same values on each
thread; the threads' interleaving is the machine's. The leak checker is off
in the child: the driver drops answers and objects at random by design.
"""

import argparse
import math
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import sys
import textwrap
import threading
import time

import test_call_boundary as calls

# Seeds that once failed, run every time besides the fresh one: (module,
# seed).
KEPT = [
    ("_PyQelBufferUtility", 101), ("_PyCodecBridge", 101), ("_PyColorBridge", 201), ("_PySelectionKit", 201),
    ("_PyDrawBridge", 201), ("_PyEditToolkit", 101), ("_PyIngestBridge", 101), ("_PyRetouchBridge", 102),
    ("_PySystemProbe", 101), ("_PySystemProbe", 917338041), ("_PyCatalogStore", 101), ("_PyClipMaker", 201),
    ("_PySoundBox", 735908436),
]

# Runs that fail on today's tree, with the fault: (module, phase) -> reason.
# A run listed here may fail (it is reported as an expected failure) and may
# pass; under the thread sanitizer, where the driver runs in the test's own
# process, it is skipped. Remove a row once its fault is mended.
EXPECTED = {}

# Runs the thread sanitizer's pass leaves out of the program that embeds the
# interpreter, where they run in its one process: (module, phase) -> why.
IN_PROCESS_LEFT_OUT = {
    ("_PyJexTemplate", "mix"): "titles drawn at the driver's large sizes, with the sanitizer's shadow of every page "
                               "they touch, take 13-24 GB in one process (2.8 GB in a child of the optimised tree)",
}

SECONDS = float(os.environ.get("VX_DRIVER_SECONDS", "3"))
THREADS = 5
COUNT = 300000       # calls a run makes at most
EXIT_SECONDS = 0.7   # the mix before an exit with calls in flight
SLOW = float(os.environ.get("VX_DRIVER_SLOW", "1e9"))  # a call that takes longer is named

# The exceptions a call may answer with: the boundary's refusals and the
# modules' own errors.
ALLOWED = (TypeError, ValueError, RuntimeError, OverflowError, NotImplementedError, MemoryError, IndexError,
           KeyError, OSError, AttributeError)


def runs_of(module):
    """The tables of `module`, each with the name its runs carry."""
    tables = [t for t in calls.TABLES if t.module == module]
    return [(module if len(tables) == 1 else f"{module}#{i + 1}", t) for i, t in enumerate(tables)]


# ---------------------------------------------------------------- the child

class Trap:
    """An argument whose conversion runs `action` once, then answers as
    `value` does."""
    def __init__(self, action, value):
        self.action, self.value, self.done = action, value, False

    def _fire(self):
        if not self.done:
            self.done = True
            quietly(self.action)

    def __bool__(self):
        self._fire()
        return bool(self.value)

    def __index__(self):
        self._fire()
        return int(self.value)

    def __int__(self):
        return self.__index__()

    def __float__(self):
        self._fire()
        return float(self.value)

    def __len__(self):
        self._fire()
        return 1


class Flip:
    """A proxy whose `this` answers each of two buffers in turn: a call
    converts, holds and clears the object it read, never the other."""
    __slots__ = ("pair", "reads")

    def __init__(self, first, second):
        self.pair, self.reads = (first, second), 0

    @property
    def this(self):
        self.reads += 1
        return self.pair[self.reads % 2 == 0]


def quietly(call, *args):
    try:
        return call(*args)
    except Exception:
        return None


def gone(value):
    """Whether a script object's native object is gone (deleted, released
    for the last time)."""
    return quietly(int, value) in (0, None)


class Unknown:
    """A value of no type a wrapper takes: its refusal names the argument's
    type."""


INTEGER = re.compile(r"\b(int|long|short|char|size_t|ssize_t|u?int\d+_t|unsigned|signed|BYTE|WORD|DWORD|UINT|"
                     r"ULONG|LONG|INT|HRESULT|BOOL|UInt\d+|SInt\d+|OSStatus|OSType|time_t|off_t)\b")
ARITY = re.compile(r"expected (?:at least |at most )?(\d+) arguments?|takes exactly (one|\d+) arguments?|"
                   r"takes no arguments")
POSITION = re.compile(r"argument (\d+) of type '([^']*)'")
PROTOTYPE = re.compile(r"^\s+\S+\((.*)\)(?:\s*const)?\s*$", re.M)


def kind_of(type_text):
    """The kind of values a wrapper's argument type takes."""
    t = re.sub(r"\bconst\b|&", "", type_text)
    t = re.sub(r"\s*\*", " *", re.sub(r"\s+", " ", t)).strip()
    if "PyObject" in t:
        return "any"
    if t == "bool":
        return "bool"
    if t in ("float", "double"):
        return "float"
    if t in ("char *", "wchar_t *", "unsigned char *") or t.endswith("string") or "NSString" in t \
            or "CFStringRef" in t:
        return "text"
    if t.endswith("*"):
        return "pointer " + t[:-1].strip()
    if INTEGER.search(t):
        return "int"
    return "other " + t


def split_types(arguments):
    """The types of a prototype's argument list (templates' commas kept)."""
    out, depth, cur = [], 0, ""
    for ch in arguments:
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        out.append(cur.strip())
    return out


def swig_type(value):
    """The native type a SWIG object names, or None."""
    text = repr(value)
    found = re.match(r"<Swig Object of type '([^']*)'", text)
    return found and re.sub(r"\s*\*$", "", found.group(1)).strip()


class World:
    """What the threads share: the objects, the buffers and the learnt
    signatures. Every change is an assignment into a list, made under the
    interpreter lock."""

    def __init__(self, g, cfg):
        self.g, self.m, self.cfg = g, g["m"], cfg
        self.cls = cfg["cls"]
        self.make, self.image, self.release = g["make"], g["image"], g["release"]
        self.made_for = time.monotonic()
        self.objects = [self.make(), self.make()]
        self.made_for = time.monotonic() - self.made_for
        self.buffers = [self.image() for _ in range(4)]
        self.dead_objects, self.dead_buffers = [], []
        self.replacements = 0
        self.unexpected = []
        self.answered = 0  # calls that answered rather than raised
        self.strings = sorted(set(re.findall(r"""["']([A-Za-z][A-Za-z0-9_]{1,40})["']""",
                                             cfg["setup"] + " ".join(cfg["calls"].values()))))
        self.folder = g.get("folder") or g.get("root") or "/tmp"
        classes = dict.fromkeys([self.cls, *cfg["owners"].values()])
        self.functions = sorted({n for c in classes for n in dir(self.m) if n.startswith(c + "_")
                                 and not n.endswith(("_swigregister", "_swiginit"))} - set(cfg["skip"]))
        self.delete = getattr(self.m, f"delete_{self.cls}")
        self.end = getattr(self.m, f"{self.cls}_{cfg['end']}") if cfg["end"] else None
        self.signatures = {}
        # Each call is made through code named after it, so that the
        # interpreter's report of a crash names the call each thread was in.
        self.table_code = {name: compile(text, f"<table call {name}>", "eval") for name, text in cfg["calls"].items()}
        self.keep_code = {name: compile(text, f"<keeping call {name}>", "eval") for name, text in cfg["keeps"].items()}
        self.callers = {}

    # --- signatures, learnt once on an object of the driver's own
    def learn(self):
        probe = self.make()
        for name in self.functions:
            self.signatures[name] = self.learn_one(getattr(self.m, name), probe)
        quietly(self.delete, probe)

    def learn_one(self, f, probe):
        """The argument types of f (a list; one list per form of an
        overloaded function), or None when they could not be learnt."""
        try:
            f()
            return [[]]
        except Exception as error:
            text = str(error)
        if "Possible C/C++ prototypes" in text:
            forms = [split_types(a) for a in PROTOTYPE.findall(text)]
            return [[self.cls + " *"] + form for form in forms] or None
        found = ARITY.search(text)
        if not found:
            return None
        count = 0 if "no arguments" in found.group(0) else \
            int(found.group(1) or (1 if found.group(2) == "one" else found.group(2)))
        types = [self.cls + " *"] + ["?"] * (count - 1) if count else []
        args = [probe] + [Unknown()] * (count - 1) if count else []
        for _ in range(count):
            try:
                f(*args)
                break
            except Exception as error:
                got = POSITION.search(str(error))
                if not got or int(got.group(1)) > count or int(got.group(1)) < 2:
                    break
                at = int(got.group(1)) - 1
                if types[at] != "?":
                    break
                types[at] = got.group(2)
                args[at] = self.plain(kind_of(got.group(2)))
        return [["PyObject *" if t == "?" else t for t in types]]

    def plain(self, kind):
        """A valid-looking value of a kind, for learning."""
        if kind == "int":
            return 1
        if kind == "float":
            return 1.0
        if kind == "bool":
            return False
        if kind == "text":
            return ""
        if kind.startswith("pointer "):
            return self.of_type(kind[8:]) if self.of_type(kind[8:]) is not None else None
        return None

    def of_type(self, native):
        for value in (*self.objects, *self.buffers):
            if swig_type(value) == native:
                return value
        maker = getattr(self.m, f"new_{native}", None)
        return quietly(maker) if maker else None

    # --- values by kind
    def value(self, rng, kind, obj, args):
        """A value for an argument of `kind` of a call on obj, whose earlier
        arguments are `args`."""
        roll = rng.random()
        if roll < 0.02:
            return self.trap(rng, obj, args, kind)
        if roll < 0.1:
            return rng.choice([None, Unknown(), "x", b"\0" * 8, 1.5, [], {}, obj, rng.choice(self.buffers)])
        if kind == "int":
            # Mostly sizes and indices the table's buffers have; now and then
            # the edges of the types and sizes no buffer has.
            pick = rng.random()
            if pick < 0.05:
                return rng.choice([65535, 1 << 20, 2 ** 31 - 1, -2 ** 31, 2 ** 32, 2 ** 63 - 1, 2 ** 64, -2 ** 63])
            if pick < 0.2:
                return rng.choice([0, -1, 255, 256, 4096])
            return rng.choice([1, 2, 3, 4, 8, 16, 24, 32, 48, 64, rng.randrange(-4, 100)])
        if kind == "float":
            return rng.choice([0.0, 1.0, -1.0, 0.5, 90.0, 1e30, -1e30, math.inf, math.nan, 1e-40, 100.0])
        if kind == "bool":
            return rng.choice([True, False, 0, 1])
        if kind == "text":
            if rng.random() < 0.05:
                return odd_path(rng, self)
            return rng.choice(["", "a", "Ab", self.folder, self.folder + "/a", "/nonexistent/x", "\u00e9\u4e2d",
                               "a" * 4096, *self.strings])
        if kind.startswith("pointer "):
            native = kind[8:]
            pick = rng.random()
            if pick < 0.15:
                return None
            if pick < 0.3:
                return rng.choice(self.dead_buffers or [None]) if "Buffer" in native else \
                    rng.choice(self.dead_objects or [None])
            if pick < 0.38 and "Buffer" in native:
                return sized_buffer(rng, self)
            return self.of_type(native) if rng.random() < 0.2 else self.matching(rng, native, obj)
        if kind == "any":
            return self.anything(rng, obj, args)
        return rng.choice([0, 1, None, "", Unknown()])

    def matching(self, rng, native, obj):
        found = [v for v in (obj, *self.objects, *self.buffers) if swig_type(v) == native]
        if found:
            return rng.choice(found)
        return rng.choice([obj, rng.choice(self.buffers), None])

    def anything(self, rng, obj, args):
        """A value for an argument the wrapper hands over as a script object:
        callables that end their own object among them."""
        pick = rng.randrange(9)
        if pick == 0:
            return rng.choice([lambda *a: None, print, lambda *a: 0, exiting_callable(rng)])
        if pick == 1:
            return self.ender(rng, obj)
        if pick == 2:
            return {rng.choice(self.strings or ["a"]): self.anything_plain(rng, obj, args)
                    for _ in range(rng.randrange(1, 4))}
        if pick == 3:
            return {rng.choice(self.strings or ["a"]).encode(): rng.choice([0, 1, 2, 1.0, True])
                    for _ in range(rng.randrange(1, 3))}
        if pick == 4:
            return bytes(rng.choice([0, 1, 8, 64 * 48 * 3, 64 * 48 * 4]))
        if pick == 5:
            return tuple(self.anything_plain(rng, obj, args) for _ in range(rng.randrange(0, 6)))
        if pick == 6:
            return [self.anything_plain(rng, obj, args) for _ in range(rng.randrange(0, 4))]
        if pick == 7:
            return self.trap(rng, obj, args, "any")
        return self.anything_plain(rng, obj, args)

    def anything_plain(self, rng, obj, args):
        return rng.choice([0, 1, -1, 64, 2 ** 40, 1.0, math.nan, "a", b"a", None, True, rng.choice(self.buffers),
                           self.trap(rng, obj, args, "any")])

    def ender(self, rng, obj):
        """A callable that deletes, ends or releases what its call runs on."""
        pick = rng.randrange(3)
        if pick == 0:
            return lambda *a: quietly(self.delete, obj)
        if pick == 1 and self.end:
            return lambda *a: quietly(self.end, obj)
        b = rng.choice(self.buffers)
        return lambda *a: quietly(self.release, b)

    def trap(self, rng, obj, args, kind):
        """An argument whose conversion deletes the call's object or
        releases a buffer given earlier in the call."""
        given = [a for a in args if swig_type(a) and swig_type(a) != self.cls] or [rng.choice(self.buffers)]
        pick = rng.randrange(3)
        if pick == 0:
            action = lambda: self.delete(obj)  # noqa: E731
        elif pick == 1 and self.end:
            action = lambda: self.end(obj)  # noqa: E731
        else:
            b = rng.choice(given)
            action = lambda: self.release(b)  # noqa: E731
        return Trap(action, rng.choice([1, 0, 64]) if kind != "float" else rng.choice([1.0, 0.5]))

    # --- the moves
    def step(self, rng):
        if fork_mid_call(self) or container_step(self, rng):
            return
        roll = rng.random()
        i = rng.randrange(len(self.objects))
        obj = self.objects[i]
        if gone(obj) and rng.random() < 0.5:
            self.replace_object(i, obj, rng)
            obj = self.objects[i]
        if roll < 0.45 and self.cfg["calls"]:
            b, name = rng.choice(self.buffers), rng.choice(sorted(self.cfg["calls"]))
            self.answer(name, lambda: eval(self.table_code[name], self.g, {"obj": obj, "b": b}))
        elif roll < 0.47:
            self.holds_move(rng, obj)
        elif roll < 0.48 and self.cfg["keeps"]:
            self.kept_remake(rng, obj)
        elif roll < 0.99:
            self.call_learnt(rng, obj)
        elif roll < 0.993:
            quietly(self.delete, obj)
            self.replace_object(i, obj, rng)
        elif roll < 0.996 and self.end:
            quietly(self.end, obj)
        else:
            j = rng.randrange(len(self.buffers))
            b = self.buffers[j]
            quietly(self.release, b)
            self.dead_buffers = (self.dead_buffers + [b])[-8:]
            self.buffers[j] = quietly(self.image) or b

    # --- what the script holds of its buffers
    def holds_move(self, rng, obj):
        """A move on the script's references to its buffers: an AddRef and
        releases beyond it; a proxy whose `this` answers another buffer at
        each read, passed to a call or released; a buffer's pixels re-made
        beside the other threads' calls and the modules' own references; a
        call given callables that answer buffers and addresses as a tool's
        buffer callable does (held, released, foreign ones)."""
        u = self.g.get("u")
        if u is None or not hasattr(u, "IImageBuffer_AddRef"):
            return
        j = rng.randrange(len(self.buffers))
        b = self.buffers[j]
        pick = rng.randrange(4)
        if pick == 0:
            if quietly(u.IImageBuffer_AddRef, b) is not None:
                for _ in range(rng.randrange(1, 4)):
                    quietly(self.release, b)
        elif pick == 1:
            flip = Flip(b, rng.choice(self.buffers + self.dead_buffers))
            if rng.random() < 0.3:
                quietly(rng.choice([self.release, getattr(u, "delete_IImageBuffer", self.release)]), flip)
            else:
                self.call_learnt(rng, obj, lambda value: flip if swig_type(value) else value)
        elif pick == 2:
            size = rng.choice([1, 8, 48, 64]), rng.choice([1, 8, 48]), rng.choice([1, 3, 4])
            remake = rng.choice([lambda: u.CQELImageBuffer_Allocate(b, *size), lambda: u.CQELImageBuffer_ClearData(b)])
            self.answer("re-make", remake)
        else:
            answers = [b, quietly(int, b), *[quietly(int, d) for d in self.dead_buffers[-2:]], id(obj), 2 ** 64 - 16,
                       0, None]
            serve = lambda *a: rng.choice(answers)  # noqa: E731
            self.call_learnt(rng, obj, lambda value: serve if callable(value) else value)
        if gone(b) and self.buffers[j] is b:
            self.dead_buffers = (self.dead_buffers + [b])[-8:]
            self.buffers[j] = quietly(self.image) or b

    def kept_remake(self, rng, obj):
        """A buffer the module comes to keep (the table's keeping calls, on
        this thread) re-made at the same moment on a thread of its own, to
        a pixel and back, while the other threads' table calls read what
        the module keeps: a re-make that began before the module kept the
        buffer waits for the calls that hold it and then finds it kept."""
        u = self.g.get("u")
        if u is None or not hasattr(u, "CQELImageBuffer_Allocate"):
            return
        b = rng.choice(self.buffers)
        names = rng.sample(sorted(self.cfg["keeps"]), rng.randrange(1, len(self.cfg["keeps"]) + 1))

        def remake():
            for size in ((1, 1, 4), (64, 48, 4)):
                self.answer("kept re-make", lambda: u.CQELImageBuffer_Allocate(b, *size))

        remaker = threading.Thread(target=remake, daemon=True)
        remaker.start()
        for name in names:
            self.answer(name, lambda: eval(self.keep_code[name], self.g, {"obj": obj, "b": b}))
        remaker.join()

    def call_learnt(self, rng, obj, swap=None):
        name = rng.choice(self.functions)
        forms = self.signatures.get(name)
        if not forms:
            args = [obj] + [self.anything_plain(rng, obj, []) for _ in range(rng.randrange(0, 5))]
        else:
            form = rng.choice(forms)
            args = [obj if rng.random() < 0.9 else rng.choice([None, rng.choice(self.buffers),
                                                               rng.choice(self.dead_objects or [None])])]
            for t in form[1:]:
                args.append(self.value(rng, kind_of(t), obj, args))
        if swap:
            args = [args[0]] + [swap(a) for a in args[1:]]
        self.answer(name, lambda: self.caller(name)(getattr(self.m, name), args), args)

    def caller(self, name):
        """A function named `name` that calls its first argument with the
        second's items."""
        if name not in self.callers:
            scope = {}
            exec(compile(f"def {name}(f, args):\n    return f(*args)\n", f"<call {name}>", "exec"), scope)
            self.callers[name] = scope[name]
        return self.callers[name]

    def replace_object(self, i, obj, rng):
        """Puts a fresh object in the place of a deleted one; objects slow to
        make are replaced only a few times a run."""
        if self.made_for * (self.replacements + 1) > 0.3 * self.cfg["seconds"] + 0.2 or self.objects[i] is not obj:
            return
        self.replacements += 1
        self.dead_objects = (self.dead_objects + [obj])[-8:]
        fresh = quietly(self.make)
        if fresh is not None:
            self.objects[i] = fresh

    def answer(self, what, call, args=()):
        started = time.monotonic()
        try:
            call()
            self.answered += 1
        except ALLOWED + EXITS:
            pass
        except Exception as error:  # a kind no wrapper should raise
            line = f"driver: unexpected {type(error).__name__} from {what}: {str(error)[:200]}"
            if len(self.unexpected) < 20:
                self.unexpected.append(line)
                print(line, flush=True)
        finally:
            took = time.monotonic() - started
            if took > SLOW:
                print(f"driver: slow call {what}{tuple(args)!r:.300} ({took:.1f} s)", flush=True)


# ---------------------------------------------------------------- odd paths and pixel sizes

def open_odd_paths(world):
    """Paths that are no regular file, for text arguments: a FIFO no one
    writes (a call that opens it waits until release_fifo_calls opens the
    other end, and must hold up no other thread meanwhile) and endless
    files, which a call must not read whole. And buffers of every pixel
    size from 1 to 8 bytes, which each tool takes or refuses, never reading
    past."""
    folder = world.odd_folder = tempfile.mkdtemp(prefix="odd-")
    world.fifo_released = threading.Event()
    world.fifo = os.path.join(folder, "fifo.jpg")
    os.mkfifo(world.fifo)
    world.odd_paths = [world.fifo, "/dev/zero", "/dev/urandom", "/dev/null", folder]
    world.sized = []
    utility, maker = world.g.get("u"), world.g.get("maker")
    if utility is not None and maker is not None:
        for bpp in range(1, 9):
            b = quietly(utility.PyQelBufferUtility_GetEmptyBuffer, maker, 64, 48, bpp)
            if b is not None:
                world.sized.append(b)


def odd_path(rng, world):
    return rng.choice(world.odd_paths)


def sized_buffer(rng, world):
    return rng.choice(world.sized or world.buffers)


def release_fifo_calls(world):
    """Opens the FIFO's other end every moment, so that a call waiting on it
    returns: a reader sees the end of the file, a writer a reader that takes
    what it writes. A call that kept the interpreter lock while it waits
    stops this thread too, and the run ends as hung."""
    while not world.fifo_released.wait(0.05):
        open_other_end(world.fifo)


def close_odd_paths(world):
    """Once every call is back: the FIFO's helper stops and its folder goes."""
    world.fifo_released.set()
    shutil.rmtree(world.odd_folder, ignore_errors=True)
    for b in world.sized:
        quietly(world.release, b)


def open_other_end(fifo):
    """Once: the end of the file to a reader waiting on the FIFO, a reader
    that takes what is written to a writer waiting on it."""
    try:
        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
    except OSError:
        pass
    try:
        fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    except OSError:
        return
    try:
        while os.read(fd, 1 << 16):
            pass
    except OSError:
        pass
    os.close(fd)


# ---- kinds of the third round: callables raising an exit, the containers'
# iterators, a fork mid-call

# What a callable the driver gives raises to end its thread or the
# interpreter; a module that runs it on the calling thread may hand it back
# as the call's error.
EXITS = (SystemExit, KeyboardInterrupt)


def exiting_callable(rng):
    """A callable that raises SystemExit or KeyboardInterrupt: a module runs
    it on its worker (or the calling thread), which goes on as for any
    callable that raised."""
    kind = rng.choice(EXITS)

    def leave(*args):
        raise kind(3)
    return leave


CONTAINER_VALUES = [0.5, 2, "v", (1.0, 2.0), None]


def container_step(world, rng):
    """Now and then, in a module that hands scripts lists and maps with
    iterators (swig/StdContainers.i): a move on containers of the driver's
    own, shared by the threads: made, filled, changed, deleted, their
    iterators made, read, moved and given to erase and insert, their own
    or another container's, stale or not. False (nothing drawn) for any
    other module."""
    m = world.m
    if not hasattr(world, "containers"):
        world.container_kinds = sorted(n[4:] for n in dir(m) if n.startswith("new_") and hasattr(m, n[4:] + "_iterator"))
        world.containers, world.iterators = [], []
    if not world.container_kinds or rng.random() >= 0.05:
        return False
    kind = rng.choice(world.container_kinds)
    mine = [c for k, c in world.containers if k == kind]
    c = rng.choice(mine) if mine and rng.random() < 0.9 else None
    its = world.iterators[-16:]
    it = rng.choice(its) if its else None
    key = rng.choice(["a", "b", "c"])
    value = rng.choice(CONTAINER_VALUES)
    f = lambda name: getattr(m, f"{kind}_{name}", None)  # noqa: E731
    moves = [
        lambda: world.containers.append((kind, m.__dict__["new_" + kind]())),
        lambda: f("append") and f("append")(c, float(len(world.iterators))),
        lambda: f("__setitem__")(c, key, value) if not f("append") else f("append")(c, 1.0),
        lambda: f("clear")(c),
        lambda: f("pop")(c) if f("pop") else f("__delitem__")(c, key),
        lambda: getattr(m, "delete_" + kind)(c),
        lambda: world.iterators.append(f(rng.choice(["iterator", "begin", "end", "rbegin", "rend"]))(c)),
        lambda: world.iterators.append(f("key_iterator")(c) if f("key_iterator") else f("begin")(c) + 1),
        lambda: it.value(),
        lambda: it.next(),
        lambda: it.incr(),
        lambda: it.decr(),
        lambda: world.iterators.append(it.copy()),
        lambda: it - rng.choice(its),
        lambda: it == rng.choice(its),
        lambda: f("erase")(c, it),
        lambda: f("erase")(c, it, rng.choice(its)),
        lambda: f("insert")(c, it, value) if f("append") else f("find")(c, key),
    ]
    move = rng.randrange(len(moves))

    def made():
        try:
            moves[move]()
        except StopIteration:  # a walk at its end
            pass
    world.answer(f"{kind} move {move}", made)
    del world.containers[:-8]
    del world.iterators[:-32]
    return True


FORK_WAIT = 60  # a child forked mid-call that has not ended by then is stuck


def fork_mid_call(world):
    """Once a run, half-way through a mix in a child interpreter of the
    driver's own (not in a program that embeds the interpreter): a fork
    while the other threads are inside calls. The child makes calls on the
    buffers from before the fork (each takes the buffer's lock, which a
    thread the child has not may have held) and on fresh ones, and ends; it
    must end at once. False when there is nothing to do.

    Not under the address sanitizer: its runtime in this toolchain (clang
    14) takes no lock of its allocator around a fork, so a child forked
    while another thread allocates can wait for ever in its first
    allocation, whatever the modules do (later runtimes take them)."""
    cfg = world.cfg
    if sanitized():
        return False
    if cfg["phase"] != "mix" or world.g.get("__name__") != "__main__" or "u" not in world.g or \
            getattr(world, "forked", False) or time.monotonic() < world.started + cfg["seconds"] / 2:
        return False
    world.forked = True
    u = world.g["u"]
    pid = os.fork()
    if pid == 0:
        signal.alarm(FORK_WAIT)  # ends a child that waits for ever
        try:
            for b in world.buffers:
                quietly(u.CQELImageBuffer_ClearData, b)
            quietly(world.release, world.image())
        finally:
            os._exit(0)
    status = os.waitpid(pid, 0)[1]
    if status != 0:
        line = f"driver: hang: a child forked mid-call ended with status {status:#x}"
        print(line, flush=True)
        world.unexpected.append(line)
    return True


def drive(g, cfg):
    """Runs one phase in this interpreter, the module imported as g["m"] and
    its table's set-up run in g. Returns the problems seen ([]: none) once
    the threads are back; in the exit phase it returns while they are
    inside calls."""
    if "kind" in cfg:
        return cross(g, cfg)
    import faulthandler
    seed, phase = cfg["seed"], cfg["phase"]
    print(f"driver: {cfg['run']} phase {phase} seed {seed}", flush=True)
    grace = cfg["grace"]
    seconds = EXIT_SECONDS if phase == "exit" else cfg["seconds"]
    if cfg["watchdog"]:
        faulthandler.dump_traceback_later(seconds + WORKING_GRACES * grace + 30, exit=True)
    world = World(g, cfg)
    open_odd_paths(world)
    world.learn()
    world.started = time.monotonic()
    budget = [cfg["count"]]
    deadline = time.monotonic() + seconds
    stop = threading.Event()

    def worker(index):
        rng = random.Random(seed * 1000 + index)
        while not stop.is_set() and time.monotonic() < deadline and budget[0] > 0:
            budget[0] -= 1
            world.step(rng)

    threads = [threading.Thread(target=worker, args=(i,), daemon=True) for i in range(cfg["threads"])]
    for t in threads:
        t.start()
    threading.Thread(target=release_fifo_calls, args=(world,), daemon=True).start()
    if phase == "exit":
        time.sleep(seconds)
        # Threads that stay inside the table's calls, the longest the module
        # has, as the interpreter exits.
        rng = random.Random(seed)

        def inside(index):
            r = random.Random(seed * 1000 + 500 + index)
            while True:
                obj, b = r.choice(world.objects), r.choice(world.buffers)
                text = r.choice(sorted(cfg["calls"])) if cfg["calls"] else None
                world.answer("exit", (lambda: eval(world.table_code[text], g, {"obj": obj, "b": b})) if text
                             else (lambda: world.call_learnt(r, obj)))

        for i in range(cfg["threads"]):
            threading.Thread(target=inside, args=(i,), daemon=True).start()
        time.sleep(rng.uniform(0.05, 0.3))
        print("driver: exiting with calls in flight", flush=True)
        return world.unexpected
    stuck = stuck_after(threads, deadline, grace)
    stop.set()
    if stuck:
        faulthandler.dump_traceback(all_threads=True)
        return world.unexpected + [f"driver: hang: {len(stuck)} threads still inside calls "
                                   f"{time.monotonic() - deadline:.0f} s after the end"]
    if cfg["watchdog"]:
        faulthandler.cancel_dump_traceback_later()
    close_odd_paths(world)
    print(f"driver: done, {cfg['count'] - budget[0]} moves, {world.answered} answers", flush=True)
    return world.unexpected


CHILD = """
import json, os, sys, threading, time
sys.path.insert(0, {modules!r})
sys.path.insert(0, {here!r})
import {module} as m
{setup}
import random_driver
problems = random_driver.drive(globals(), {cfg!r})
if problems:
    print("\\n".join(problems), flush=True)
    sys.stdout.flush()
    os._exit(2)
"""


def config(run, table, seed, phase, seconds=None, watchdog=True):
    return {"run": run, "cls": table.cls, "end": table.end, "calls": table.calls, "owners": table.owners or {},
            "keeps": table.keeps or {},
            "setup": textwrap.dedent(table.setup), "seed": seed, "phase": phase,
            "seconds": SECONDS if seconds is None else seconds, "count": COUNT, "threads": THREADS,
            "grace": grace_time(), "watchdog": watchdog,
            "skip": [*SKIP.get(table.module, ()), *(SKIP_SANITIZED.get(table.module, ()) if sanitized() else ()),
                     *filter(None, os.environ.get("VX_DRIVER_SKIP", "").split(","))]}


def child_script(app_dir, run, table, seed, phase):
    cfg = config(run, table, seed, phase)
    return CHILD.format(modules=os.path.join(app_dir, "Modules"), here=os.path.dirname(os.path.abspath(__file__)),
                        module=table.module, setup=cfg["setup"], cfg=cfg)


def sanitized():
    return "asan" in os.environ.get("LD_PRELOAD", "")


def grace_time():
    """How long a thread may stay in one call after the run's end: a call
    given a large size (a title drawn at a scale of hundreds) works for
    seconds, more on a machine whose every core is busy."""
    return 60 if sanitized() else 30


# Past the grace a call that still works (the process's CPU time grows) may
# go on up to this many graces: on a machine whose cores a build keeps busy
# a low-priority test gets a tenth of a core, and a large title took more
# than the grace. A call that waits (a lock never given back) uses no CPU
# and is a hang at the grace; one that spins is one at the last.
WORKING_GRACES = 4


def stuck_after(threads, deadline, grace):
    """Waits for `threads` until `grace` s after `deadline`, and on while
    the process works, up to WORKING_GRACES graces; the threads still
    inside calls then."""
    end, last = deadline + grace, deadline + WORKING_GRACES * grace
    cpu = time.process_time()
    while True:
        for t in threads:
            t.join(max(0.0, min(end, last) - time.monotonic()))
        alive = [t for t in threads if t.is_alive()]
        if not alive or time.monotonic() >= last:
            return alive
        # Still inside calls at the grace's end: another 5 s if the last
        # ones used a tenth of a CPU-second or more.
        used, cpu = time.process_time() - cpu, time.process_time()
        if used < 0.1:
            return alive
        end = time.monotonic() + 5


# Functions the driver leaves out: module -> names (and, for a look past a
# fault that ends every run, VX_DRIVER_SKIP: names joined by commas).
SKIP = {
    # A folder walk on the caller's thread: an empty path walks the whole
    # disk from its root, minutes of calls that a delete from another
    # thread waits for (the table's rows walk a folder of their own).
    "_PySystemProbe": ("PySystemProbe_ParseFolder",),
}

# Functions left out under the address sanitizer alone, with why.
SKIP_SANITIZED = {
    # Enabling the core's OpenCL: a thread that did ends, as the interpreter
    # exits with calls in flight, inside the sanitizer's release of the
    # OpenCL library's thread data, which it cannot unmap ("failed to
    # deallocate"): an exit phase that gets past every call fails there.
    "_PyRetouchBridge": ("PyRetouchBridge_ConfigProperty",),
}


# ------------------------------------------------------- across modules

# The cross-module phase ("random_driver.py cross"): state no one module
# owns. Each kind is a set-up and the moves its threads make at random, the
# seed choosing them as in the tables' runs; a run passes as they do. Every
# buffer of a kind is used by two modules at once.
class Cross:
    def __init__(self, setup, moves):
        self.setup, self.moves = setup, moves


CROSS_BUFFERS = """
import ctypes
import _PyQelBufferUtility as u
maker = u.new_PyQelBufferUtility()
def make(w, h, bpp, value=40):
    b = u.PyQelBufferUtility_GetEmptyBuffer(maker, w, h, bpp)
    u.PyQelBufferUtility_SetBufferColor(maker, b, 255, value, value + 20, value + 40)
    return b
def dropped(b):
    if b is not None:
        u.IImageBuffer_Release(b)
"""

CROSS = {
    # Two modules on one buffer: the buffer utility writes what the codec,
    # the retouch core, the colour manager and the selection kit read.
    "shared buffer": Cross(CROSS_BUFFERS + """
import _PyCodecBridge as cb, _PyRetouchBridge as rb, _PyColorBridge as cm, _PySelectionKit as sk
rgba, wide, mask = make(640, 480, 4), make(400, 300, 8), make(640, 480, 1)
reg, wide_out = make(640, 480, 4), make(400, 300, 8)
codec, retouch, colour, kit = cb.new_PyCodecBridge(), rb.new_PyRetouchBridge(), cm.new_PyColorManager(False), \
    sk.new_PySelectionKit()
prophoto = cm.PyColorManager_CreateBuiltInColorProfileContext(colour, {b"nColorSpaceType": 2})
rb.PyRetouchBridge_SetImage(retouch, 1, rgba)
rb.PyRetouchBridge_RegisterImageRatio(retouch, 1, 2, {"ImageScale": 1.0}, reg)
def encoded(e):
    if e is not None:
        cb.IEncodeBuffer_Release(e)
def render():
    rb.PyRetouchBridge_Image_PushTask(retouch, 1, 2, 12, {"Clr": 100})
    rb.PyRetouchBridge_Image_RunAllTask(retouch, 1, rgba, 2, reg, None, 1, 640, 480, 4)
""", [
        ("colour", "u.PyQelBufferUtility_SetBufferColor(maker, rgba, 255, rng.randrange(256), 9, 9)"),
        ("colour wide", "u.PyQelBufferUtility_SetBufferColor(maker, wide, 255, rng.randrange(256), 9, 9)"),
        ("colour mask", "u.PyQelBufferUtility_SetBufferColor(maker, mask, 255, rng.choice((0, 255)), 0, 0)"),
        ("mirror", "dropped(u.PyQelBufferUtility_Mirror(maker, rng.choice((rgba, wide, mask)), rng.randrange(2)))"),
        ("encode", "encoded(cb.PyCodecBridge_EncodeToBuffer(codec, rgba, rng.choice((1, 5)), {}))"),
        ("render", "render()"),
        ("transform", "cm.PyColorManager_ApplyColorTransformEx(colour, wide, wide_out, prophoto)"),
        ("mask to point", "sk.PySelectionKit_Selection_MaskToPoint(kit, mask, True)"),
    ]),
    # A photo file rewritten (shrunk, then written whole again) by another
    # writer while the codec decodes it and reads its thumbnail list.
    "file rewritten": Cross(CROSS_BUFFERS + """
import os, tempfile
import _PyCodecBridge as cb
codec = cb.new_PyCodecBridge()
picture = make(800, 600, 4)
photo = os.path.join(tempfile.mkdtemp(), "rewritten.jpg")
cb.PyCodecBridge_EncodeToFile(codec, picture, photo)
whole = open(photo, "rb").read()
assert whole
def rewrite(cut):
    with open(photo, "wb") as f:
        f.write(whole[:cut])
    with open(photo, "wb") as f:
        f.write(whole)
def decode():
    info = cb.PyCodecBridge_Decode(codec, photo, {"format": 1, "width": 800, "height": 600, "bpp": 4})
    if info is not None:
        dropped(cb.DecodeInfo_pImageBuffer_get(info))
        cb.DecodeInfo_Release(info)
""", [
        ("rewrite", "rewrite(rng.randrange(len(whole)))"),
        ("decode", "decode()"),
        ("thumbnails", "cb.PyCodecBridge_GetThumbnailPropertyList(codec, photo)"),
    ]),
    # The process locale switched (a desktop front end sets the user's) while
    # the modules write and read numbers: a decimal-comma locale when the
    # machine has one (VX_COMMA_LOCALE names one, e.g. made with localedef
    # into LOCPATH), else the C locale and its UTF-8 form.
    "locale": Cross(CROSS_BUFFERS + """
import locale, os, tempfile
import _PyCodecBridge as cb, _PyRetouchBridge as rb, _PyColorBridge as cm
codec, retouch, colour = cb.new_PyCodecBridge(), rb.new_PyRetouchBridge(), cm.new_PyColorManager(False)
picture, reg = make(320, 240, 4), make(320, 240, 4)
rb.PyRetouchBridge_SetImage(retouch, 1, picture)
rb.PyRetouchBridge_RegisterImageRatio(retouch, 1, 2, {"ImageScale": 0.5}, reg)
photo = os.path.join(tempfile.mkdtemp(), "numbers.jpg")
def usable(name):
    try:
        locale.setlocale(locale.LC_ALL, name)
        return True
    except locale.Error:
        return False
    finally:
        locale.setlocale(locale.LC_ALL, "C")
# The tests' own decimal-comma locale, made in the build folder where the
# machine has none (cmake/CommaLocale.cmake); the C library looks LOCPATH up
# at each switch.
made = os.path.join(os.environ.get("VX_BINARY_DIR", ""), "locales")
if not usable("de_DE.UTF-8") and os.path.isdir(os.path.join(made, "de_DE.UTF-8")):
    os.environ["LOCPATH"] = made
LOCALES = [n for n in (os.environ.get("VX_COMMA_LOCALE"), "de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8", "C.UTF-8")
           if n and usable(n)] + ["C"]
def switch(name):
    try:
        locale.setlocale(locale.LC_ALL, name)
    except locale.Error:
        pass
def write_and_read():
    cb.PyCodecBridge_EncodeToFile(codec, picture, photo)
    if os.path.exists(photo):
        info = cb.PyCodecBridge_Decode(codec, photo, {"format": 1, "width": 320, "height": 240, "bpp": 4})
        if info is not None:
            dropped(cb.DecodeInfo_pImageBuffer_get(info))
            cb.DecodeInfo_Release(info)
def render(amount):
    rb.PyRetouchBridge_Image_PushTask(retouch, 1, 2, 4, {"Xpo": amount})
    rb.PyRetouchBridge_Image_RunAllTask(retouch, 1, picture, 2, reg, None, 1, 160, 120, 4)
""", [
        ("switch", "switch(rng.choice(LOCALES))"),
        ("file", "write_and_read()"),
        ("render", "render(rng.uniform(-2, 2))"),
        ("profile", "cm.PyColorManager_CreateBuiltInColorProfileContext(colour, {b'nColorSpaceType': rng.randrange(4)})"),
    ]),
}

# Kinds that fail on this tree, with the fault: kind -> reason (as EXPECTED).
CROSS_EXPECTED = {}


def cross(g, cfg):
    """Runs one kind of the cross-module phase in this interpreter (its
    set-up already run in g): THREADS threads make its moves at random for
    the phase's time. Returns the problems seen once the threads are back."""
    import faulthandler
    kind, seed, grace = CROSS[cfg["kind"]], cfg["seed"], cfg["grace"]
    print(f"driver: cross {cfg['kind']} seed {seed}", flush=True)
    if cfg["watchdog"]:
        faulthandler.dump_traceback_later(cfg["seconds"] + WORKING_GRACES * grace + 30, exit=True)
    moves = [(name, compile(code, f"<cross {name}>", "eval")) for name, code in kind.moves]
    deadline = time.monotonic() + cfg["seconds"]
    unexpected, made = [], [0]

    def worker(index):
        rng = random.Random(seed * 1000 + index)
        while time.monotonic() < deadline:
            name, code = rng.choice(moves)
            made[0] += 1
            try:
                eval(code, g, {"rng": rng})
            except ALLOWED:
                pass
            except Exception as e:  # noqa: BLE001 (anything else is a finding)
                unexpected.append(f"driver: unexpected {type(e).__name__} from {name}: {e}")

    threads = [threading.Thread(target=worker, args=(i,), daemon=True) for i in range(cfg["threads"])]
    for t in threads:
        t.start()
    if stuck_after(threads, deadline, grace):
        faulthandler.dump_traceback(all_threads=True)
        return unexpected + [f"driver: hang: threads still inside calls {time.monotonic() - deadline:.0f} s after the end"]
    if cfg["watchdog"]:
        faulthandler.cancel_dump_traceback_later()
    print(f"driver: done, {made[0]} moves", flush=True)
    return unexpected[:20]


def cross_config(kind, seed, seconds=None, watchdog=True):
    return {"kind": kind, "seed": seed, "seconds": SECONDS if seconds is None else seconds, "threads": THREADS,
            "grace": grace_time(), "watchdog": watchdog}


def run_cross(app_dir, kind, seed):
    """Runs one kind of the cross-module phase in a child interpreter, in a
    folder of its own: what is wrong, or None, and the child's output."""
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    env["PYTHONFAULTHANDLER"] = "1"
    # The tables' child, its module the driver itself (drive hands a kind
    # of this phase to cross).
    script = CHILD.format(modules=os.path.join(app_dir, "Modules"), here=os.path.dirname(os.path.abspath(__file__)),
                          module="random_driver", setup=textwrap.dedent(CROSS[kind].setup),
                          cfg=cross_config(kind, seed))
    limit = SECONDS + (WORKING_GRACES + 1) * grace_time() + 120
    with tempfile.TemporaryDirectory() as folder:
        env["TMPDIR"] = env["HOME"] = folder
        try:
            child = subprocess.run([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   text=True, errors="replace", env=env, timeout=limit, cwd=folder)
        except subprocess.TimeoutExpired as stopped:
            out = stopped.stdout or ""
            return f"hang: no exit within {limit:.0f} s", out if isinstance(out, str) else out.decode(errors="replace")
    return verdict(child.returncode, child.stdout, os.environ.get("VX_SOURCE_DIR", "/") + "/"), child.stdout


def main_cross(app_dir, seed, verbose):
    """Every kind of the cross-module phase with `seed`; 1 when one failed
    that is not expected to."""
    failed = 0
    for kind in CROSS:
        started = time.monotonic()
        wrong, out = run_cross(app_dir, kind, seed)
        failed += tell(f"cross {kind} seed {seed} ({time.monotonic() - started:.1f} s)", wrong, out,
                       CROSS_EXPECTED.get(kind), verbose, f"VX_DRIVER_SEED={seed} ctest -R 'boundary_driver/cross$'")
    return 1 if failed else 0


def tell(tag, wrong, out, expected, verbose, again):
    """Prints one run's verdict (an expected failure as XFAIL, an expected
    failure that passed as XPASS); 1 when it failed unexpectedly."""
    if verbose:
        print(out)
    if wrong and expected:
        print(f"XFAIL {tag}: {wrong}\n      expected: {expected}")
    elif wrong:
        print(f"FAIL {tag}: {wrong}\n{out[-6000:]}")
        print(f"     again: {again}")
    elif expected:
        print(f"XPASS {tag} (expected to fail: {expected})")
    else:
        print(f"ok {tag}")
    sys.stdout.flush()
    return 1 if wrong and not expected else 0


# ---------------------------------------------------------------- the parent

MARKS = [
    ("AddressSanitizer", re.compile(r"ERROR: AddressSanitizer: .*|AddressSanitizer:DEADLYSIGNAL")),
    ("UndefinedBehaviorSanitizer", re.compile(r"^.*runtime error: .*$", re.M)),
    ("ThreadSanitizer", re.compile(r"WARNING: ThreadSanitizer: .*")),
    ("LeakSanitizer", re.compile(r"ERROR: LeakSanitizer: .*")),
    ("rss limit", re.compile(r".*hard rss limit exhausted.*")),
    ("terminate", re.compile(r"terminate called.*|.*std::terminate.*")),
    ("Fatal Python error", re.compile(r"Fatal Python error: .*")),
    ("hang", re.compile(r"Timeout \(\d+:\d+:\d+\)!|driver: hang: .*")),
    ("exception", re.compile(r"driver: unexpected .*")),
]
FRAME = re.compile(r"#\d+ 0x[0-9a-f]+ in (.+?) (/\S+?:\d+)(?::\d+)?$", re.M)


def first_project_frame(text, root):
    """The first stack frame of the report in `text` in the project's own
    sources (the generated wrappers included), as function and place."""
    for found in FRAME.finditer(text):
        function, place = found.groups()
        if place.startswith(root):
            return f"{function} {os.path.relpath(place, root) if place.startswith(root) else place}"
    return ""


CURRENT = re.compile(r'^Current thread [^\n]*\n\s+File "<(?:table )?call ([^>]+)>"', re.M)


def verdict(returncode, text, root):
    """What is wrong with a run (its exit status and its output), or None."""
    for name, pattern in MARKS:
        found = pattern.search(text)
        if found:
            frame = first_project_frame(text[found.start():], root)
            current = CURRENT.search(text)
            frame = " in ".join(x for x in (current and current.group(1), frame) if x)
            line = found.group(0).strip()[:160]
            return (line if line.startswith(name) else f"{name}: {line}") + (f" [{frame}]" if frame else "")
    if returncode < 0:
        frame = first_project_frame(text, root)
        return f"signal {signal.Signals(-returncode).name}" + (f" [{frame}]" if frame else "")
    if returncode != 0:
        return f"exit {returncode}"
    if "driver: done" not in text and "driver: exiting with calls in flight" not in text:
        return "the run did not finish"
    return None


# A child's memory outside the address sanitizer: its address space held to
# 16 GB, and the memory it writes (RLIMIT_DATA: the heap, anonymous mappings,
# thread stacks; not the allocator's reserved arena space) to a quarter of
# the machine's, from 4 GB to 16 GB. Five threads each drawing a title at one
# of the driver's large sizes took 13 GB resident in one child; beside the
# other tests and a build that is the kernel's out-of-memory kill (a failure
# with no fault behind it), where past the bound the allocation fails and the
# module answers its refusal. (The address space alone is no bound for that:
# a busy machine's threads open arenas of 64 MB each, and a tighter address
# space refuses threads long before memory runs short.)
ADDRESS_SPACE = 16 << 30
WRITTEN = min(16 << 30, max(4 << 30, os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") // 4))


def child_limits():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE,) * 2)
    resource.setrlimit(resource.RLIMIT_DATA, (WRITTEN,) * 2)


def run_child(app_dir, run, table, seed, phase):
    """Runs one phase of one table in a child interpreter; gives what is
    wrong, or None, and the child's output."""
    env = dict(os.environ)
    # Sizes a script chooses are bounded: under the address sanitizer one
    # allocation past 2 GB fails (and 6 GB resident is a report); elsewhere
    # the child's limits are child_limits'.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + \
        ":detect_leaks=0:max_allocation_size_mb=2048:allocator_may_return_null=1:hard_rss_limit_mb=6144"
    env["PYTHONFAULTHANDLER"] = "1"
    limits = None if sanitized() else child_limits
    limit = (EXIT_SECONDS if phase == "exit" else SECONDS) + (WORKING_GRACES + 1) * grace_time() + 120
    # A text argument may name a file a call writes ("x"), which some calls
    # place in the user's folders (the home folder, its Pictures): the child
    # works in a folder of its own, which is its home and holds its
    # temporary files too.
    with tempfile.TemporaryDirectory() as folder:
        env["TMPDIR"] = env["HOME"] = folder
        try:
            child = subprocess.run([sys.executable, "-c", child_script(app_dir, run, table, seed, phase)],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                                   env=env, timeout=limit, preexec_fn=limits, cwd=folder)
        except subprocess.TimeoutExpired as stopped:
            out = stopped.stdout or ""
            return f"hang: no exit within {limit:.0f} s", out if isinstance(out, str) else out.decode(errors="replace")
    return verdict(child.returncode, child.stdout, os.environ.get("VX_SOURCE_DIR", "/") + "/"), child.stdout


def fresh_seed():
    given = os.environ.get("VX_DRIVER_SEED")
    return int(given) if given else random.SystemRandom().randrange(1, 1 << 31)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("module")
    parser.add_argument("--seed", type=int, help="the fresh run's seed (VX_DRIVER_SEED)")
    parser.add_argument("--phase", choices=("mix", "exit"), help="one phase only")
    parser.add_argument("--no-kept", action="store_true", help="leave out the kept seeds")
    parser.add_argument("--verbose", action="store_true", help="print every run's output")
    options = parser.parse_args(argv)
    app_dir = os.environ["VX_APP_DIR"]
    if options.module == "cross":
        return main_cross(app_dir, options.seed or fresh_seed(), options.verbose)
    runs = runs_of(options.module)
    if not runs:
        print(f"{options.module} has no table")
        return 1
    seed = options.seed or fresh_seed()
    seeds = [seed] + ([] if options.no_kept else [s for mod, s in KEPT if mod == options.module and s != seed])
    phases = [options.phase] if options.phase else ["mix", "exit"]
    failed = 0
    for s in seeds:
        for run, table in runs:
            for phase in phases:
                started = time.monotonic()
                wrong, out = run_child(app_dir, run, table, s, phase)
                took = time.monotonic() - started
                failed += tell(f"{run} {phase} seed {s} ({took:.1f} s)", wrong, out,
                               EXPECTED.get((options.module, phase)), options.verbose,
                               f"VX_DRIVER_SEED={s} ctest -R 'boundary_driver/{options.module}$'")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
