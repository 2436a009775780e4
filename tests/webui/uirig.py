"""The rig of the web app's end-to-end tests.

One Rig per scenario: a temporary folder that is the user's home (HOME,
XDG_CONFIG_HOME and the XDG documents folder point into it), simulated
units on pseudo-terminals (trelkin-sim --link), the user's settings file
naming a unit's link, the real trelkin-ui program from the build tree
(started with --no-browser --port 0, its first line of output read for the
address and secret), and Debian's Chromium headless driven by Selenium
through chromedriver.

Every wait is for a condition with a deadline: a process's output line
(a condition variable the reader thread signals), a page state
(WebDriverWait), a file or transcript line (checked again at short,
growing intervals until the deadline). Close() tears everything down
whatever the outcome: the browser, trelkin-ui (Ctrl-C, as a user ends it),
the units; it keeps the logs beside the screenshots when a scenario failed.
"""

import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.parse

START_LINE = re.compile(r"^Trelkin is running at http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})$")


class Skip(Exception):
    """The scenario cannot run here (a missing browser, driver or program)."""


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(condition, timeout, what):
    """Calls condition() until it returns a true value, which is returned;
    raises Failure naming what after timeout seconds."""
    deadline = time.monotonic() + timeout
    pause = 0.01
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure("timed out after %g s waiting for %s" % (timeout, what))
        time.sleep(min(pause, max(0.0, deadline - time.monotonic())))
        pause = min(pause * 2, 0.2)


