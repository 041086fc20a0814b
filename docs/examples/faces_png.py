"""Find the face in a PNG portrait, the engine given the picture through
the script's image callables.

    faces_png.py [OUTPUT_FOLDER]

The face engine decodes JPEG files itself; for any other picture it asks
the script, on its own thread:
  - the size callable, with the path: answers (width, height) as stored;
  - the buffer callable, with the path, width, height and stride (3 x
    width, the engine's B, G, R rows): it hands the pixels over with
    FillSelvanBuffer(buf, width, height, stride, orientation, path), buf a
    4-byte (B, G, R, A) or 8-byte buffer of that size and orientation 1 for
    the picture as it is, and answers True (anything else: no picture).
"""

import os
import shutil
import threading

import where
import PyCodecBridge
import PyOrlin

PORTRAIT = os.path.join(where.SKIMAGE, "astronaut.png")       # 512 x 512
WAIT_SECONDS = 120


def main():
    folder = os.path.join(where.output_folder(), "faces-png")
    shutil.rmtree(folder, ignore_errors=True)
    database = os.path.join(folder, "db")
    os.makedirs(database)
    photo = os.path.join(folder, "astronaut.png")
    shutil.copy(PORTRAIT, photo)
    codec = PyCodecBridge.PyCodecBridge()

    agent = PyOrlin.OrlinAgent()
    try:
        def size(path):
            return (512, 512)

        def pixels(path, width, height, stride):
            picture = where.load(codec, path)                 # B, G, R, A
            try:
                return agent.FillSelvanBuffer(picture, width, height, stride, 1, path)
            finally:
                picture.Release()

        if not agent.Init(database):
            raise SystemExit("no face database in %s" % database)
        agent.SetEmbedDataAccessMode(False, False)         # the PNG itself left as it is
        agent.SetGetImgSizeCallback(size)
        agent.SetGetImgBufCallback(pixels)
        done = threading.Event()
        agent.SetCompleteCallback(lambda kind, state: done.set())
        agent.AddToAnalyze(photo, "2D")
        agent.StartAnalyze()
        if not done.wait(WAIT_SECONDS):
            raise SystemExit("no end of the analysis")
        while agent.IsRunning():
            threading.Event().wait(0.01)
        boxes = [tuple(face["org_rect"]) for face in agent.QueryFaces(photo)]
        print("faces: astronaut.png %s" % boxes)
    finally:
        agent.AbortAnalyze()
        del agent
        codec.Uninitialize()


if __name__ == "__main__":
    main()
