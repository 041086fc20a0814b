"""The shell module's panels on a display: the desktop's file chooser
dialogs, shown as windows and answered by the test GTK module; what each
dialog showed and what the script got back."""

import locale
import os

import pytest


@pytest.fixture(scope="module")
def sa(app_dir, desktop):
    import PyShellAction  # noqa: F401  (registers the proxy class)
    import _PyShellAction
    return _PyShellAction


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("pictures")
    for name in ("a.png", "b.PNG", "c.jpg", "notes.txt", "README"):
        (folder / name).write_bytes(b"x")
    (folder / "sub").mkdir()
    return folder


def test_open_save_and_folder_panels(sa, desktop, files, monkeypatch):
    # GTK, set up by the first panel, leaves the process's locale alone
    # (it would take it from the environment).
    monkeypatch.setenv("LC_ALL", "C.UTF-8")
    numbers = locale.setlocale(locale.LC_NUMERIC)
    f = str(files)
    cases = [
        # call, answer, result, what the dialog showed
        (lambda: sa.OpenFileDialog(None, ["PNG", "*.png", "JPEG", "*.jpg;*.jpeg"], "Pick pictures", 0x200),
         "accept %s/a.png %s/b.PNG" % (f, f), ["%s/a.png" % f, "%s/b.PNG" % f],
         dict(action="open", title="Pick pictures", multiple=True, filters=["*.png, *.jpg, *.jpeg"])),
        (lambda: sa.OpenFileDialog(None, ["JPEG", "*.jpg"], "One"), "accept %s/c.jpg" % f, "%s/c.jpg" % f,
         dict(action="open", title="One", multiple=False, filters=["*.jpg"])),
        (lambda: sa.OpenFileDialog(None, None, ""), "accept %s/README" % f, "%s/README" % f,
         dict(action="open", title="Open", multiple=False, filters=[])),
        # The save panel takes the first allowed type when the name has none
        # of them; it starts in the given folder with the default name.
        (lambda: sa.OpenSaveAsSingleFileDialog(None, ["PNG", "*.png"], "Save as", f, "x.png"),
         "accept %s/out" % f, "%s/out.png" % f,
         dict(action="save", title="Save as", folder=f, name="x.png", create_folders=True, filters=["*.png"])),
        (lambda: sa.BrowseForFile(None, "Keep", 0, f, ["PNG", "*.png"], None, 1, "k.png"),
         "accept %s/kept.PNG" % f, "%s/kept.PNG" % f, dict(action="save", name="k.png")),
        (lambda: sa.OpenFileDialog(None, ["JPEG", "*.jpg", "folder", "x"], "Either", 0, f, 0, "n.jpg"),
         # A name no file of the folder begins with: the chooser completes a
         # typed name to such a file once the folder has loaded.
         "accept %s/j" % f, "%s/j" % f, dict(action="save", folder=f, name="n.jpg", filters=[])),
        (lambda: sa.BrowseForFolder(None, "Pick a folder"), "accept %s/sub" % f, "%s/sub" % f,
         dict(action="folder", title="Pick a folder", multiple=False, create_folders=True)),
        (lambda: sa.OpenFileDialog(None, ["PNG", "*.png"], "No"), "cancel", None, dict(action="open")),
        (lambda: sa.BrowseForFolder(None, "Closed"), "close", None, dict(action="folder")),
    ]
    for call, answer, result, shown in cases:
        desktop.answer(answer)
        assert call() == result, answer
        [dialog] = desktop.shown()
        assert {k: dialog[k] for k in shown} == shown, answer
        assert dialog["modal"] is True
    assert locale.setlocale(locale.LC_NUMERIC) == numbers


def test_allowed_types_ignore_case_and_an_empty_list_allows_none(sa, desktop, files):
    f = str(files)
    picks = "%s/a.png %s/b.PNG %s/c.jpg %s/README" % (f, f, f, f)
    for types, passes in [(["PNG", "*.png"], [True, True, False, False]),
                          (["Any", "*.*"], [False, False, False, True]),
                          (["Bad", 5], [False] * 4)]:
        desktop.answer("cancel " + picks)
        assert sa.OpenFileDialog(None, types, "Filter") is None
        [dialog] = desktop.shown()
        assert dialog["passes"] == passes, types


def test_folder_panel_starts_in_a_folder_and_answers_the_keyboard(sa, desktop, files, tmp_path, monkeypatch):
    # Given no folder it shows the working folder, else the home folder;
    # a folder typed there is answered by Return or by the Select button.
    sub = str(files / "sub")
    gone = tmp_path / "gone"
    gone.mkdir()
    for answer, working, folder in [("type %s; key Return" % sub, str(files), str(files)),
                                    ("type %s; press Select" % sub, str(gone), os.path.expanduser("~"))]:
        monkeypatch.chdir(working)
        if working == str(gone):
            gone.rmdir()
        desktop.answer(answer)
        assert sa.BrowseForFolder(None, "Where") == sub, answer
        [dialog] = desktop.shown()
        assert dialog["action"] == "folder"
        if os.path.isdir(folder):  # a home that is not there is not shown
            assert dialog["folder"] == folder, answer
