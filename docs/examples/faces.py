"""Find the faces in a few portraits, group them and name a group.

    faces.py [OUTPUT_FOLDER]

The face engine reads JPEG files itself; for a PNG (or a picture that is
not a file) give it the size and pixel callables (SetGetImgSizeCallback,
SetGetImgBufCallback), else it finds no face there. Here the PNG portrait is
saved as two JPEG copies, one at three quarters of its size.
"""

import os
import shutil
import threading

import where  # noqa: F401
import PyCodecBridge
import PyOrlin
import PyQelBufferUtility

PORTRAIT = os.path.join(where.SKIMAGE, "astronaut.png")       # 512 x 512
OTHERS = [os.path.join(where.OPENCV, "opencv4", "html", name) for name in ("227943776_1.jpg", "230501201_1.jpg")]
FORMAT_PNG = 5
WAIT_SECONDS = 120


def jpeg_copies(folder):
    codec = PyCodecBridge.PyCodecBridge()
    decoded = codec.Decode(PORTRAIT, {"format": FORMAT_PNG, "width": 512, "height": 512, "bpp": 4})
    picture = decoded.pImageBuffer
    decoded.Release()
    small = codec.Stretch(picture, 384, 384)
    paths = []
    for name, buf in (("astronaut.jpg", picture), ("astronaut-small.jpg", small)):
        paths.append(os.path.join(folder, name))
        codec.EncodeToFile(buf, paths[-1])            # always JPEG, whatever the name
        buf.Release()
    codec.Uninitialize()
    for path in OTHERS:
        paths.append(os.path.join(folder, os.path.basename(path)))
        shutil.copy(path, paths[-1])
    return paths


def main():
    folder = os.path.join(where.output_folder(), "faces")
    shutil.rmtree(folder, ignore_errors=True)
    database = os.path.join(folder, "db")
    os.makedirs(database)
    photos = jpeg_copies(folder)

    agent = PyOrlin.OrlinAgent()
    try:
        if not agent.Init(database):
            raise SystemExit("no face database in %s" % database)
        agent.SetEmbedDataAccessMode(True, True)       # read and write the photos' face tags
        # The analysis runs on the engine's thread; the callable is called
        # from it when the work is done.
        done = threading.Event()
        agent.SetCompleteCallback(lambda kind, state: done.set())
        for path in photos:
            agent.AddToAnalyze(path, "2D")
        agent.StartAnalyze()
        if not done.wait(WAIT_SECONDS):
            raise SystemExit("no end of the analysis")
        while agent.IsRunning():
            threading.Event().wait(0.01)

        for path in photos:
            # Boxes are (left, top, right, bottom) in the photo as stored.
            boxes = [tuple(face["org_rect"]) for face in agent.QueryFaces(path)]
            print("faces: %s %s" % (os.path.basename(path), boxes))
        groups = agent.QueryGroups(PyOrlin.FR_GroupAll)
        members = {g["id"]: agent.QueryGroupFaceIDs(PyOrlin.FR_GroupAll, g["id"]) for g in groups}
        largest = max(members.values(), key=len)
        print("groups: %d, the largest of %d faces" % (len(groups), len(largest)))
        person = agent.AddFacesToNewPerson(largest, "Eileen")
        named = [os.path.basename(path) for path in photos
                 if set(agent.QueryFaceIDs(path)) & set(agent.QueryPersonFaceIDs(person))]
        print("named: Eileen in %s" % named)
        while agent.QuerySyncQueueSize() > 0:           # the names written into the photos
            agent.PopUpSyncQueue()
    finally:
        agent.AbortAnalyze()
        del agent


if __name__ == "__main__":
    main()
