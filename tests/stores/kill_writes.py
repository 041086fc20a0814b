"""A writer killed at random moments, and what it leaves checked by a
process that never saw it write: for each kind of write in KINDS, round
after round a child process (this script with --writer) writes on and tells
on its standard output what it has stored (an import acknowledged by a
Sync() that answered 1, a level cache put in place); it is killed with
SIGKILL after a random delay, and this process then opens what it left. A
store must open and pass SQLite's integrity check with every acknowledged
write there and whole; a level cache must be the old file or the new one,
byte for byte.

    kill_writes.py KIND [--kills N] [--seed S]

A failure prints the seed and the round: the same seed gives the same
delays and the same writes (not the same moments: the machine's speed picks
those). A kind is a class with a `setup(folder)` that makes the first
state (and answers the acknowledgements it stands for), a `write(folder,
seed)` the child runs until it is killed, printing "ack ..." lines, and a
`check(folder, acks)` that is given every acknowledgement so far (each a
line's words) and answers what is wrong (None when all is well); a new kind
joins KINDS."""

import ctypes
import hashlib
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ["VX_APP_DIR"], "Modules"))

KILLS = 25             # rounds of a run
MOST_DELAY = 0.25      # seconds from the child's "ready" to its kill, at the most


def ack(*words):
    print("ack", *words, flush=True)


class Catalogue:
    """Imports, each with a tag, into a photo catalogue, a Sync() every few;
    every import before a Sync() that answered 1 is acknowledged."""

    KIND = 0

    def path(self, folder):
        return os.path.join(folder, "Catalog.db")

    def setup(self, folder):
        import _PyCatalogStore as cs
        store = cs.new_PyCatalogStore(2)
        assert cs.PyCatalogStore_CreateDB(store, self.path(folder), self.KIND) == 1
        assert cs.PyCatalogStore_CloseDB(store) == 1
        cs.delete_PyCatalogStore(store)
        return []

    def one(self, cs, store, seed, n):
        """The n-th write; what acknowledges it, or None when it failed."""
        name = "%d-%d.jpg" % (seed, n)
        image = cs.PyCatalogStore_ImportImageIntoDB(store, "/p", "/p/k/" + name, name, {"Rating": 3})
        tag = cs.PyCatalogStore_CreateImageTag(store, "tag " + name, 1, 1)
        done = image is not None and tag is not None and cs.PyCatalogStore_AddImageTag(store, tag, 0, image[0]) == tag
        return name if done else None

    def write(self, folder, seed):
        import _PyCatalogStore as cs
        store = cs.new_PyCatalogStore(2)
        assert cs.PyCatalogStore_OpenDB(store, self.path(folder)) == 1
        print("ready", flush=True)
        written = []
        for n in range(1, 1 << 30):
            done = self.one(cs, store, seed, n)
            if done:
                written.append(done)
            if n % 4 == 0 and cs.PyCatalogStore_Sync(store) == 1:
                ack(*written)
                written = []

    def reopened(self, folder, look):
        """What is wrong with the store opened in this process (the killed
        writer's hold went with it) and closed again, `look` (the module and
        the store) asked while it is open."""
        import _PyCatalogStore as cs
        store = cs.new_PyCatalogStore(2)
        try:
            if cs.PyCatalogStore_OpenDB(store, self.path(folder)) != 1:
                return "the store does not open"
            wrong = look(cs, store)
            if not wrong and cs.PyCatalogStore_CloseDB(store) != 1:
                wrong = "the close failed"
            return wrong
        finally:
            cs.delete_PyCatalogStore(store)

    def stored(self, folder):
        """{acknowledgement: what the file holds for it}, None when SQLite's
        integrity check fails."""
        with sqlite3.connect(self.path(folder)) as db:
            if db.execute("PRAGMA integrity_check").fetchone() != ("ok",):
                return None
            return dict(db.execute(
                "SELECT f.FileName, i.Rating || ' ' || t.TagName FROM Image i JOIN File f ON f.id_local = i.FileID "
                "JOIN TagImage l ON l.ImageID = i.id_local JOIN Tag t ON t.id_local = l.TagID"))

    def whole(self, done):
        return "3 tag " + done

    def look(self, cs, store, acks):
        missing = [name for name in acks if cs.PyCatalogStore_IsAlreadyImported(store, "/p/k/" + name) != 1]
        return "acknowledged imports missing: %s" % missing[:5] if missing else None

    def check(self, folder, acks):
        acks = [word for line in acks for word in line]
        wrong = self.reopened(folder, lambda cs, store: self.look(cs, store, acks))
        if wrong:
            return wrong
        rows = self.stored(folder)
        if rows is None:
            return "the integrity check failed"
        broken = [done for done in acks if rows.get(done) != self.whole(done)]
        return "acknowledged writes missing or not whole: %s" % broken[:5] if broken else None


class Thumbnails(Catalogue):
    """Thumbnails of their own bytes in a thumbnail database, a Sync() every
    few; each acknowledged one must read back byte for byte."""

    KIND = 1

    def path(self, folder):
        return os.path.join(folder, "Thumbs.db")

    def whole(self, done):
        image = int(done)
        return random.Random(image).randbytes(2000 + image % 3000)

    def one(self, cs, store, seed, n):
        import _PyCodecBridge as cb
        image = seed % 20000 * 100000 + n  # a 32-bit id
        data = self.whole(str(image))
        encoded = cb.CreateEncodeBuffer(len(data))
        ctypes.memmove(int(cb.IEncodeBuffer_GetBuffer(encoded)), data, len(data))
        done = cs.PyCatalogStore_UpdateThumbnail(store, image, "c", 160, 120, "hq", encoded) == 1
        cb.IEncodeBuffer_Release(encoded)
        return str(image) if done else None

    def stored(self, folder):
        with sqlite3.connect(self.path(folder)) as db:
            if db.execute("PRAGMA integrity_check").fetchone() != ("ok",):
                return None
            return {str(image): data for image, data in db.execute("SELECT ImageID, JpegRawData FROM Thumbnail")}

    def look(self, cs, store, acks):
        return None


