#!/usr/bin/python3
"""What the web app costs a user: trelkin-ui from a build tree against the
simulated unit, in Debian's Chromium headless (tests/webui's rig).

    /usr/bin/python3 bench/ui_bench.py [BUILD_DIR] [--rounds N] [--idle SECONDS] [--only NAME,...] [--ui BIN]

Measures, each in a fresh trelkin-ui, ROUNDS times (default 5):
  first-paint  from starting trelkin-ui (the browser already open) to the
               page's first contentful paint, and to its first view shown;
  library      a library of 1,000 backups: from opening the page to all
               1,000 rows in the table; and GET /api/library alone;
  big-track    a backup of 100,000 track points and 500 waypoints: from
               opening it to the track drawn and every waypoint listed;
               trelkin-ui's peak resident memory (VmHWM) after it;
  idle         the page open, its event stream connected, for IDLE seconds
               (default 60): trelkin-ui's CPU time and wake-ups (all its
               threads, from the scheduler's accounts), the page's own
               main-thread work and the requests it made meanwhile, and the
               browser's CPU beside its CPU over as long on an empty page.
Times come from the page's own clock (performance.timeOrigin + a
MutationObserver's performance.now()), and the start from this process's
wall clock just before trelkin-ui is started. Goals: under 1 s each, under
50 MB, no CPU and no request while idle. Prints one Markdown table.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time
from types import SimpleNamespace

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE, "tests", "webui"))

from uirig import Rig, Skip, check, wait_until  # noqa: E402

# Marks the page's moments in window.__marks (milliseconds of its clock):
# a view shown, the library's rows, the opened backup's rows and track.
MARKS = r"""
window.__marks = {};
document.addEventListener('click', () => { window.__marks.click = performance.now(); }, true);
window.__want = {library: 0, waypoints: 0};
new MutationObserver(() => {
  const m = window.__marks, now = performance.now();
  if (!m.view && document.querySelector('.view:not([hidden])')) m.view = now;
  if (!m.ready && document.body && document.body.dataset.ready === 'true') m.ready = now;
  const lib = document.querySelectorAll('#library-list tr').length;
  if (!m.library && window.__want.library && lib >= window.__want.library) m.library = now;
  const w = document.querySelectorAll('#wpt-list tr').length;
  if (!m.waypoints && window.__want.waypoints && w >= window.__want.waypoints) m.waypoints = now;
  const t = document.getElementById('map-track-line');
  if (!m.track && t && Number(t.dataset.shown || 0) > 0) m.track = now;
  const p = document.querySelectorAll('#map-waypoints [data-test="map-waypoint"]').length;
  if (!m.mapWaypoints && window.__want.waypoints && p >= window.__want.waypoints) m.mapWaypoints = now;
}).observe(document, {childList: true, subtree: true, attributes: true,
                      attributeFilter: ['data-shown', 'hidden', 'data-ready']});
