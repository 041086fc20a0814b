"""The shell module's panels through the scripted panel provider: each
call's result and the configuration the panel recorded; the headless
answers; the stubs and the argument errors."""

import json
import os

import pytest


@pytest.fixture(scope="session")
def sa(app_dir):
    import PyShellAction  # noqa: F401  (registers the proxy class)
    import _PyShellAction
    return _PyShellAction


@pytest.fixture
def panels(tmp_path, monkeypatch):
    """Writes the answer lines; gives the recorded panels."""
    script = tmp_path / "answers"
    monkeypatch.setenv("VX_PANEL_SCRIPT", str(script))

    class Panels:
        def answer(self, *lines):
            script.write_text("".join(line + "\n" for line in lines))

        def recorded(self):
            log = tmp_path / "answers.log"
            return [json.loads(line) for line in log.read_text().splitlines()] if log.exists() else []

    return Panels()


OPEN = dict(panel="open", directory=None, name=None, extension_hidden=False, new_folder_button=False)


@pytest.mark.parametrize("call, answer, result, panel", [
    (lambda m: m.OpenFileDialog(None, ["JPEG", "*.jpg;*.jpeg", "PNG", "*.png"], "t"), "ok /a/b.jpg", "/a/b.jpg",
     dict(OPEN, message="t", types=["jpg", "jpeg", "png"], multiple=False, files=True, dirs=False)),
    (lambda m: m.OpenFileDialog(None, ["JPEG", "*.jpg;*.jpeg", "PNG", "*.png"], "t", 0x200), "ok /a/b.jpg",
     ["/a/b.jpg"], dict(OPEN, message="t", types=["jpg", "jpeg", "png"], multiple=True, files=True, dirs=False)),
    (lambda m: m.OpenFileDialog(None, ["JPEG", "*.jpg", "PNG", "*.png"], "t", 0x200), "ok /a.jpg /b.png",
     ["/a.jpg", "/b.png"], None),
    (lambda m: m.OpenFileDialog(None, ["JPEG", "*.jpg", "folder", "x"], "t", 0, "/tmp", 0, "n.jpg"), "ok /tmp/n.jpg",
     "/tmp/n.jpg", dict(panel="save", message="t", types=None, multiple=False, files=True, dirs=False,
                         directory="/tmp", name="n.jpg", extension_hidden=False, new_folder_button=False)),
    (lambda m: m.OpenFileDialog(None, [b"JPEG", b"*.jpg"]), "ok /x", "/x",
     dict(OPEN, message="", types=[], multiple=False, files=True, dirs=False)),
    (lambda m: m.OpenFileDialog(None, ["All", "*.*"]), "cancel", None,
     dict(OPEN, message="", types=[""], multiple=False, files=True, dirs=False)),
    (lambda m: m.OpenFileDialog(None, None, "t"), "ok /y", "/y",
     dict(OPEN, message="t", types=None, multiple=False, files=True, dirs=False)),
    (lambda m: m.BrowseForFile(None, "t", 0, None, ["P", "*.png"], None, 1, "a.png"), "ok /p.png", "/p.png",
     dict(panel="save", message="t", types=["png"], multiple=False, files=True, dirs=False, directory=None,
          name="a.png", extension_hidden=False, new_folder_button=False)),
    (lambda m: m.BrowseForFile(None, "t", 0, None, ["P", "*.png"], None, 0, "a.png"), "ok /p.png", "/p.png",
     dict(OPEN, message="t", types=["png"], multiple=False, files=True, dirs=False)),
    (lambda m: m.BrowseForFile(None, "t"), "ok /q", "/q",
     dict(OPEN, message="t", types=None, multiple=False, files=True, dirs=False)),
    (lambda m: m.BrowseForFolder(None, "pick"), "ok /d", "/d",
     dict(OPEN, message="pick", types=None, multiple=False, files=False, dirs=True, new_folder_button=True)),
    (lambda m: m.OpenSaveAsSingleFileDialog(None, [], "t", 5, None), "ok /s", "/s",
     dict(panel="save", message="t", types=[], multiple=False, files=True, dirs=False, directory=None, name="",
          extension_hidden=False, new_folder_button=False)),
    (lambda m: m.OpenSaveAsSingleFileDialog(None, ["P", "*.png"], b"t\xc3\xa9", "/start", "x.png"), "cancel", None,
     dict(panel="save", message="té", types=["png"], multiple=False, files=True, dirs=False, directory="/start",
          name="x.png", extension_hidden=False, new_folder_button=False)),
    (lambda m: m.OpenFileDialog(None, ["P", "*.png"]), "ok /tmp/\U0001F600.png", "/tmp/\U0001F600.png", None),
])
def test_panels(sa, panels, call, answer, result, panel):
    panels.answer(answer)
    assert call(sa) == result
    recorded = panels.recorded()
    assert len(recorded) == 1
    if panel is not None:
        assert recorded[0] == panel


