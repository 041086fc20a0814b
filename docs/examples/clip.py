"""Write a short clip, then read its length, its frame size and a frame.

    clip.py [OUTPUT_FOLDER]

The media bridge writes the clip (`CSinkWriter`: it asks for pictures on a
thread of its own, through the object given to `setCore`); the clip maker
opens it as the editor's player does: its length and the video's size come
from `GetDuration` and `GetVideoInfo` once the player has said
"WM_CMK_STATUS_READYTOPLAY", and `Snapshot` writes the frame at the player's
position as PNG.
"""

import os
import threading

import where
import PyClipMaker
import PyMediaBridge

W, H, FPS, FRAMES = 160, 120, 25, 50


def write_clip(path):
    """Two seconds of pictures: frame k a flat grey of 5 k."""
    writer = PyMediaBridge.CSinkWriter()
    done = threading.Event()

    class Core:
        def onRequestMediaDataWhenReadyOnQueue(self, index):
            for k in range(FRAMES):
                pixels = bytes([5 * k % 256] * 3 + [255]) * (W * H)       # B, G, R, A
                writer.appendVideoSample(index, W, H, 8, 32, W * 4, pixels, len(pixels), k / FPS)
            writer.markAsFinished(index)
            done.set()

    core = Core()
    writer.setCore(core)
    assert writer.initWithURL(path, PyMediaBridge.VxAVFileTypeQuickTimeMovie)
    # "aspectX" and "aspectY" are the picture's shape on screen (1 and 1 when
    # not given, a square): 4 and 3 keep 160 x 120 pixels square.
    settings = {"width": W, "height": H, "aspectX": 4, "aspectY": 3, "codec": PyMediaBridge.VxAVVideoCodecJPEG}
    assert writer.addVideoInput(settings) == 0
    assert writer.startWriting(0.0)
    assert done.wait(60)
    assert writer.finishWriting()
    del writer


class Events:
    """The player's events, by name, as they arrive on its thread."""

    def __init__(self):
        self.seen = []
        self.cond = threading.Condition()

    def __call__(self, name, *rest):
        with self.cond:
            self.seen.append(name)
            self.cond.notify_all()

    def wait_for(self, name):
        with self.cond:
            assert self.cond.wait_for(lambda: name in self.seen, 30), self.seen


def main():
    folder = where.output_folder()
    path = os.path.join(folder, "grey.mov")
    write_clip(path)

    player = PyClipMaker.PyClipMaker()
    events = Events()
    player.SetCallback(events)
    assert player.OpenFile(path, False, False, 0)
    events.wait_for("WM_CMK_STATUS_READYTOPLAY")
    # Times are in units of 100 ns: 10,000,000 a second.
    print("length: %.2f s" % (player.GetDuration() / 1e7))
    # GetVideoInfo describes the open clip (its text argument is not read):
    # width and height at 0 and 1, the length at 4, the frame rate at 7.
    info = player.GetVideoInfo("")
    print("video: %dx%d at %.0f frames a second" % (info[0], info[1], info[7]))
    events.seen.clear()
    assert player.Seek(1.0 * 1e7)
    events.wait_for("WM_CMK_SEEK_COMPLETED")
    shot = os.path.join(folder, "frame_at_1s.png")
    assert player.Snapshot(shot)
    player.Uninitialize()
    print("frame at 1 s: %s" % shot)


if __name__ == "__main__":
    main()
