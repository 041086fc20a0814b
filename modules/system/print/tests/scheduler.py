"""A private CUPS scheduler for the tests: its own configuration, socket,
spool and logs in a temporary folder, one printer ("Pdf") whose device is a
file, set as the default. The printer's driver is a PPD file of the tests'
own, with two papers and two resolutions, that takes PDF as it comes
through a copying filter (cups-filters' drivers would bring Ghostscript and
its fonts, which change other tests' font look-ups). The scheduler runs as the tests' user
or as another (unprivileged) one; the tools run without the sanitizer
runtime."""

import ctypes
import ctypes.util
import os
import pwd
import shutil
import subprocess
import tempfile
import time

import pytest

PRINTER = "Pdf"
UNPRIVILEGED = "nobody"
START_SECONDS = 15

# Margins: 36 points at the head and foot, 18 at the sides.
PPD = """\
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "VXPDF.PPD"
*Manufacturer: "Test"
*Product: "(PDF file)"
*ModelName: "PDF file printer"
*ShortNickName: "PDF file printer"
*NickName: "PDF file printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/pdf application/vnd.cups-pdf 0 {filter}"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 36 577 806"
*ImageableArea Letter/US Letter: "18 36 594 756"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/US Letter: "612 792"
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 20 AnySetup *Resolution
*DefaultResolution: 300dpi
*Resolution 300dpi/300 DPI: "<</HWResolution[300 300]>>setpagedevice"
*Resolution 600dpi/600 DPI: "<</HWResolution[600 600]>>setpagedevice"
*CloseUI: *Resolution
"""

# A filter's arguments: job, user, title, copies, options and the file
# (standard input without one).
FILTER = """\
#!/bin/sh
if [ -n "$6" ]; then exec cat "$6"; else exec cat; fi
"""

CUPSD_CONF = """\
Listen {folder}/cups.sock
LogLevel info
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
"""

FILES_CONF = """\
ServerRoot {folder}/conf
RequestRoot {folder}/spool
TempDir {folder}/tmp
CacheDir {folder}/cache
StateDir {folder}/state
ErrorLog {folder}/log/error_log
AccessLog {folder}/log/access_log
PageLog {folder}/log/page_log
DataDir /usr/share/cups
ServerBin /usr/lib/cups
Printcap {folder}/printcap
FileDevice Yes
"""

# IPP job states by their numbers.
JOB_STATES = {3: "pending", 4: "held", 5: "processing", 6: "stopped", 7: "canceled", 8: "aborted", 9: "completed"}


class _CupsJob(ctypes.Structure):
    """libcups' cups_job_t."""
    _fields_ = [("id", ctypes.c_int), ("dest", ctypes.c_char_p), ("title", ctypes.c_char_p),
                ("user", ctypes.c_char_p), ("format", ctypes.c_char_p), ("state", ctypes.c_int),
                ("size", ctypes.c_int), ("priority", ctypes.c_int), ("completed_time", ctypes.c_long),
                ("creation_time", ctypes.c_long), ("processing_time", ctypes.c_long)]


