"""A private CUPS scheduler for the tests: its own configuration, socket,
spool and logs in a temporary folder, one PDF printer ("Pdf", the generic
PDF driver of cups-filters, which works offline) whose device is a file,
set as the default. The scheduler runs as the tests' user or as another
(unprivileged) one; the tools it needs run without the sanitizer runtime."""

import os
import pwd
import shutil
import subprocess
import tempfile
import time

import pytest

PRINTER = "Pdf"
PPD = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"
UNPRIVILEGED = "nobody"
START_SECONDS = 15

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
Printcap none
FileDevice Yes
"""

SANITIZER_VARIABLES = ("LD_PRELOAD", "PYTHONMALLOC", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")
LOCALE_VARIABLES = ("LC_ALL", "LC_MESSAGES", "LANGUAGE")


class Scheduler:
    """A scheduler; `prefix` runs a command as its user."""

    def __init__(self, user):
        self.user = user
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

    def tool(self, *command):
        return subprocess.run([*self.prefix, *command], capture_output=True, text=True, env=self.env(), timeout=30)

    def log(self):
        try:
            with open(os.path.join(self.folder, "log", "error_log")) as f:
                return "".join(f.readlines()[-15:])
        except OSError:
            return ""

    def start(self):
        cupsd = shutil.which("cupsd") or "/usr/sbin/cupsd"
        if not os.access(cupsd, os.X_OK):
            pytest.skip("the CUPS scheduler cannot start here: no cupsd (package cups)")
        for sub in ("conf", "spool", "tmp", "cache", "state", "log", "out"):
            os.mkdir(os.path.join(self.folder, sub), 0o755)
        with open(os.path.join(self.folder, "conf", "cupsd.conf"), "w") as f:
            f.write(CUPSD_CONF.format(folder=self.folder))
        with open(os.path.join(self.folder, "conf", "cups-files.conf"), "w") as f:
            f.write(FILES_CONF.format(folder=self.folder))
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
        assert os.path.exists(PPD), "the generic PDF driver is missing (package cups-filters): " + PPD
        for command in (("lpadmin", "-p", PRINTER, "-E", "-v", "file://" + self.output, "-P", PPD),
                        ("lpadmin", "-d", PRINTER)):
            done = self.tool(*command)
            assert done.returncode == 0, (command, done.stderr, self.log())
        return self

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
