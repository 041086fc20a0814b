"""Printing through a private CUPS scheduler (scheduler.py): its printer in
the catalogue with the papers under the scheduler's names, in two
languages, and a picture page printed through it, read back from the
printer's file. The scheduler runs as the tests' user and, when the tests
run as root, as an unprivileged user too."""

import os
import pathlib
import subprocess

import pytest

from scheduler import PRINTER, UNPRIVILEGED, Scheduler
from test_catalogue import run  # noqa: F401  (the fixture)
from test_document import BLUE, RED, WHITE, Page, near, pdf_pages, picture


@pytest.fixture(params=["own user", "unprivileged user"])
def scheduler(request):
    user = None
    if request.param == "unprivileged user":
        if os.geteuid() != 0:
            pytest.skip("a scheduler of another user is started only when the tests run as root")
        user = UNPRIVILEGED
    s = Scheduler(user)
    try:
        yield s.start()
    finally:
        s.stop()


PAPERS = """
    names = m.GetPrinterList()
    lst = m.PaperInfoList()
    m.PyPrinter_sfn_GenPaperList(m.PyPrinter_sfn_GetPrinterByName(%r), lst)
    papers = {}
    for i in range(len(lst)):
        p = lst[i]
        papers[p.paperId] = [p.name, p.width, p.height, p.top, p.left, p.bottom, p.right]
    q = m.new_PyPrinter()
    m.PyPrinter_Init(q, {"printer name": %r})
    result = [names, m.GetDefaultPrinterName(), papers, m.PyPrinter_GetPaperNameList(q)]
""" % (PRINTER, PRINTER)


def test_catalogue_has_the_scheduler_s_paper_names(run, scheduler):  # noqa: F811
    english = run(PAPERS, spool=None, env=scheduler.client("C"), prefix=scheduler.prefix)[0]
    german = run(PAPERS, spool=None, env=scheduler.client("de_DE.UTF-8"), prefix=scheduler.prefix)[0]
    names, default, papers, paper_names = english
    assert (names, default) == ([PRINTER], PRINTER)
    # A4 as the driver gives it, in points.
    name, *size = papers["iso_a4_210x297mm"]
    assert name == "210 x 297 mm" and size == pytest.approx([595.0, 842.0, 36.0, 18.0, 36.0, 18.0], abs=0.01)
    name, *size = papers["na_letter_8.5x11in"]
    assert name == '8.5 x 11 "' and size == pytest.approx([612.0, 792.0, 36.0, 18.0, 36.0, 18.0], abs=0.01)
    assert paper_names == ["210 x 297 mm", '8.5 x 11 "'] and len(papers) == 2
    assert german[2:] == [{"iso_a4_210x297mm": ["A4", *papers["iso_a4_210x297mm"][1:]],
                           "na_letter_8.5x11in": ["US Letter", *papers["na_letter_8.5x11in"][1:]]},
                          ["A4", "US Letter"]]


def test_picture_page_comes_out_of_the_printer_s_file(run, scheduler, tmp_path):  # noqa: F811
    # The picture (400 x 200, left half red, right half blue) turned a
    # quarter clockwise into the top right quarter of the page and moved
    # down by a quarter of that quarter's height.
    place = {"clip L": 0.5, "clip T": 0.0, "clip W": 0.5, "clip H": 0.5, "draw W": 0.5, "draw H": 0.25,
             "rotate": 90, "offset x": 0.0, "offset y": 0.25}
    path = picture(pathlib.Path(scheduler.folder) / "pic.png")  # where the scheduler's user reads it
    result, out = run("""
        m.GetPrinterList()
        p = m.new_PyPrinter()
        m.PyPrinter_Init(p, {"printer name": %r})
        m.PyPrinter_SetPaperSizeByName(p, "210 x 297 mm")
        m.PyPrinter_StartDoc(p, 1, "picture")
        m.PyPrinter_StartPage(p)
        result = m.PyPrinter_printImage(p, dict(%r, filepath=%r))
        m.PyPrinter_EndPage(p)
        m.PyPrinter_EndDoc(p)
        m.delete_PyPrinter(p)
    """ % (PRINTER, place, path), spool=None, env=scheduler.client("C"), prefix=scheduler.prefix)
    assert result == 1 and "PMASSERT" not in out, out
    jobs = scheduler.wait_for_completed_jobs(1)
    assert len(jobs) == 1 and jobs[0].startswith(PRINTER + "-"), (jobs, scheduler.log())
    # One A4 page (its size in points, rounded).
    assert pdf_pages(pathlib.Path(scheduler.output)) == (1, [(595, 842)])
    subprocess.run(["pdftoppm", "-r", "72", "-png", scheduler.output, str(tmp_path / "page")], check=True,
                   env=scheduler.env(), timeout=60)
    rendered = sorted(tmp_path.glob("page*.png"))
    assert len(rendered) == 1
    page = Page(rendered[0])
    w, h = page.size
    # From the top left: the clip is x 0.5 w to w, y 0 to 0.5 h; its centre,
    # moved down by 0.25 x 0.5 h, is the picture's; turned, the picture is
    # 0.25 w wide and 0.5 h high, red above blue, cut at the clip's foot.
    cx, cy, pw, ph, foot = 0.75 * w, 0.25 * h + 0.125 * h, 0.25 * w, 0.5 * h, 0.5 * h
    for x, y, colour in [(cx, cy - ph / 4, RED), (cx - pw / 2 + 4, cy - ph / 2 + 4, RED), (cx, foot - 4, BLUE),
                         (cx + pw / 2 - 4, foot - 4, BLUE), (cx, foot + 4, WHITE), (cx, cy - ph / 2 - 4, WHITE),
                         (cx - pw / 2 - 4, cy, WHITE), (cx + pw / 2 + 4, cy, WHITE), (0.25 * w, 0.25 * h, WHITE)]:
        assert near(page.getpixel((int(x), int(y))), colour), (x, y, page.getpixel((int(x), int(y))))
