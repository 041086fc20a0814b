"""Draw a styled title (yellow face, black border, a shadow) over a photo
and save it.

    title.py [OUTPUT_FOLDER]

The template object draws into a buffer of its own making (CreateBuffer),
given back with its ReleaseBuffer; its setters answer 1 for success, and
colours are 0x00BBGGRR.
"""

import ctypes
import os

import where
import PyCodecBridge
import PyJexTemplate

WIDTH = 480
TEXT = "Ladybird"


def main():
    folder = where.output_folder()
    codec = PyCodecBridge.PyCodecBridge()
    photo = where.load(codec, os.path.join(where.BACKGROUNDS, "LadyBird.jpg"), WIDTH)
    w, h = photo.GetWidth(), photo.GetHeight()
    before = ctypes.string_at(int(photo.GetData()), w * h * 4)
    photo.Release()
    template = PyJexTemplate.Qel_JexTemplate()
    canvas = None
    try:
        index = template.AddNewString(TEXT)              # the string's index, 0 for the first
        styled = (template.SetFontStyle(index, 1, 1, 1),  # face, border, shadow on
                  template.SetFontSize(index, 36.0),
                  template.SetFontColor(index, 0x00FFFF),     # yellow
                  template.SetBorderColor(index, 0x000000),   # black
                  template.SetShadowDistance(index, 3.0))
        print("style setters: %s" % (styled,))
        canvas = template.CreateBuffer(w, h)
        ctypes.memmove(int(canvas.GetData()), before, len(before))   # the photo under the title
        answer = template.OutputBuffer(canvas, 1.0)      # 1.0: the title's animation at its end
        after = ctypes.string_at(int(canvas.GetData()), w * h * 4)
        changed = sum(1 for i in range(0, len(after), 4) if after[i:i + 3] != before[i:i + 3])
        print("title: answer %r, output %s, %d pixels changed" % (answer, template.GetOutputSize(), changed))
        where.save_png(codec, canvas, os.path.join(folder, "title.png"))
        print("saved: %s %dx%d" % (os.path.join(folder, "title.png"), w, h))
    finally:
        if canvas is not None:
            template.ReleaseBuffer(canvas)
        del template
        codec.Uninitialize()


if __name__ == "__main__":
    main()
