"""Printing through a private CUPS scheduler (scheduler.py): its printer in
the catalogue with the papers under the scheduler's names, in two
languages, and a picture page printed through it, read back from the
printer's file. The scheduler runs as the tests' user and, when the tests
run as root, as an unprivileged user too."""

import os
import pathlib
import random
import struct
import subprocess
import time
import zlib

import pytest

from scheduler import PRINTER, UNPRIVILEGED, Scheduler
from test_catalogue import run  # noqa: F401  (the fixture)
from test_document import BLUE, RED, WHITE, Page, chunk, near, pdf_pages, picture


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


def noise(path, width=800, height=600):
    """A PNG of random pixels: its page does not compress."""
    rows = random.Random(7).randbytes(width * 3 * height)
    raw = b"".join(b"\0" + rows[y * width * 3:(y + 1) * width * 3] for y in range(height))
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                     chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
    return str(path)


NOISE_PAGE = """
    m.GetPrinterList()
    p = m.new_PyPrinter()
    m.PyPrinter_Init(p, {"printer name": %r})
    m.PyPrinter_StartDoc(p, 1, %r)
    m.PyPrinter_StartPage(p)
    m.PyPrinter_printImage(p, {"filepath": %r, "clip L": 0.0, "clip T": 0.0, "clip W": 1.0, "clip H": 1.0,
                               "draw W": 1.0, "draw H": 1.0, "rotate": 0, "offset x": 0.0, "offset y": 0.0})
    m.PyPrinter_EndPage(p)
    print("ending")
    m.PyPrinter_EndDoc(p)
    m.delete_PyPrinter(p)
"""


def settled_jobs(scheduler, count, seconds=30):
    """The printer's jobs once `count` of them have left the queue."""
    deadline = time.monotonic() + seconds
    while True:
        jobs = scheduler.jobs()
        done = [job for job in jobs if job[1] in ("canceled", "aborted", "completed")]
        if len(done) >= count or time.monotonic() > deadline:
            return jobs
        time.sleep(0.1)


@pytest.mark.parametrize("failure", ["refused send", "failed spool read", None])
def test_a_job_not_sent_whole_is_cancelled_and_reported(run, tmp_path, failure):  # noqa: F811
    # A scheduler that takes requests of up to 256 KB at most, and a page
    # of noise whose document is larger; the whole job on one that takes it.
    settings = "MaxRequestSize 256k\n" if failure == "refused send" else ""
    scheduler = Scheduler(None, settings)
    try:
        scheduler.start()
        path = noise(pathlib.Path(scheduler.folder) / "noise.png")
        env = scheduler.client("C")
        module = "_PyPrintJob"
        if failure == "failed spool read":
            env["VX_PRINT_FAIL_CALL"] = "SpoolRead 1"
            module = "_PyPrintJobSeam"
        _, out = run(NOISE_PAGE % (PRINTER, "noise", path), spool=None, env=env, module=module)
        ending = out.split("ending", 1)[1]
        jobs = settled_jobs(scheduler, 1)
        if failure:
            assert "[PMASSERT]" in ending, out
            assert jobs == [("noise", "canceled")], (jobs, scheduler.log())
            assert not os.path.exists(scheduler.output) or os.path.getsize(scheduler.output) == 0
        else:
            assert "PMASSERT" not in out, out
            assert jobs == [("noise", "completed")], (jobs, scheduler.log())
            # The whole document, larger than the refusing scheduler takes.
            assert os.path.getsize(scheduler.output) > 256 * 1024
            assert pdf_pages(pathlib.Path(scheduler.output))[0] == 1
    finally:
        scheduler.stop()
