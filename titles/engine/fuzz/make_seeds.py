#!/usr/bin/env python3
"""Seeds of the saved-title reader: archives of the shapes the engine writes
(an empty string, 'Hello' with two runs and two keyframes, a shadowed string
with a stroke), made with plistlib as an independent writer.
   make_seeds.py DIR"""
import os
import plistlib
import struct
import sys

SIZES = [("scaleFactor", 4), ("fontStyle", 288), ("faceAttr", 64), ("borderAttr", 64), ("shadowAttr", 56),
         ("charAttr", 12), ("stringAttr", 2116), ("paragraphAttr", 24)]
STORAGE = ["JexTextStorage", "NSTextStorage", "NSMutableAttributedString", "NSAttributedString", "NSObject"]


class Archive:
    def __init__(self):
        self.objects = ["$null"]
        self.classes = {}

    def add(self, value):
        self.objects.append(value)
        return plistlib.UID(len(self.objects) - 1)

    def cls(self, chain):
        if chain[0] not in self.classes:
            self.classes[chain[0]] = self.add({"$classes": chain, "$classname": chain[0]})
        return self.classes[chain[0]]

    def obj(self, chain, members):
        members["$class"] = self.cls(chain)
        return self.add(members)

    def array(self, uids):
        return self.obj(["NSArray", "NSObject"], {"NS.objects": list(uids)})

    def attributes(self, entries):
        keys = [self.add(k) for k, _ in entries]
        return self.obj(["NSDictionary", "NSObject"], {"NS.keys": keys, "NS.objects": [v for _, v in entries]})

    def colour(self, r, g, b, a):
        return self.obj(["NSColor", "NSObject"], {"NSRGBA": struct.pack("<4f", r, g, b, a)})

    def font(self, name, size):
        return self.obj(["NSFont", "NSObject"], {"NSName": self.add(name), "NSSize": float(size)})

    def text(self, string, runs):
        return {"NSString": self.add(string), "NSAttributeRuns": b"".join(struct.pack("<I", n) for n, _ in runs),
                "NSAttributes": self.array(self.attributes(a) for _, a in runs)}

    def bytes(self, root):
        return plistlib.dumps({"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": root},
                               "$objects": self.objects}, fmt=plistlib.FMT_BINARY, sort_keys=False)


def storage(string, runs, keyframes=(), typing=()):
    a = Archive()
    resolved = [(n, [(k, v(a)) for k, v in attrs]) for n, attrs in runs]
    members = a.text(string, resolved)
    for key, size in SIZES:
        members[key] = (struct.pack("<f", 1.0) if key == "scaleFactor" else b"") .ljust(size, b"\0")
    members["_keyFrames"] = a.array(a.add(struct.pack("<f", t) + b"\0" * 1024 + struct.pack("<f", p))
                                    for t, p in keyframes)
    members["_attributes"] = a.attributes([(k, v(a)) for k, v in typing])
    members["_attrString"] = a.obj(["NSAttributedString", "NSObject"], a.text(string, resolved))
    return a.bytes(a.obj(STORAGE, members))


def main(out):
    os.makedirs(out, exist_ok=True)
    white = lambda a: a.colour(1, 1, 1, 1)
    helv = lambda a: a.font("LiberationSans", 24)
    seeds = {
        "empty.title": storage("", []),
        "hello.title": storage("Hello", [(2, [("NSFont", helv), ("NSColor", white)]), (3, [("NSFont", helv)])],
                               keyframes=[(0.0, 0.25), (1.0, 1.0)], typing=[("NSFont", helv)]),
        "shadow.title": storage("A\nB", [(3, [("NSColor", white), ("NSStrokeWidth", lambda a: a.add(-3.0)),
                                                ("NSStrokeColor", white),
                                                ("NSShadow", lambda a: a.obj(["NSShadow", "NSObject"], {
                                                    "NSShadowBlurRadius": 3.0, "NSShadowColor": a.colour(0, 0, 0, 0.5),
                                                    "NSShadowOffsetX": 3.0, "NSShadowOffsetY": -3.0}))])]),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
