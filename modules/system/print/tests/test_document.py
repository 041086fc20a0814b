"""Print documents through the module into the spool folder: the job
files, the page range and resolution chosen, the job lines, the page sizes
and the placement of image files on the pages (read back from the page
bitmaps the spool folder keeps at one pixel per point)."""

import re
import struct
import zlib

from test_catalogue import TWO_PRINTERS, run  # noqa: F401  (the fixture)

SPOOL = TWO_PRINTERS.replace("mime image/jpeg\n", "mime image/jpeg\npages 1 9999\n")
RED, BLUE, WHITE = (255, 0, 0), (0, 0, 255), (255, 255, 255)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def picture(path):
    """A 400 × 200 PNG, left half red, right half blue."""
    row = b"\0" + bytes(RED) * 200 + bytes(BLUE) * 200
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 400, 200, 8, 2, 0, 0, 0)) +
                     chunk(b"IDAT", zlib.compress(row * 200)) + chunk(b"IEND", b""))
    return str(path)


class Page:
    """An 8-bit RGB or RGBA PNG read back: size and pixels."""

    def __init__(self, path):
        data = path.read_bytes()
        at, idat = 8, b""
        while at < len(data):
            (length,), kind = struct.unpack(">I", data[at:at + 4]), data[at + 4:at + 8]
            body = data[at + 8:at + 8 + length]
            if kind == b"IHDR":
                self.size = struct.unpack(">II", body[:8])
                depth, colour = body[8], body[9]
                assert depth == 8 and colour in (2, 6)
                self.bpp = 3 if colour == 2 else 4
            elif kind == b"IDAT":
                idat += body
            at += 12 + length
        w, h = self.size
        raw, stride, rows, prev = zlib.decompress(idat), w * self.bpp, [], bytearray(w * self.bpp)
        for y in range(h):
            kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
            for i in range(stride):
                a = line[i - self.bpp] if i >= self.bpp else 0
                b, c = prev[i], prev[i - self.bpp] if i >= self.bpp else 0
                if kind == 1:
                    line[i] = (line[i] + a) & 255
                elif kind == 2:
                    line[i] = (line[i] + b) & 255
                elif kind == 3:
                    line[i] = (line[i] + (a + b) // 2) & 255
                elif kind == 4:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            rows.append(bytes(line))
            prev = line
        self.rows = rows

    def getpixel(self, xy):
        x, y = xy
        return tuple(self.rows[y][x * self.bpp:x * self.bpp + 3])


def job_text(folder, n=1):
    return dict(line.split(" ", 1) for line in (folder / ("job-%d.txt" % n)).read_text().splitlines())


def pdf_pages(path):
    data = path.read_bytes()
    boxes = re.findall(rb"/MediaBox \[\s*([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+)\s*\]", data)
    count = len(re.findall(rb"/Type\s*/Page\b", data))
    return count, [tuple(round(float(v)) for v in box[2:]) for box in boxes]


def near(pixel, colour):
    return all(abs(a - b) <= 8 for a, b in zip(pixel[:3], colour))


def test_page_layout_panel_runs_and_its_choice_is_not_read(run, tmp_path):  # noqa: F811
    """The page-layout panel runs once a call (here the panels' scripted
    answers take it), and the answer is an empty dictionary whether it was
    confirmed or cancelled."""
    answers = tmp_path / "answers"
    answers.write_text("ok\ncancel\n")
    result, _ = run("""
        p = m.new_PyPrinter()
        result = [m.PyPrinter_popupPrintDlg(p, None), m.PyPrinter_popupPrintDlg(p, 5)]
        m.delete_PyPrinter(p)
    """, env={"VX_PANEL_SCRIPT": str(answers)})
    assert result == [{}, {}]
    assert (tmp_path / "answers.log").read_text() == '{"panel": "page layout"}\n' * 2


def test_document_sequence_resolution_and_job_lines(run, tmp_path):  # noqa: F811
    result, out = run("""
        m.GetPrinterList()
        p = m.new_PyPrinter()
        m.PyPrinter_Init(p, {"printer name": "Office"})
        m.PyPrinter_SetPaperSizeByName(p, "A4")
        m.PyPrinter_StartDoc(p, 0, "x")           # nothing at all
        def doc(name, pages, drawn, dpi=None):
            if dpi is not None:
                m.PyPrinter_SetResolution(p, dpi)
            m.PyPrinter_StartDoc(p, pages, name)
            for _ in range(drawn):
                m.PyPrinter_StartPage(p)
                m.PyPrinter_EndPage(p)
            m.PyPrinter_EndDoc(p)
        doc("doc", 3, 3, 600)
        doc("none", 1, 1)
        doc("big", 1, 1, 1200)
        doc("again", 1, 1)
        doc("low", 1, 1, 300)
        m.PyPrinter_StartDoc(p, 2, "dropped")
        m.PyPrinter_StartPage(p)
        m.PyPrinter_EndPage(p)
        m.PyPrinter_AbortDoc(p)
        m.PyPrinter_StartDoc(p, 1, "replaced")    # given up by the next StartDoc
        doc("second", 1, 1)
        result = m.PyPrinter_popupPrintDlg(p, None)
        m.delete_PyPrinter(p)
    """, spool=SPOOL)
    folder = tmp_path / "spool"
    assert result == {}
    green = lambda text: "\x1b[1;32m\t " + text + "\x1b[0m\n"  # noqa: E731
    assert out.startswith(green("ptrname=Office ") + green("docname=doc ") + green("orientation=1 ") +
                          green("fstPage=1, lstPage=3, npage=3"))
    assert "PMASSERT" not in out and "dropped" in out
    jobs = [job_text(folder, n) for n in range(1, 6)]
    assert [j["name"] for j in jobs] == ["doc", "none", "big", "again", "low"]
    assert [j["resolution"] for j in jobs] == ["600 600", "600 600", "1200 1200", "600 600", "300 300"]
    assert jobs[0]["pages"] == "1 3" and jobs[0]["printer"] == "Office"
    assert jobs[0]["paper"] == "iso_a4_210x297mm" and jobs[0]["orientation"] == "1"
    assert pdf_pages(folder / "job-1.pdf") == (3, [(595, 842)] * 3)
    assert sorted(f.name for f in folder.glob("job-1-page-*.png")) == ["job-1-page-%d.png" % k for k in (1, 2, 3)]
    # The abandoned and the replaced documents left nothing behind.
    assert job_text(folder, 6)["name"] == "second"
    assert sorted(f.name for f in folder.glob("job-*.txt")) == ["job-%d.txt" % n for n in range(1, 7)]


PLACE = """
    m.GetPrinterList()
    p = m.new_PyPrinter()
    m.PyPrinter_Init(p, {"printer name": "Office"})
    m.PyPrinter_SetPaperSizeByName(p, "A4")
    m.PyPrinter_setOrientation(p, {"printer name": "Office", "portrait": PORTRAIT})
    before = m.PyPrinter_printImage(p, {"filepath": PATH, "draw W": 1.0, "draw H": 1.0, "clip W": 1.0, "clip H": 1.0})
    m.PyPrinter_StartDoc(p, len(PLACES), "placed")
    answers = [before]
    for place in PLACES:
        m.PyPrinter_StartPage(p)
        answers.append(m.PyPrinter_printImage(p, dict(place, filepath=PATH)))
        m.PyPrinter_EndPage(p)
    answers.append(m.PyPrinter_printImage(p, {"filepath": PATH}))  # no page open
    m.PyPrinter_EndDoc(p)
    result = answers
"""


def place(run, tmp_path, places, portrait=1):  # noqa: F811
    path = picture(tmp_path / "pic.png")
    code = PLACE.replace("PATH", repr(path)).replace("PLACES", repr(places)).replace("PORTRAIT", str(portrait))
    result, out = run(code, spool=SPOOL)
    assert result == [1] * (len(places) + 2) and "PMASSERT" not in out
    folder = tmp_path / "spool"
    return [Page(folder / ("job-1-page-%d.png" % k)) for k in range(1, len(places) + 1)]


def test_image_placement_and_rotation(run, tmp_path):  # noqa: F811
    full = {"clip L": 0.0, "clip T": 0.0, "clip W": 1.0, "clip H": 1.0, "draw W": 1.0, "draw H": 1.0}
    turned = dict(full, rotate=90, **{"draw W": 0.5, "draw H": 0.25})
    down = dict(turned, **{"offset y": 0.25})
    cut = dict(full, **{"clip L": 0.5, "clip W": 0.5, "missing": "filepath kept"})
    plain, rotated, moved, clipped = place(run, tmp_path, [full, turned, down, cut])
    w, h = plain.size
    assert (w, h) == (595, 842)
    # Whole page: red left half, blue right half.
    for x, y, colour in [(5, 5, RED), (290, 420, RED), (305, 420, BLUE), (590, 837, BLUE)]:
        assert near(plain.getpixel((x, y)), colour), (x, y)
    # Turned a quarter clockwise: 0.25·W wide, 0.5·H high about the centre, red on top.
    cx, cy, pw, ph = w / 2, h / 2, 0.25 * w, 0.5 * h
    for x, y, colour in [(cx, cy - ph / 4, RED), (cx, cy + ph / 4, BLUE), (cx - pw / 2 + 3, cy - ph / 2 + 3, RED),
                         (cx + pw / 2 + 4, cy, WHITE), (cx, cy - ph / 2 - 4, WHITE), (cx, cy + ph / 2 + 4, WHITE)]:
        assert near(rotated.getpixel((int(x), int(y))), colour), (x, y)
    # "offset y" 0.25 moves it down by a quarter of the clip height.
    dy = 0.25 * h
    for x, y, colour in [(cx, cy + dy - ph / 4, RED), (cx, cy + dy + ph / 4 - 4, BLUE), (cx, cy - ph / 2 + 4, WHITE)]:
        assert near(moved.getpixel((int(x), int(y))), colour), (x, y)
    # The clip keeps the drawing in the page's right half.
    assert near(clipped.getpixel((290, 420)), WHITE) and near(clipped.getpixel((305, 420)), RED)
    assert near(clipped.getpixel((580, 420)), BLUE)


def test_landscape_page_size(run, tmp_path):  # noqa: F811
    (page,) = place(run, tmp_path, [{"clip W": 1.0, "clip H": 1.0, "draw W": 1.0, "draw H": 1.0}], portrait=0)
    assert page.size == (842, 595)
    assert near(page.getpixel((10, 300)), RED) and near(page.getpixel((830, 300)), BLUE)
    assert pdf_pages(tmp_path / "spool" / "job-1.pdf") == (1, [(842, 595)])


def test_unknown_printer_and_calls_without_document(run, tmp_path):  # noqa: F811
    path = picture(tmp_path / "pic.png")
    result, out = run("""
        m.GetPrinterList()
        p = m.new_PyPrinter()
        answers = [m.PyPrinter_printImage(p, {"filepath": %r, "clip W": 1.0, "clip H": 1.0})]
        m.PyPrinter_StartPage(p)
        m.PyPrinter_EndPage(p)
        m.PyPrinter_EndDoc(p)
        m.PyPrinter_AbortDoc(p)
        print("=UNKNOWN=")
        m.PyPrinter_Init(p, {"printer name": "Nobody"})
        m.PyPrinter_StartDoc(p, 2, "lost")
        m.PyPrinter_StartPage(p)
        answers.append(m.PyPrinter_printImage(p, {"filepath": %r, "clip W": 1.0, "clip H": 1.0}))
        answers.append(m.PyPrinter_printImage(p, {}))
        m.PyPrinter_EndPage(p)
        m.PyPrinter_EndDoc(p)
        m.delete_PyPrinter(p)
        result = answers
    """ % (path, path), spool=SPOOL)
    assert result == [1, 1, 1]
    before, _, after = out.partition("=UNKNOWN=\n")
    assertion = "\x1b[1;35m[PMASSERT]:-50\x1b[0m\n"
    assert before and before == assertion * before.count(assertion)
    error = "\x1b[1;35m[ERROR]void PyPrinter::mfn_CreatePMResource():printer==NULL\x1b[0m\n"
    assert after.startswith(error)
    lines = [line for line in after[len(error):].splitlines(keepends=True) if "[1;32m" not in line]
    assert lines and all(re.fullmatch(r"\x1b\[1;35m\[PMASSERT\]:-\d+\x1b\[0m\n", line) for line in lines), lines
    assert list((tmp_path / "spool").glob("job-*")) == []


def test_argument_errors(run):  # noqa: F811
    result, _ = run("""
        p = m.new_PyPrinter()
        result = []
        for call in [lambda: m.PyPrinter_StartDoc(p, "3", "x"), lambda: m.PyPrinter_StartDoc(p, 3),
                     lambda: m.PyPrinter_StartDoc(p, 3, 4)]:
            try:
                call()
                result.append(None)
            except TypeError as e:
                result.append(str(e))
    """)
    assert result[0] == "in method 'PyPrinter_StartDoc', argument 2 of type 'int'"
    assert "PyPrinter_StartDoc" in result[1] and "3" in result[1]
    assert result[2] == "in method 'PyPrinter_StartDoc', argument 3 of type 'wchar_t *'"