@pytest.mark.parametrize("call", [
    lambda m: m.OpenFileDialog(None, ["a", "b", "c"]),
    lambda m: m.OpenSaveAsSingleFileDialog(None, ["a"], "t", None, None),
    lambda m: m.BrowseForFile(None, "t", 0, None, ["a", "b", "c"], None, 1),
])
def test_unpaired_filter_list(sa, panels, call):
    panels.answer("ok /never")
    assert call(sa) == "filter list must be paired!"
    assert panels.recorded() == []


def test_answers_consumed_in_order(sa, panels):
    panels.answer("ok /one", "cancel", "ok /three")
    assert [sa.BrowseForFolder(None, "x") for _ in range(4)] == ["/one", None, "/three", None]


def test_headless(sa, monkeypatch, capfd):
    monkeypatch.delenv("VX_PANEL_SCRIPT", raising=False)
    assert sa.BrowseForFolder(None, "t") is None
    assert sa.BrowseForFile(None, "t", 0, None, ["P", "*.png"], None, 1, "a.png") is None
    assert sa.OpenFileDialog(None, ["P", "*.png"]) is None
    assert sa.OpenSaveAsSingleFileDialog(None, [], "t", None, None) is None
    assert capfd.readouterr().err.count("no panel provider") == 4


def test_stubs(sa, panels, tmp_path):
    panels.answer("ok /never")
    copier = sa.new_Copier()
    target = tmp_path / "x"
    assert sa.Copier_Copy(copier, "/etc/hosts", str(target)) == b"Copy Fail"
    assert not target.exists()
    assert sa.Copier_SetCallback(copier, lambda *a: None) is None
    sa.delete_Copier(copier)
    assert sa.GetFileNameList("/") == [] and sa.GetFolderNameList("/") == []
    assert sa.HTMLHelp("topic") is None
    assert sa.BrowseForFolderSDK(None, "t") is None
    assert panels.recorded() == []


def test_argument_errors(sa):
    with pytest.raises(NotImplementedError) as err:
        sa.BrowseForFolder(None, "t", 0, None, None, None, None)
    assert str(err.value).startswith("Wrong number of arguments for overloaded function 'BrowseForFolder'.\n")
    assert "    BrowseForFolder(HWND,WCHAR const *)\n" in str(err.value)
    with pytest.raises(NotImplementedError, match="^Wrong number of arguments for overloaded function 'OpenFileDialog'"):
        sa.OpenFileDialog(None)
    with pytest.raises(TypeError, match=r"^OpenSaveAsSingleFileDialog expected 5 arguments, got 4$"):
        sa.OpenSaveAsSingleFileDialog(None, [], "t", None)
    with pytest.raises(TypeError, match=r"^in method 'OpenFileDialog', argument 4 of type 'DWORD'$"):
        sa.OpenFileDialog(None, [], "t", "x")
    with pytest.raises(TypeError, match=r"^in method 'BrowseForFolder', argument 2 of type 'WCHAR const \*'$"):
        sa.BrowseForFolder(None, 5)