"""


def config(build):
    ui = os.path.join(build, "src", "ui", "trelkin-ui")
    if not os.path.exists(ui):
        found = [os.path.join(d, "trelkin-ui") for d, _, files in os.walk(os.path.join(build, "src"))
                 if "trelkin-ui" in files]
        ui = found[0] if found else ""
    return SimpleNamespace(ui=ui, sim=os.path.join(build, "sim", "trelkin-sim"), source=SOURCE,
                           artifacts=os.path.join(build, "bench-ui"), chromium="", chromedriver="",
                           sample=os.path.join(SOURCE, "sim", "data", "sample.wpt"))


class Round:
    """One fresh trelkin-ui and browser with the marks script installed."""

    def __init__(self, cfg, name, setup=None):
        self.rig = Rig(cfg, name)
        sim = self.rig.start_sim("--data", cfg.sample)
        self.rig.write_settings(sim.link)
        if setup:
            setup(self.rig)
        self.driver = None

    def browser(self, want=None):
        self.driver = self.rig.open_browser(navigate=False)
        source = MARKS
        if want:
            source += "window.__want = Object.assign(window.__want, %s);" % want
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": source})
        self.driver.get("about:blank")

    def start(self):
        t0 = time.time()
        self.rig.start_ui()
        return t0

    def marks(self, *names, timeout=60):
        """The page's marks, in epoch milliseconds, once all names are set
        ("paint" is the first contentful paint)."""
        script = ("const m = Object.assign({}, window.__marks || {});"
                  "const p = performance.getEntriesByName('first-contentful-paint')[0];"
                  "if (p) m.paint = p.startTime; m.origin = performance.timeOrigin; return m;")
        got = wait_until(lambda: (lambda m: m if all(n in m for n in names) else None)(
            self.driver.execute_script(script)), timeout, "the page's marks %s" % (names,))
        return {k: got["origin"] + v for k, v in got.items() if k != "origin"}

    def close(self):
        problems = self.rig.close(False)
        if problems:
            print("note: " + "; ".join(problems), file=sys.stderr)


def first_paint(cfg, rounds):
    paint, view, line = [], [], []
    for i in range(rounds):
        r = Round(cfg, "first-paint")
        try:
            r.browser()
            t0 = r.start()
            t_line = time.time()
            r.rig.login()
            m = r.marks("paint", "view")
            paint.append(m["paint"] / 1000 - t0)
            view.append(m["view"] / 1000 - t0)
            line.append(t_line - t0)
        finally:
            r.close()
    return [("First paint from start (address line / first paint / first view)",
             "%s / %s / %s" % (ms(line), ms(paint), ms(view)), "< 1 s", max(view) < 1.0)]


def make_library(rig, count=1000):
    os.makedirs(rig.library, exist_ok=True)
    with open(rig.config.sample, "rb") as f:
        data = f.read()
    now = time.time()
    for i in range(count):
        path = os.path.join(rig.library, "SIM 315-%04d.wpt" % i)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (now - i * 60, now - i * 60))


def library(cfg, rounds):
    page, api = [], []
    for i in range(rounds):
        r = Round(cfg, "library", make_library)
        try:
            r.browser("{library: 1000}")
            r.start()
            t = time.monotonic()
            status, _, _ = r.rig.request("GET", "/api/library")
            api.append(time.monotonic() - t)
            check(status == 200, "GET /api/library: HTTP %d" % status)
        finally:
            r.close()
        r = Round(cfg, "library", make_library)
        try:
            r.browser("{library: 1000}")
            r.start()
            r.rig.login()
            m = r.marks("library")
            page.append(m["library"] / 1000 - r.driver.execute_script("return performance.timeOrigin") / 1000)
        finally:
            r.close()
    return [("1,000 backups listed (page / GET /api/library alone)", "%s / %s" % (ms(page), ms(api)),
             "< 1 s", max(page) < 1.0)]


def make_big(rig):
    os.makedirs(rig.library, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(HERE, "gpx_make_backup.py"), "100000", "500", "20",
                    os.path.join(rig.library, "big.wpt")], check=True)


def big_track(cfg, rounds):
    """Opens big.wpt from the library by a click on its row (the page already
    loaded, as a user has it; the first time the server reads the file),
    then in a fresh page load of its address from the start of that load,
    then GET /api/backup alone."""
    clicked, loaded, api, peaks = [], [], [], []
    for i in range(rounds):
        r = Round(cfg, "big-track", make_big)
        try:
            r.browser("{waypoints: 500}")
            r.start()
            r.driver.get(r.rig.base + "/?token=" + r.rig.secret)
            r.marks("view", "ready")
            r.driver.get(r.rig.base + "/#library")
            r.rig.wait().until(lambda d: d.find_element(
                "css selector", "#library-list tr[data-file='big.wpt'] a").click() or True)
            m = r.marks("click", "track", "waypoints", "mapWaypoints", timeout=120)
            clicked.append((max(m["track"], m["waypoints"], m["mapWaypoints"]) - m["click"]) / 1000)
            r.driver.get("about:blank")  # a new page load, not only a new address fragment
            r.driver.get(r.rig.base + "/#library/big.wpt")
            m = r.marks("track", "waypoints", "mapWaypoints", timeout=120)
            origin = r.driver.execute_script("return performance.timeOrigin")
            loaded.append(max(m["track"], m["waypoints"], m["mapWaypoints"]) / 1000 - origin / 1000)
            t = time.monotonic()
            status, _, _ = r.rig.request("GET", "/api/backup?file=big.wpt")
            api.append(time.monotonic() - t)
            check(status == 200, "GET /api/backup: HTTP %d" % status)
            peaks.append(status_kb(r.rig.ui.proc.pid, "VmHWM") / 1024)
        finally:
            r.close()
    return [("100,000-point backup opened by a click in the library: track drawn, 500 waypoints "
             "listed and on the map", ms(clicked), "< 1 s", max(clicked) < 1.0),
            ("the same again from a fresh load of its address / GET /api/backup alone",
             "%s / %s" % (ms(loaded), ms(api)), "", True),
            ("trelkin-ui's peak memory after both (VmHWM)", "%.1f–%.1f MB" % (min(peaks), max(peaks)),
             "< 50 MB", max(peaks) < 50)]


def status_kb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def descendants(pid):
    children, found = {}, []
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open("/proc/%s/stat" % d) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(d))
            except OSError:
                pass
    todo = [pid]
    while todo:
        p = todo.pop()
        for c in children.get(p, []):
            found.append(c)
            todo.append(c)
    return found


def sse_connected(port):
    """Whether a connection to the port is established (the event stream)."""
    want = ":%04X" % port
    for name in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(name) as f:
                for line in list(f)[1:]:
                    parts = line.split()
                    if parts[1].endswith(want) and parts[3] == "01":
                        return True
        except OSError:
            pass
    return False


def idle(cfg, seconds):
    """CPU over an idle stretch with the page open and its event stream
    connected: of trelkin-ui, and of the whole browser, beside the same
    browser's CPU over as long a stretch on an empty page (its own floor)."""
    r = Round(cfg, "idle")
    try:
        r.browser()
        r.start()
        r.rig.login()
        r.marks("view")
        wait_until(lambda: sse_connected(r.rig.port), 10, "the page's event stream")
        time.sleep(2)  # let the first load settle before the idle stretch starts
        ui = r.rig.ui.proc.pid
        browser = r.driver.service.process.pid
        r.driver.execute_script("performance.setResourceTimingBufferSize(100000)")
        r.driver.execute_cdp_cmd("Performance.enable", {})
        requests0 = r.driver.execute_script("return performance.getEntriesByType('resource').length")
        work0 = task_seconds(r.driver)
        cpu0 = sched(ui), tree_cpu(browser)
        time.sleep(seconds)
        cpu1 = sched(ui), tree_cpu(browser)
        work = task_seconds(r.driver) - work0
        requests = r.driver.execute_script("return performance.getEntriesByType('resource').length") - requests0
        still = sse_connected(r.rig.port)
        r.driver.get("about:blank")
        time.sleep(2)
        blank0 = tree_cpu(browser)
        time.sleep(seconds)
        blank = tree_cpu(browser) - blank0
    finally:
        r.close()
    server, wakes = cpu1[0][0] - cpu0[0][0], cpu1[0][1] - cpu0[0][1]
    page = cpu1[1] - cpu0[1]
    # No polling: a waiting server wakes for the event stream's keep-alive
    # (every 30 s of quiet) and little else.
    quiet = server < 0.005 and wakes <= 4 * max(1, seconds // 30)
    return [("Idle %d s with the page open: trelkin-ui's CPU and wake-ups; the page's own work "
             "(main-thread tasks); requests it made; event stream still open" % seconds,
             "%.2f ms, %d wake-ups; %.1f ms; %d; %s" % (server * 1000, wakes, work * 1000, requests,
                                                         "yes" if still else "NO"),
             "no CPU, no polling, no request", quiet and requests == 0 and still),
            ("The whole browser's CPU meanwhile / over as long on an empty page",
             "%d ms / %d ms" % (page * 1000, blank * 1000), "", True)]


def task_seconds(driver):
    """The page's main-thread task time so far (Chromium's TaskDuration)."""
    metrics = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
    return next((m["value"] for m in metrics if m["name"] == "TaskDuration"), 0.0)


def sched(pid):
    """(CPU seconds, times scheduled) of all of pid's threads, from the
    scheduler's own nanosecond accounts (/proc/PID/task/*/schedstat)."""
    run = slices = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                fields = f.read().split()
            run += int(fields[0])
            slices += int(fields[2])
        except OSError:
            pass
    return run / 1e9, slices


def tree_cpu(pid):
    """CPU seconds of pid's descendants (a browser's processes), as they are now."""
    total = 0.0
    for p in descendants(pid):
        try:
            total += cpu_seconds(p)
        except OSError:
            pass
    return total


def ms(values):
    lo, hi = min(values) * 1000, max(values) * 1000
    med = statistics.median(values) * 1000
    return "%d ms" % med if len(values) == 1 else "%d ms (%d–%d)" % (med, lo, hi)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build", nargs="?", default=os.path.join(SOURCE, "build"))
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--idle", type=int, default=60)
    p.add_argument("--only", default="first-paint,library,big-track,idle")
    p.add_argument("--ui", default="", help="the trelkin-ui to measure (default: the build tree's)")
    a = p.parse_args()
    cfg = config(os.path.abspath(a.build))
    if a.ui:
        cfg.ui = os.path.abspath(a.ui)
    if not cfg.ui:
        print("ui_bench: no trelkin-ui in %s; build it first" % a.build, file=sys.stderr)
        return 2
    shutil.rmtree(cfg.artifacts, ignore_errors=True)
    rows = []
    try:
        for name in a.only.split(","):
            if name == "first-paint":
                rows += first_paint(cfg, a.rounds)
            elif name == "library":
                rows += library(cfg, a.rounds)
            elif name == "big-track":
                rows += big_track(cfg, a.rounds)
            elif name == "idle":
                rows += idle(cfg, a.idle)
            else:
                print("ui_bench: unknown measurement %r" % name, file=sys.stderr)
                return 2
    except Skip as e:
        print("ui_bench: SKIPPING: %s" % e, file=sys.stderr)
        return 77
    print("| Measure | Median (range of %d rounds) | Goal | Met |" % a.rounds)
    print("|---|---|---|---|")
    for what, figure, goal, met in rows:
        print("| %s | %s | %s | %s |" % (what, figure, goal, "yes" if met else "**no**"))
    return 0 if all(r[3] for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