SANITIZER_VARIABLES = ("LD_PRELOAD", "PYTHONMALLOC", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")
LOCALE_VARIABLES = ("LC_ALL", "LC_MESSAGES", "LANGUAGE")



def program(name):
    """A CUPS program by its name: the scheduler and the administration tool
    live in the system folders, which an ordinary user's PATH leaves out."""
    return shutil.which(name, path=os.pathsep.join([os.environ.get("PATH", os.defpath), "/usr/sbin", "/sbin"])) or name

class Scheduler:
    """A scheduler; `prefix` runs a command as its user. `settings` are
    lines added to its cupsd.conf."""

    def __init__(self, user, settings=""):
        self.user = user
        self.settings = settings
        self.prefix = ()
        if user:
            self.prefix = ("setpriv", "--reuid=" + user, "--regid=%d" % pwd.getpwnam(user).pw_gid,
                           "--clear-groups")
        # Under the temporary folder, not the tests' own (which only they
        # may enter): the scheduler's filters may run as another user.
        self.folder = tempfile.mkdtemp(prefix="vx-cups-", dir=os.environ.get("TMPDIR") or "/tmp")
        os.chmod(self.folder, 0o755)
        self.socket = os.path.join(self.folder, "cups.sock")
        self.output = os.path.join(self.folder, "out", PRINTER + ".pdf")
        self.process = None

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if k not in SANITIZER_VARIABLES + LOCALE_VARIABLES}
        env.update(CUPS_SERVER=self.socket, HOME=self.folder, LANG="C", **extra)
        return env

    def client(self, lang):
        """What a client of the scheduler adds to its environment."""
        return {"CUPS_SERVER": self.socket, "HOME": self.folder, "LANG": lang, "LC_ALL": lang}

    def tool(self, name, *arguments):
        return subprocess.run([*self.prefix, program(name), *arguments], capture_output=True, text=True,
                              env=self.env(), timeout=30)

    def log(self):
        try:
            with open(os.path.join(self.folder, "log", "error_log")) as f:
                return "".join(f.readlines()[-15:])
        except OSError:
            return ""

    def start(self):
        cupsd = program("cupsd")
        if not os.access(cupsd, os.X_OK):
            pytest.skip("the CUPS scheduler cannot start here: no cupsd (package cups)")
        for sub in ("conf", "spool", "tmp", "cache", "state", "log", "out"):
            os.mkdir(os.path.join(self.folder, sub), 0o755)
        with open(os.path.join(self.folder, "conf", "cupsd.conf"), "w") as f:
            f.write(CUPSD_CONF.format(folder=self.folder) + self.settings)
        with open(os.path.join(self.folder, "conf", "cups-files.conf"), "w") as f:
            f.write(FILES_CONF.format(folder=self.folder))
        # The printer's one filter hands the document on as it is (a
        # scheduler with no filter to run sends nothing to the device).
        filter_path = os.path.join(self.folder, "pdf-copy")
        with open(filter_path, "w") as f:
            f.write(FILTER)
        os.chmod(filter_path, 0o755)
        ppd = os.path.join(self.folder, "pdf-file.ppd")
        with open(ppd, "w") as f:
            f.write(PPD.replace("{filter}", filter_path))
        if self.user:
            entry = pwd.getpwnam(self.user)
            for root, dirs, files in os.walk(self.folder):
                for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                    os.chown(name, entry.pw_uid, entry.pw_gid)
        self.process = subprocess.Popen(
            [*self.prefix, cupsd, "-f", "-c", os.path.join(self.folder, "conf", "cupsd.conf"),
             "-s", os.path.join(self.folder, "conf", "cups-files.conf")],
            env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + START_SECONDS
        while True:
            if self.process.poll() is not None:
                reason = self.process.stderr.read() + self.log()
                self.stop()
                pytest.skip("the CUPS scheduler cannot start here: " + reason.strip())
            if os.path.exists(self.socket) and "is running" in self.tool("lpstat", "-r").stdout:
                break
            if time.monotonic() > deadline:
                reason = self.log()
                self.stop()
                pytest.skip("the CUPS scheduler cannot start here: it did not answer in %d s: %s"
                            % (START_SECONDS, reason.strip()))
            time.sleep(0.05)
        for command in (("lpadmin", "-p", PRINTER, "-E", "-v", "file://" + self.output, "-P", ppd),
                        ("lpadmin", "-d", PRINTER)):
            done = self.tool(*command)
            assert done.returncode == 0, (command, done.stderr, self.log())
        return self

    def jobs(self):
        """The printer's jobs in every state, as (title, state name), in
        the order they were made (asked through libcups)."""
        cups = ctypes.CDLL(ctypes.util.find_library("cups") or "libcups.so.2")
        cups.cupsSetServer(self.socket.encode())
        cups.cupsGetJobs2.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.POINTER(_CupsJob)), ctypes.c_char_p,
                                      ctypes.c_int, ctypes.c_int]
        listed = ctypes.POINTER(_CupsJob)()
        count = cups.cupsGetJobs2(None, ctypes.byref(listed), PRINTER.encode(), 0, -1)  # every job, every state
        found = sorted((listed[i].id, listed[i].title.decode(), JOB_STATES.get(listed[i].state, listed[i].state))
                       for i in range(max(count, 0)))
        cups.cupsFreeJobs(count, listed)
        return [(title, state) for _, title, state in found]

    def wait_for_completed_jobs(self, count, seconds=30):
        """The lines of the printer's completed jobs once there are `count`."""
        deadline = time.monotonic() + seconds
        while True:
            lines = self.tool("lpstat", "-W", "completed", "-o", PRINTER).stdout.splitlines()
            if len(lines) >= count or time.monotonic() > deadline:
                return lines
            time.sleep(0.1)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process:
            self.process.stderr.close()
        shutil.rmtree(self.folder, ignore_errors=True)