class LevelCache:
    """A level cache rewritten ("wb"), appended to ("ab") and updated in
    place ("r+b") by turns, with levels of up to a megabyte. Before each
    write the child makes the same write on a copy, to learn the new bytes,
    and says which two files the cache may be until it says the write is
    done."""

    def path(self, folder):
        return os.path.join(folder, "levels.cache")

    def setup(self, folder):
        assert self.write_once(self.path(folder), "wb", [b"first level"])
        return [["done", self.digest(self.path(folder))]]

    @staticmethod
    def write_once(path, mode, levels):
        import _PyLevelCache as lc
        cache = lc.new_PyLevelCache()
        try:
            if lc.PyLevelCache_OpenFile(cache, path, mode) != 0:
                return False
            appended = True
            for level in levels:
                buffer = lc.CreateEncodeBuffer(len(level))
                ctypes.memmove(int(lc.IEncodeBuffer_GetBuffer(buffer)), level, len(level))
                appended = lc.PyLevelCache_AppendCache(cache, buffer) == 0 and appended
                lc.IEncodeBuffer_Release(buffer)
            written = appended and lc.PyLevelCache_WriteCache(cache) == 0
            return lc.PyLevelCache_CloseFile(cache) == 0 and written
        finally:
            lc.delete_PyLevelCache(cache)

    @staticmethod
    def digest(path):
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()

    def write(self, folder, seed):
        path, scratch = self.path(folder), os.path.join(folder, "scratch.cache")
        draw = random.Random(seed)
        print("ready", flush=True)
        while True:
            levels = [draw.randbytes(draw.randrange(1, 1 << 20)) for _ in range(draw.randrange(1, 3))]
            for mode in (draw.choice(("wb", "ab", "r+b")), "wb"):  # "wb" once the levels run out
                shutil.copyfile(path, scratch)
                if self.write_once(scratch, mode, levels):
                    break
            old, new = self.digest(path), self.digest(scratch)
            ack("may", old, new)
            assert self.write_once(path, mode, levels)
            ack("done", new)

    def check(self, folder, acks):
        path = self.path(folder)
        if not os.path.isfile(path) or os.path.islink(path):
            return "no cache at its name"
        # The last line says what the cache may be: "may OLD NEW" while a
        # write was under way, "done NEW" once it was in place.
        if self.digest(path) not in acks[-1][1:]:
            return "the cache is neither the old nor the new file (%s)" % " ".join(acks[-1])
        return None


KINDS = {"catalogue": Catalogue, "thumbnails": Thumbnails, "level_cache": LevelCache}


def child_acks(proc):
    """The words of each whole "ack" line the killed child wrote, in order
    (a line cut by the kill says nothing)."""
    return [line.split()[1:] for line in proc.stdout.read().split("\n")[:-1] if line.startswith("ack ")]


def run(kind_name, kills, seed):
    """(what went wrong or None, what the rounds acknowledged)"""
    kind = KINDS[kind_name]()
    folder = tempfile.mkdtemp(prefix="kill-writes-")
    draw = random.Random(seed)
    try:
        acks = kind.setup(folder)
        for round_ in range(kills):
            child_seed = draw.randrange(1 << 30)
            delay = draw.uniform(0, MOST_DELAY)
            with tempfile.TemporaryFile(mode="w+") as errors:
                proc = subprocess.Popen([sys.executable, __file__, kind_name, "--writer", folder, str(child_seed)],
                                        stdout=subprocess.PIPE, stderr=errors, text=True)
                try:
                    started = proc.stdout.readline() == "ready\n"
                    if started:
                        time.sleep(delay)
                    ended = proc.poll()
                finally:
                    proc.send_signal(signal.SIGKILL)
                    proc.wait()
                if not started or ended is not None:
                    errors.seek(0)
                    return "round %d: the writer ended by itself (%s)" % (round_, errors.read()[-2000:]), 0
                acks += child_acks(proc)
                proc.stdout.close()
            wrong = kind.check(folder, acks)
            if wrong:
                return "round %d (killed %.3f s after it started): %s" % (round_, delay, wrong), 0
        return None, len(acks)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    args = sys.argv[1:]
    kind_name = args[0] if args else ""
    if kind_name not in KINDS:
        sys.exit("kill_writes.py KIND [--kills N] [--seed S]; KIND one of %s" % ", ".join(sorted(KINDS)))
    if args[1:2] == ["--writer"]:
        KINDS[kind_name]().write(args[2], int(args[3]))
        return
    kills = int(args[args.index("--kills") + 1]) if "--kills" in args else KILLS
    seed = int(args[args.index("--seed") + 1]) if "--seed" in args else random.randrange(1 << 30)
    start = time.monotonic()
    wrong, acknowledged = run(kind_name, kills, seed)
    if wrong:
        print("kill_writes.py %s --seed %d: %s" % (kind_name, seed, wrong), flush=True)
        sys.exit(1)
    print("%s: %d kills in %.1f s, seed %d: %d acknowledgements, all whole" %
          (kind_name, kills, time.monotonic() - start, seed, acknowledged))


if __name__ == "__main__":
    main()
