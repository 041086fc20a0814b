"""A graph saved over an existing picture by a process killed at any moment
of the save leaves the old picture or the new one, never a torn file; the
temporary file a killed save leaves is removed by the next save to that
folder once it is stale."""

import os
import random
import subprocess
import sys
import textwrap
import time

SIDE = 1024

# Draws ellipses from `seed` on a surface of SIDE x SIDE and saves it to
# PATH, once or, with "loop", again and again after saying "saving": from
# then on the child is inside a save nearly all the time.
CHILD = textwrap.dedent("""
    import random, sys
    sys.path.insert(0, {modules!r})
    import PyDrawBridge
    import _PyDrawBridge as db
    seed, path, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    b = db.new_PyDrawBridge()
    db.PyDrawBridge_InitBuffer(b, {side}, {side}, False)
    r = random.Random(seed)
    for _ in range(60):
        db.PyDrawBridge_DrawEllipse(b, r.randrange({side}), r.randrange({side}), r.randrange(4, 200),
                                    r.randrange(4, 200), r.randrange(1, 8), r.randrange(1, 4))
    if mode == "loop":
        print("saving", flush=True)
        while True:
            db.PyDrawBridge_SaveGraphToImage(b, path, "png")
    print(db.PyDrawBridge_SaveGraphToImage(b, path, "png"))
    db.delete_PyDrawBridge(b)
""")


def child(app_dir, *args, **kwargs):
    code = CHILD.format(modules=os.path.join(app_dir, "Modules"), side=SIDE)
    return subprocess.Popen([sys.executable, "-c", code, *map(str, args)], stdout=subprocess.PIPE, text=True,
                            **kwargs)


def saved(app_dir, seed, path):
    done = child(app_dir, seed, path, "once")
    out, _ = done.communicate(timeout=120)
    assert done.returncode == 0 and out.strip().splitlines()[-1] == "0"
    with open(path, "rb") as f:
        return f.read()


def temporaries(folder):
    return [name for name in os.listdir(folder) if ".vxtmp-" in name]


def test_twenty_kills_leave_the_old_or_the_new_picture(app_dir, tmp_path):
    old = saved(app_dir, 1, str(tmp_path / "old.png"))
    new = saved(app_dir, 2, str(tmp_path / "new.png"))
    assert old != new and old[:8] == b"\x89PNG\r\n\x1a\n"
    target = tmp_path / "graph.png"
    r = random.Random(5)
    for _ in range(20):
        target.write_bytes(old)
        saver = child(app_dir, 2, str(target), "loop")
        assert saver.stdout.readline().strip() == "saving"
        time.sleep(r.uniform(0.005, 0.1))  # the child only saves from here on
        saver.kill()
        saver.wait(timeout=60)
        content = target.read_bytes()
        assert content in (old, new), f"torn: {len(content)} bytes"
    # The killed saves' temporary files, once stale, go with the next save.
    left = temporaries(tmp_path)
    stale = time.time() - 120
    for name in left:
        os.utime(tmp_path / name, (stale, stale))
    assert saved(app_dir, 2, str(tmp_path / "another.png")) == new
    assert temporaries(tmp_path) == []