def _end_with_parent():
    """In a child before exec: the child gets SIGTERM when the test's own
    process dies (a CTest time-out, say), so no unit, server or browser
    is left running (Linux's PR_SET_PDEATHSIG; elsewhere nothing)."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


class Process:
    """A child process whose standard output lines are collected by a
    thread (and written to a log); standard error goes to a second log."""

    def __init__(self, name, argv, env, cwd, logdir):
        self.name = name
        self.argv = argv
        self.lines = []
        self._cond = threading.Condition()
        self._eof = False
        self.out_log = os.path.join(logdir, name + ".out")
        self.err_log = os.path.join(logdir, name + ".err")
        self._err = open(self.err_log, "wb")
        self.proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=self._err,
                                     start_new_session=True, preexec_fn=_end_with_parent)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        with open(self.out_log, "wb") as log:
            for raw in self.proc.stdout:
                log.write(raw)
                log.flush()
                with self._cond:
                    self.lines.append(raw.decode("utf-8", "replace").rstrip("\r\n"))
                    self._cond.notify_all()
        with self._cond:
            self._eof = True
            self._cond.notify_all()

    def wait_line(self, predicate, timeout, what):
        """The first line of output for which predicate is true."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for line in self.lines:
                    if predicate(line):
                        return line
                left = deadline - time.monotonic()
                if self._eof or left <= 0:
                    break
                self._cond.wait(left)
        state = "ended with %s" % self.proc.poll() if self._eof else "still running"
        raise Failure("%s: no %s within %g s (%s); output so far: %r; standard error: %r"
                      % (self.name, what, timeout, state, self.lines[-5:], self.stderr()[-500:]))

    def first_line(self, timeout):
        return self.wait_line(lambda line: True, timeout, "first line of output")

    def stderr(self):
        with open(self.err_log, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def running(self):
        return self.proc.poll() is None

    def stop(self, sig=signal.SIGTERM, timeout=15):
        """Signals the process and waits for its end; kills it when it does
        not end in time. Returns (exit status, whether it ended by itself)."""
        if self.proc.poll() is None:
            try:
                self.proc.send_signal(sig)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                self._finish()
                return self.proc.returncode, False
        self._finish()
        return self.proc.returncode, True

    def _finish(self):
        self._reader.join(5)
        self._err.close()


class Sim:
    """A simulated unit on a pseudo-terminal whose link is rig.root/NAME."""

    def __init__(self, rig, name, args):
        self.rig = rig
        self.link = os.path.join(rig.root, name)
        self.transcript_path = os.path.join(rig.root, name + "-transcript.txt")
        self.saved_path = os.path.join(rig.root, name + "-saved.wpt")
        if os.path.lexists(self.link):
            os.unlink(self.link)
        argv = [rig.config.sim, "--link", self.link, "--transcript", self.transcript_path,
                "--save", self.saved_path]
        if not any(a == "--speed" or a.startswith("--speed=") for a in args):
            argv += ["--speed", "115200"]
        argv += list(args)
        self.process = Process("sim-" + name, argv, rig.env, rig.root, rig.logs)
        self.process.wait_line(lambda l: l.startswith("DEVICE "), 10, "DEVICE line")
        wait_until(lambda: os.path.lexists(self.link), 5, "the link " + self.link)
        self._syncs = 0

    def transcript(self):
        """(direction, text) pairs of the transcript. While the unit runs it
        is first asked to read all the host has sent (SIGUSR1 and its
        "sync N" note), so a finished job's last sentences are in it."""
        if self.process.running():
            self._syncs += 1
            note = " -- sync %d\n" % self._syncs
            self.process.proc.send_signal(signal.SIGUSR1)
            wait_until(lambda: note in self._text() or " -- stopped\n" in self._text()
                       or not self.process.running(), 5, "the unit's sync note")
        entries = []
        for line in self._text().splitlines():
            parts = line.split(" ", 2)
            if len(parts) >= 2:
                entries.append((parts[1], parts[2] if len(parts) > 2 else ""))
        return entries

    def _text(self):
        try:
            with open(self.transcript_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def received(self):
        return [t for d, t in self.transcript() if d == "RX"]

    def modes_off(self):
        """Whether the last 'mode on' note of each mode has its 'mode off'."""
        on = {"handshake": False, "transfer": False}
        for d, t in self.transcript():
            m = re.match(r"(handshake|transfer) mode (on|off)$", t) if d == "--" else None
            if m:
                on[m.group(1)] = m.group(2) == "on"
        return not any(on.values())

    def stop(self):
        return self.process.stop(signal.SIGTERM, 10)


class Rig:
    def __init__(self, config, test_name):
        self.config = config
        self.test_name = test_name
        self.started = time.time()
        self.root = tempfile.mkdtemp(prefix="trelkin-ui-test-")
        self.home = os.path.join(self.root, "home")
        self.logs = os.path.join(self.root, "logs")
        self.config_dir = os.path.join(self.home, ".config", "trelkin")
        self.documents = os.path.join(self.home, "Documents")
        self.library = os.path.join(self.documents, "Trelkin")
        self.artifacts = os.path.join(config.artifacts, test_name)
        for d in (self.home, self.logs, self.config_dir, self.documents):
            os.makedirs(d, exist_ok=True)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        with open(os.path.join(self.home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOCUMENTS_DIR="$HOME/Documents"\n')
        self.env = dict(os.environ)
        self.env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DOCUMENTS_DIR=self.documents, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        for key in ("XDG_CONFIG_DIRS", "TRELKIN_EVENTS", "TRELKIN_LIFELINE"):
            self.env.pop(key, None)
        self.sims = []
        self.wine = None
        self.ui = None
        self.driver = None
        self._console = []
        self.port = None
        self.secret = None

    # The simulated units and the settings file

    def start_sim(self, *args, name="gps"):
        sim = Sim(self, name, args)
        self.sims.append(sim)
        return sim

    @property
    def settings_path(self):
        return os.path.join(self.config_dir, "trelkin.ini")

    def write_settings(self, device, speed=115200, extra=""):
        """The user's settings file, as a user would write it (CR LF). Under
        wine it names no device: port COM1 is wine's COM1, pointed at device."""
        if self.wine:
            self.wine.attach_com1(device)
            line = ""
        else:
            line = "Device=%s\r\n" % device
        text = "[General]\r\nPort=COM1\r\n" + extra + "[COM1]\r\n" + line + "Speed=%d\r\n" % speed
        os.makedirs(os.path.dirname(self.settings_path), exist_ok=True)
        with open(self.settings_path, "w", newline="") as f:
            f.write(text)

    # The Windows build under wine

    def use_wine(self):
        """Runs the Windows build of trelkin-ui (and so of its children)
        under wine from here on, in a prefix of this rig's own."""
        self.wine = Wine(self)
        self.config_dir = os.path.join(self.wine.profile, "AppData", "Roaming", "Trelkin")

    # trelkin-ui

    def start_ui(self, *args, timeout=30):
        work = os.path.join(self.root, "cwd")
        os.makedirs(work, exist_ok=True)
        if self.wine:
            argv, env, timeout = self.wine.command(), self.wine.env, max(timeout, 120)
        else:
            if not self.config.ui or not os.access(self.config.ui, os.X_OK):
                raise Skip("trelkin-ui is not built (%s)" % (self.config.ui or "no target"))
            argv, env = [self.config.ui], self.env
        argv = argv + ["--no-browser", "--port", "0"] + list(args)
        self.ui = Process("trelkin-ui", argv, env, work, self.logs)
        first = self.ui.first_line(timeout)
        m = START_LINE.match(first)
        check(m, "trelkin-ui's first line is not the address line: %r" % first)
        self.port, self.secret = int(m.group(1)), m.group(2)
        if self.wine:
            self.library = self.wine.unix_path(self.api("GET", "/api/state")["library"])
        return first

    def needs_events(self):
        """Skips a scenario that follows jobs while the trelkin beside
        trelkin-ui writes no event stream (TRELKIN_EVENTS) yet: a refused
        command line is one "end" event. Under wine the Linux programs of
        the same tree stand in for the Windows ones."""
        if not self.config.ui:
            return
        trelkin = os.path.join(os.path.dirname(self.config.ui), "trelkin")
        stream = os.path.join(self.root, "events-probe.jsonl")
        try:
            subprocess.run([trelkin, "i", "-no-such-option"], env=dict(self.env, TRELKIN_EVENTS="file:" + stream),
                           cwd=self.root, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        except OSError:
            pass
        if not os.path.exists(stream) or '"event":"end"' not in open(stream).read():
            raise Skip("%s writes no event stream yet (TRELKIN_EVENTS)" % trelkin)

    def needs_show(self):
        """Skips a scenario that reads backups while the trelkin-gpx beside
        trelkin-ui cannot yet describe them (`trelkin-gpx show`)."""
        if not self.config.ui:
            return
        gpx = os.path.join(os.path.dirname(self.config.ui), "trelkin-gpx")
        try:
            ok = subprocess.run([gpx, "show", "--summary", self.config.sample], capture_output=True,
                                timeout=60).returncode == 0
        except OSError:
            ok = False
        if not ok:
            raise Skip("%s cannot show a backup yet (trelkin-gpx show)" % gpx)

    @property
    def base(self):
        return "http://127.0.0.1:%d" % self.port

    def request(self, method, path, body=None, headers=None, cookie=True, token=True, host=None):
        """A plain HTTP request to trelkin-ui: (status, headers, body bytes).
        By default it carries the session cookie, and for a POST the token
        header, as the page sends them."""
        h = {}
        if cookie:
            h["Cookie"] = "trelkin_session=" + self.secret
        if token and method == "POST":
            h["X-Trelkin-Token"] = self.secret
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
            h["Content-Type"] = "application/json"
        if host is not None:
            h["Host"] = host
        h.update(headers or {})
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            conn.request(method, path, body=body, headers=h)
            r = conn.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            conn.close()

    def api(self, method, path, body=None):
        """A JSON API call that must succeed; its decoded answer."""
        status, _, data = self.request(method, path, body if body is not None or method == "GET" else {})
        check(200 <= status < 300, "%s %s: HTTP %d %r" % (method, path, status, data[:300]))
        return json.loads(data)

    def wait_job(self, job_id, timeout=60):
        """The job object once it no longer runs."""
        return wait_until(lambda: (lambda j: j if j.get("state") != "running" else None)(
            self.api("GET", "/api/jobs/%s" % urllib.parse.quote(str(job_id)))), timeout,
            "job %s to end" % job_id)

    # The browser

    def open_browser(self, width=1280, height=900, downloads=None, navigate=True):
        try:
            from selenium import webdriver
            from selenium.webdriver.chrome.service import Service
        except ImportError:
            raise Skip("python3-selenium is not installed")
        chromium = self.config.chromium or shutil.which("chromium")
        driver = self.config.chromedriver or shutil.which("chromedriver")
        if not chromium or not driver:
            raise Skip("chromium or chromedriver is not installed (Debian: chromium chromium-driver)")
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        profile = os.path.join(self.root, "browser-profile")
        for a in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--user-data-dir=" + profile,
                  "--window-size=%d,%d" % (width, height)):
            options.add_argument(a)
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium refuses to start as root otherwise
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        if downloads:
            os.makedirs(downloads, exist_ok=True)
            options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                                      "download.prompt_for_download": False})
        # The browser keeps its own home, outside the user's, whose files
        # are searched for the secret at the end.
        benv = dict(self.env, HOME=os.path.join(self.root, "browser-home"))
        os.makedirs(benv["HOME"], exist_ok=True)
        service = Service(driver, log_path=os.path.join(self.logs, "chromedriver.log"), env=benv,
                          popen_kw={"preexec_fn": _end_with_parent})
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.set_page_load_timeout(60)
        if navigate:
            self.login()
        return self.driver

    def login(self):
        """Opens the one-time address trelkin-ui printed, as its user does."""
        self.driver.get("%s/?token=%s" % (self.base, self.secret))

    def wait(self, timeout=30):
        """A WebDriverWait that also looks again when the page has replaced
        an element it found (the page re-renders lists as events come)."""
        from selenium.common.exceptions import StaleElementReferenceException
        from selenium.webdriver.support.ui import WebDriverWait
        return WebDriverWait(self.driver, timeout, poll_frequency=0.05,
                             ignored_exceptions=(StaleElementReferenceException,))

    def screenshot(self, name):
        path = os.path.join(self.artifacts, name + ".png")
        self.driver.save_screenshot(path)
        return path

    def browser_errors(self):
        """Uncaught script errors and what the page's security policy refused,
        as the browser's console reported them since the last call. (Failed
        loads are kept in browser-console.txt but are no fault here.)"""
        if not self.driver:
            return []
        try:
            entries = self.driver.get_log("browser")
        except Exception:
            return []
        self._console += entries
        return [e["message"] for e in entries if e.get("level") == "SEVERE"
                and (e.get("source") in ("javascript", "security") or "Refused to" in e["message"])]

    # Tear-down

    def close(self, failed):
        problems = []
        if self.driver:
            try:
                errors = self.browser_errors()
                if errors and not failed:
                    problems.append("the browser's console reported errors: %r" % errors)
                with open(os.path.join(self.artifacts, "browser-console.txt"), "w") as f:
                    for e in self._console:
                        f.write("%s %s\n" % (e.get("level"), e.get("message")))
                if failed:
                    self.screenshot("at-failure")
                    with open(os.path.join(self.artifacts, "at-failure.html"), "w") as f:
                        f.write(self.driver.page_source)
            except Exception as e:  # the browser may be the thing that failed
                problems.append("browser: %s" % e)
            try:
                self.driver.quit()
            except Exception:
                pass
        if self.ui:
            code, ended = self.ui.stop(signal.SIGINT, 20)
            if not ended:
                problems.append("trelkin-ui did not end within 20 s of Ctrl-C")
        for sim in self.sims:
            sim.stop()
        if self.wine:
            self.wine.stop()
        if self.secret:
            leaks = self._files_holding(self.home, self.secret)
            if self.wine:
                leaks += self._files_holding(self.wine.profile, self.secret)
            if leaks:
                problems.append("the secret was written to %s" % leaks)
        if failed or problems:
            self._keep_logs()
            for sim in self.sims:
                if os.path.exists(sim.transcript_path):
                    shutil.copy(sim.transcript_path, self.artifacts)
        shutil.rmtree(self.root, ignore_errors=True)
        return problems

    def _keep_logs(self):
        """The logs, beside the screenshots, with the secret blotted out."""
        kept = os.path.join(self.artifacts, "logs")
        os.makedirs(kept, exist_ok=True)
        for name in os.listdir(self.logs):
            with open(os.path.join(self.logs, name), "rb") as f:
                data = f.read()
            if self.secret:
                data = data.replace(self.secret.encode(), b"<SECRET>")
            with open(os.path.join(kept, name), "wb") as f:
                f.write(data)

    @staticmethod
    def _files_holding(folder, text):
        needle = text.encode()
        found = []
        for dirpath, _, files in os.walk(folder):
            for name in files:
                path = os.path.join(dirpath, name)
                try:
                    with open(path, "rb") as f:
                        if needle in f.read():
                            found.append(path)
                except OSError:
                    pass
        return found


class Wine:
    """A wine prefix of the rig's own (scripts/wine-prefix.sh) whose COM1 is
    a link, and the Windows programs installed in one folder as the ZIP
    holds them: trelkin-ui.exe with trelkin.exe and trelkin-gpx.exe beside it."""

    PROGRAMS = ("trelkin-ui.exe", "trelkin.exe", "trelkin-gpx.exe")

    def __init__(self, rig):
        self.rig = rig
        build = rig.config.wine_build
        found = {}  # the program nearest the top of the build tree, not a packaging copy
        for dirpath, dirs, files in os.walk(build or "/nonexistent"):
            dirs[:] = sorted(d for d in dirs if not d.startswith("_CPack"))
            for name in self.PROGRAMS:
                path = os.path.join(dirpath, name)
                if name in files and (name not in found or path.count(os.sep) < found[name].count(os.sep)):
                    found[name] = path
        if "trelkin-ui.exe" not in found or "trelkin.exe" not in found:
            raise Skip("no trelkin-ui.exe and trelkin.exe in the Windows build %s" % (build or "(none given)"))
        if not shutil.which("wine"):
            raise Skip("wine is not installed")
        self.app = os.path.join(rig.root, "app")
        os.makedirs(self.app)
        for name, path in found.items():
            shutil.copy(path, os.path.join(self.app, name))
        self.prefix = os.path.join(rig.root, "wine")
        self.com1 = os.path.join(rig.root, "com1")
        self.env = dict(rig.env, WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        made = subprocess.run(["bash", os.path.join(rig.config.source, "scripts", "wine-prefix.sh"),
                               self.prefix, self.com1], env=self.env, capture_output=True, timeout=300)
        check(made.returncode == 0, "the wine prefix: %r" % made.stderr[-500:])
        users = os.path.join(self.prefix, "drive_c", "users")
        names = [n for n in os.listdir(users) if n != "Public"]
        check(len(names) == 1, "the wine prefix's users: %r" % names)
        self.profile = os.path.join(users, names[0])

    def command(self):
        return ["wine", os.path.join(self.app, "trelkin-ui.exe")]

    def attach_com1(self, device):
        """Points wine's COM1 at device (a unit's link), in one step."""
        fresh = self.com1 + ".new"
        if os.path.lexists(fresh):
            os.unlink(fresh)
        os.symlink(device, fresh)
        os.replace(fresh, self.com1)

    def unix_path(self, path):
        out = subprocess.run(["winepath", "-u", path], env=self.env, capture_output=True, text=True, timeout=60)
        check(out.returncode == 0 and out.stdout.strip(), "winepath -u %r: %r" % (path, out.stderr))
        return os.path.realpath(out.stdout.strip())

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)


# The scenarios, by "group.name"; run_ui_test.py lists and runs them.
REGISTRY = {}


def scenario(name):
    def register(fn):
        REGISTRY[name] = fn
        return fn
    return register
