"""The web app driven by clicks in a real browser against simulated units.

Everything a user does here is a click (no key is typed): the page's
defaults must be enough for the main paths. The page's stable element ids
and data-test attributes are listed in src/ui/web/README.md.
"""

import os
import re
import shutil

from uirig import Skip, check, scenario, wait_until

SAMPLE_WAYPOINTS = 40
SAMPLE_ROUTES = 2           # in 5 route sentences
SAMPLE_TRACK = 300


def sentences(path):
    """The $-lines of a backup-format file, in order, without line ends."""
    with open(path, encoding="latin-1") as f:
        return [l.rstrip("\r\n") for l in f if l.startswith("$")]


def sample_names(rig):
    return [l.split(",")[7] for l in sentences(rig.config.sample) if l.startswith("$PMGNWPL")]


class Page:
    """What a user sees and clicks, by the page's element ids."""

    def __init__(self, rig):
        self.rig = rig
        self.d = rig.driver

    def find(self, css):
        return self.d.find_elements("css selector", css)

    def one(self, css, timeout=30):
        return self.rig.wait(timeout).until(lambda d: (lambda e: e[0] if e else None)(self.find(css)),
                                            "no element " + css)

    def visible(self, css):
        found = self.find(css)
        return found[0] if found and found[0].is_displayed() else None

    def shown(self, css, timeout=30):
        return self.rig.wait(timeout).until(lambda d: self.visible(css), css + " is not shown")

    def click(self, css, timeout=30):
        """Clicks the element once it is shown and enabled, as a user would."""
        def attempt(d):
            el = self.visible(css)
            if el is None or not el.is_enabled():
                return None
            d.execute_script("arguments[0].scrollIntoView({block: 'center'})", el)
            el.click()
            return el
        return self.rig.wait(timeout).until(attempt, css + " is not shown and enabled")

    def text(self, css):
        return self.one(css).text.strip()

    def attr(self, css, name):
        return self.one(css).get_attribute(name)

    def until(self, condition, what, timeout=30):
        return self.rig.wait(timeout).until(lambda d: condition(), what)

    def ready(self):
        """Waits for the page's first state and library to have loaded."""
        self.until(lambda: self.d.execute_script("return document.body && document.body.dataset.ready === 'true'"),
                   "the page to be ready")

    def go(self, view):
        self.click("#nav-" + view)
        self.shown("#view-" + view)

    def progress_row(self, container, name):
        rows = self.find("#%s [data-test='progress-%s']" % (container, name))
        return rows[0] if rows else None

    def outcome(self, card, timeout=60):
        """The state a job's result card shows once the job has ended."""
        el = self.rig.wait(timeout).until(
            lambda d: (lambda e: e if e is not None and e.get_attribute("data-outcome") else None)(
                self.visible(card)), card + " shows no outcome")
        return el.get_attribute("data-outcome")


def open_page(rig, *sim_args, speed=115200, reads_backups=True):
    rig.needs_events()
    if reads_backups:
        rig.needs_show()
    sim = rig.start_sim("--speed", str(speed), *sim_args)
    rig.write_settings(sim.link, speed)
    rig.start_ui()
    rig.open_browser(downloads=os.path.join(rig.root, "downloads"))
    page = Page(rig)
    page.ready()
    return sim, page


def backup_by_api(rig, file="sample.wpt"):
    """A backup of the running unit made through the API, as set-up."""
    job = rig.api("POST", "/api/backup", {"lists": ["waypoints", "routes", "track"], "file": file,
                                          "overwrite": False})
    done = rig.wait_job(job["job"])
    check(done["state"] == "done", "the set-up backup ended %r" % done)
    return os.path.join(rig.library, file)


@scenario("browser.start")
def start(rig):
    _, page = open_page(rig, "--data", rig.config.sample, reads_backups=False)
    d = rig.driver
    # The one-time address is gone from the address bar, and the session
    # cookie is out of the page's scripts' reach.
    check(d.current_url.split("#")[0].rstrip("/") == rig.base, "the page is at %s" % d.current_url)
    check(rig.secret not in d.execute_script("return document.cookie"),
          "the session cookie is readable by scripts")
    check("Trelkin" in d.title, "the page's title is %r" % d.title)
    # A first start, with an empty library and no unit yet, begins with
    # connecting the unit.
    page.shown("#view-connection")
    state = rig.api("GET", "/api/state")
    check(state["library"] == rig.library, "the library is %r, not the XDG documents folder's Trelkin %r"
          % (state["library"], rig.library))
    rig.screenshot("start")


@scenario("browser.identify")
def identify(rig):
    sim, page = open_page(rig, "--data", rig.config.sample, reads_backups=False)
    page.go("connection")
    page.click("#identify-button")
    page.shown("#unit-facts")
    page.until(lambda: page.text("#unit-model") == "SIM 315", "the model SIM 315 (shown: %r)"
               % page.text("#unit-model"))
    facts = {k: page.text("#unit-" + k) for k in ("type", "firmware", "family", "databases",
                                                   "limit-waypoints", "limit-comments")}
    check(facts["type"] == "15" and facts["firmware"] == "2.30" and "315" in facts["family"]
          and facts["databases"] == "USA BASEMAP", "the unit's facts: %r" % facts)
    check(facts["limit-waypoints"] == "500" and facts["limit-comments"] == "200",
          "the unit's limits: %r" % facts)
    page.until(lambda: "SIM 315" in page.text("#unit-pill-text"), "the unit in the header")
    rig.screenshot("identify")
    check("$PMGNCMD,VERSION*28" in sim.received(), "the unit was not asked for its version")
    check(sim.modes_off(), "the unit is left in a mode")


def click_backup(rig, page, sim, watch_progress):
    """Backs up the unit with the page's defaults; the file's name. With
    watch_progress, the track's bar must be seen moving on the way."""
    page.go("backup")
    name = page.attr("#backup-file", "value")
    check(name.endswith(".wpt") and "/" not in name, "the suggested file name is %r" % name)
    page.click("#backup-start")
    if watch_progress:
        # The count of the track's bar grows while the backup runs: progress
        # is pushed as it happens, not only at the end.
        first = page.until(lambda: (lambda r: int(r.get_attribute("data-count")) if r is not None
                                    and r.get_attribute("data-state") == "running"
                                    and int(r.get_attribute("data-count") or 0) > 0 else None)(
            page.progress_row("backup-progress", "track")), "the track's bar to start moving")
        rig.screenshot("backup-running")
        page.until(lambda: (lambda r: r.get_attribute("data-state") == "running"
                            and int(r.get_attribute("data-count")) > first)(
            page.progress_row("backup-progress", "track")), "the track's count to grow past %d" % first)
    check(page.outcome("#backup-result", 120) == "done", "the backup did not finish: %r"
          % page.text("#backup-result"))
    counts = {n: page.progress_row("backup-progress", n).get_attribute("data-count")
              for n in ("waypoints", "routes", "track")}
    check(counts == {"waypoints": str(SAMPLE_WAYPOINTS), "routes": "5", "track": str(SAMPLE_TRACK)},
          "the bars' final counts: %r" % counts)
    # Each list's bar is full as soon as the backup has ended (the track's
    # stood partly filled where its running band had been), and the routes
    # are counted as routes, not as the lines they came in.
    bars = rig.driver.execute_script(
        "return [...document.querySelectorAll('#backup-progress .p-row')].map((r) => [r.dataset.list,"
        " r.querySelector('.p-fill').getBoundingClientRect().width, r.querySelector('.p-bar').getBoundingClientRect().width])")
    check(len(bars) == 3 and all(b > 0 and abs(f - b) < 1 for _, f, b in bars),
          "the bars (list, filled, width) once done: %r" % bars)
    routes_text = "#backup-progress [data-list='routes'] [data-test='progress-text']"
    page.until(lambda: page.text(routes_text) == "Done: %d routes" % SAMPLE_ROUTES,
               "the routes' row to say how many (it says %r)" % page.text(routes_text))
    summary = page.text("#backup-summary")
    for part in ("%d waypoints" % SAMPLE_WAYPOINTS, "%d routes" % SAMPLE_ROUTES,
                 "%d track points" % SAMPLE_TRACK, name):
        check(part in summary, "the summary %r does not say %r" % (summary, part))
    rig.screenshot("backup")
    path = os.path.join(rig.library, name)
    check(os.path.exists(path), "no %s in the library %s" % (name, rig.library))
    check(sentences(path) == sentences(rig.config.sample), "the backup does not hold the unit's lists")
    check(sim.modes_off(), "the unit is left in a mode")
    return name


@scenario("browser.backup")
def backup(rig):
    # 38,400 bps: the track's 300 sentences take seconds, long enough to
    # see the bars move.
    sim, page = open_page(rig, "--data", rig.config.sample, speed=38400)
    name = click_backup(rig, page, sim, watch_progress=True)
    # The result leads on to the new backup.
    page.click("#backup-open")
    page.shown("#view-detail")
    page.until(lambda: page.text("#detail-file") == name, "the new backup to open")


def open_in_library(page, file):
    """Opens a backup from the library's table; its waypoints' names."""
    page.go("library")
    page.click("#library-list [data-test='library-row'][data-file='%s'] a" % file)
    return detail_names(page)


def detail_names(page):
    """The names in the opened backup's waypoint table, once it is filled."""
    page.shown("#view-detail")
    page.until(lambda: len(page.find("#wpt-list [data-test='waypoint-row']")) == SAMPLE_WAYPOINTS,
               "%d waypoint rows" % SAMPLE_WAYPOINTS)
    return [r.get_attribute("data-name") for r in page.find("#wpt-list [data-test='waypoint-row']")]


def check_map(rig, page, names):
    """The map: one labelled symbol a waypoint, the routes dashed, the track
    drawn from what the server sent for this view, a north arrow and a
    scale bar."""
    marks = page.find("#map-waypoints [data-test='map-waypoint']")
    check(len(marks) == SAMPLE_WAYPOINTS, "%d waypoint symbols on the map" % len(marks))
    check([m.get_attribute("data-name") for m in marks] == names, "the map's symbols are not the waypoints")
    labels = page.find("#map-waypoints [data-test='map-waypoint'] text.map-label")
    check(sorted(l.get_attribute("textContent") for l in labels) == sorted(names),
          "the map's labels: %r" % [l.get_attribute("textContent") for l in labels])
    readable = [l for l in labels if "hidden-label" not in (l.get_attribute("class") or "")]
    check(len(readable) >= 5, "only %d labels are readable on the map" % len(readable))
    lines = page.find("#map-routes [data-test='map-route']")
    check(len(lines) == SAMPLE_ROUTES, "%d route lines" % len(lines))
    dash = rig.driver.execute_script("return getComputedStyle(arguments[0]).strokeDasharray", lines[0])
    check(dash not in ("", "none"), "route lines are not dashed (%r)" % dash)
    track = page.one("#map-track-line")
    drawn = page.until(lambda: (lambda n: n if n >= 2 else None)(track_points(track)), "the track on the map")
    check(track.get_attribute("data-total") == str(SAMPLE_TRACK) and drawn <= SAMPLE_TRACK,
          "the track line: %d points drawn, total %r" % (drawn, track.get_attribute("data-total")))
    scale = page.text("#map-scale-text")
    check(re.fullmatch(r"\d+ k?m", scale), "scale bar %r" % scale)
    check(page.visible("#map-north"), "no north arrow")
    rig.screenshot("map")
    return scale


@scenario("browser.open_backup")
def open_backup(rig):
    _, page = open_page(rig, "--data", rig.config.sample)
    backup_by_api(rig)
    page.go("library")
    row = page.shown("#library-list [data-test='library-row'][data-file='sample.wpt']")
    cells = [c.text for c in row.find_elements("css selector", "td")]
    check(cells[1] == "SIM 315" and cells[3:] == [str(SAMPLE_WAYPOINTS), str(SAMPLE_ROUTES), str(SAMPLE_TRACK)],
          "the library's row: %r" % cells)
    names = open_in_library(page, "sample.wpt")
    check(names == sample_names(rig), "the waypoints' names: %r" % names)
    home = [c.text for c in page.find("#wpt-list tr[data-name='HOME 1'] td")]
    check(home[1:5] == ["HOME 1", "Home sweet home", "48.13397° N, 11.58333° E", "545 m"],
          "the row of HOME 1: %r" % home)
    routes = page.find("#route-list [data-test='route-row']")
    check(len(routes) == SAMPLE_ROUTES, "%d route rows" % len(routes))
    check("HOME 1 → MARIENPL → FRAUENK" in routes[0].text, "route 1 reads %r" % routes[0].text)
    check(page.text("#track-points") == str(SAMPLE_TRACK), "track points: %r" % page.text("#track-points"))
    check(page.text("#track-length").endswith(("m", "km")), "track length %r" % page.text("#track-length"))
    check_map(rig, page, names)
    # "Show all" and "Show the track" frame the map anew; the server sends
    # the track again for each view, with more of its points on the closer
    # one. Zooming changes the scale bar.
    track = page.one("#map-track-line")
    page.click("#map-fit")
    whole = page.until(lambda: page.attr("#map-svg", "data-loading") is None and page.text("#map-scale-text"),
                       "the whole view")
    far = track_points(track)
    page.click("#map-fit-track")
    near = page.until(lambda: (lambda n: n if n > far and page.attr("#map-svg", "data-loading") is None else None)(
        track_points(track)), "more of the track's points than the %d of the whole view" % far)
    check(page.text("#map-scale-text") != whole, "the scale bar did not change for the track")
    rig.screenshot("map-track")
    for _ in range(2):
        page.click("#map-zoom-out")
    page.until(lambda: track_points(track) < near, "fewer of the track's points when zoomed out")
    page.click("#map-fit")
    page.until(lambda: page.text("#map-scale-text") == whole, "Show all to give the whole view back")
    # Backups copied into the library folder while the page is open appear
    # when the Library or Restore's list of backups is shown again.
    shutil.copy(rig.config.sample, os.path.join(rig.library, "copied.wpt"))
    page.go("library")
    page.shown("#library-list [data-test='library-row'][data-file='copied.wpt']")
    shutil.copy(rig.config.sample, os.path.join(rig.library, "copied-2.wpt"))
    page.go("restore")
    page.one("#restore-file option[value='copied-2.wpt']")
    # A backup removed from the folder after the list was read: opening it
    # says so, and neither the map nor the buttons still serve the backup
    # shown before.
    open_in_library(page, "sample.wpt")
    page.go("library")
    os.remove(os.path.join(rig.library, "copied.wpt"))
    page.click("#library-list [data-test='library-row'][data-file='copied.wpt'] a")
    page.until(lambda: "no longer in the library" in page.text("#detail-unit"), "the note that copied.wpt is gone")
    check(page.visible("#map") is None and not page.one("#export-button").is_enabled()
          and not page.one("#restore-ticked-button").is_enabled(),
          "the gone backup's page still offers the map or the buttons of sample.wpt")


def track_points(line):
    text = (line.get_attribute("points") or "").strip()
    return len(text.split()) if text else 0


@scenario("browser.save_gpx")
def save_gpx(rig):
    try:
        import gpxpy
    except ImportError:
        raise Skip("python3-gpxpy is not installed")
    _, page = open_page(rig, "--data", rig.config.sample)
    path = backup_by_api(rig)
    open_in_library(page, "sample.wpt")
    page.click("#export-button")
    page.until(lambda: "sample.gpx" in page.text("#export-status"), "the export's status line")
    saved = os.path.join(rig.library, "sample.gpx")
    downloaded = os.path.join(rig.root, "downloads", "sample.gpx")
    wait_until(lambda: os.path.exists(downloaded) and not os.path.exists(downloaded + ".crdownload"),
               30, "the browser's download of sample.gpx")
    with open(saved, "rb") as a, open(downloaded, "rb") as b:
        check(a.read() == b.read(), "the download differs from sample.gpx in the library")
    with open(downloaded, encoding="utf-8") as f:
        gpx = gpxpy.parse(f)
    wpts = {w.name: w for w in gpx.waypoints}
    check([w.name for w in gpx.waypoints] == sample_names(rig), "the GPX waypoints' names")
    check(abs(wpts["HOME 1"].latitude - 48.1339667) < 1e-6 and abs(wpts["HOME 1"].longitude - 11.5833333) < 1e-6
          and wpts["HOME 1"].elevation == 545 and wpts["HOME 1"].comment == "Home sweet home",
          "HOME 1 in the GPX: %s %s %s %r" % (wpts["HOME 1"].latitude, wpts["HOME 1"].longitude,
                                               wpts["HOME 1"].elevation, wpts["HOME 1"].comment))
    check([[p.name for p in r.points] for r in gpx.routes]
          == [["HOME 1", "MARIENPL", "FRAUENK", "ODEONSPL", "CHIN TWR"],
              ["GAPA STN", "PARTNACH", "KREUZECK", "ALPSPTZE"]], "the GPX routes")
    points = [p for t in gpx.tracks for s in t.segments for p in s.points]
    check(len(points) == SAMPLE_TRACK and points[0].time is not None
          and points[0].time.isoformat().startswith("2003-06-22T14:05:00"),
          "the GPX track: %d points, first at %s" % (len(points), points[0].time if points else None))
    check(os.path.getsize(path) > 0, "the backup is gone after the export")


def tick_waypoints(page, names):
    for name in names:
        page.click("#wpt-list tr[data-name='%s'] input[type=checkbox]" % name)
    page.until(lambda: "%d waypoints" % len(names) in page.text("#tick-summary"), "the tick bar's summary")


def restore_ticked(rig, page, names, file="sample.wpt"):
    """Opens file, ticks names, sends them with the read-back check."""
    open_in_library(page, file)
    tick_waypoints(page, names)
    page.click("#tick-bar-restore")
    page.shown("#view-restore")
    page.until(lambda: page.one("#restore-scope-ticked").is_selected(), "the ticked items chosen")
    check(page.one("#restore-check").is_selected(), "reading back is not the default")
    rig.screenshot("restore-form")
    page.click("#restore-start")


def fresh_unit(rig, *args):
    """Replaces the unit with an empty one on the same device link."""
    for sim in rig.sims:
        sim.stop()
    return rig.start_sim("--speed", "115200", *args)


TICKED = ["HOME 1", "MARIENPL", "ZUGSPTZE"]


def check_restored(rig, page, unit, path):
    """After restore_ticked of TICKED from path into unit: the page says
    sent and checked, the unit got exactly those lines, Verify shows each."""
    check(page.outcome("#restore-result", 120) == "checked", "the restore: %r" % page.text("#restore-result"))
    rig.screenshot("restore")
    # The unit received exactly the three lines of the backup, in the
    # backup's order, and nothing of the routes or the track.
    want = [l for l in sentences(path) if l.startswith("$PMGNWPL") and l.split(",")[7] in TICKED]
    got = [t for t in unit.received() if t.startswith(("$PMGNWPL", "$PMGNRTE", "$PMGNTRK"))]
    check(got == want, "the unit received %r, want %r" % (got, want))
    check(sentences(unit.saved_path) == want, "the unit holds %r" % sentences(unit.saved_path))
    check(unit.modes_off(), "the unit is left in a mode")
    page.click("#restore-see-check")
    page.shown("#verify-panel")
    items = {r.get_attribute("data-item"): r.get_attribute("data-status")
             for r in page.find("#verify-items [data-test='verify-item']")}
    check(items == {n: "equal" for n in TICKED}, "the check's items: %r" % items)
    tally = page.one("#verify-summary [data-test='verify-tally'][data-list='waypoints']")
    check((tally.get_attribute("data-equal"), tally.get_attribute("data-differ"), tally.get_attribute("data-missing"))
          == ("3", "0", "0"), "the waypoints' tally: %s" % tally.text)
    rig.screenshot("verify")


@scenario("browser.restore_selection")
def restore_selection(rig):
    _, page = open_page(rig, "--data", rig.config.sample)
    path = backup_by_api(rig)
    unit = fresh_unit(rig)
    restore_ticked(rig, page, TICKED)
    check_restored(rig, page, unit, path)


@scenario("browser.verify_differs")
def verify_differs(rig):
    _, page = open_page(rig, "--data", rig.config.sample)
    backup_by_api(rig)
    # A unit that acknowledges the second waypoint sent and does not keep it.
    unit = fresh_unit(rig, "--drop", "2")
    restore_ticked(rig, page, TICKED)
    check(page.outcome("#restore-result", 120) == "differs", "the restore: %r" % page.text("#restore-result"))
    page.click("#restore-see-check")
    page.shown("#verify-panel")
    check(page.attr("#verify-headline", "data-outcome") == "differs", "the headline: %r" % page.text("#verify-headline"))
    items = {r.get_attribute("data-item"): r.get_attribute("data-status")
             for r in page.find("#verify-items [data-test='verify-item']")}
    check(items == {TICKED[1]: "missing"}, "the items that differ: %r" % items)
    tally = page.one("#verify-summary [data-test='verify-tally'][data-list='waypoints']")
    check((tally.get_attribute("data-equal"), tally.get_attribute("data-missing")) == ("2", "1"),
          "the waypoints' tally: %s" % tally.text)
    check([l.split(",")[7] for l in sentences(unit.saved_path)] == [TICKED[0], TICKED[2]],
          "the unit holds %r" % sentences(unit.saved_path))
    rig.screenshot("verify-differs")


@scenario("browser.cancel_backup")
def cancel_backup(rig):
    # A long track at 38,400 bps: the backup runs for a minute unless cancelled.
    sim, page = open_page(rig, "--data", rig.config.sample, "--track-points", "5000", speed=38400,
                          reads_backups=False)
    page.go("backup")
    name = page.attr("#backup-file", "value")
    # An older backup of that name appears meanwhile (another window, say):
    # the new one may replace it only when it is complete.
    os.makedirs(rig.library, exist_ok=True)
    old = os.path.join(rig.library, name)
    shutil.copy(rig.config.sample, old)
    with open(old, "rb") as f:
        old_bytes = f.read()
    page.click("#backup-start")
    page.click("#overwrite-replace")
    page.until(lambda: (lambda r: r is not None and int(r.get_attribute("data-count") or 0) >= 20)(
        page.progress_row("backup-progress", "track")), "the track's backup to be under way")
    page.click("#backup-cancel")
    check(page.outcome("#backup-result") == "cancelled", "after Cancel: %r" % page.text("#backup-result"))
    rig.screenshot("cancelled")
    with open(old, "rb") as f:
        check(f.read() == old_bytes, "the older backup was changed by the cancelled one")
    check(sorted(os.listdir(rig.library)) == [name], "the library holds %r" % os.listdir(rig.library))
    wait_until(sim.modes_off, 10, "the unit to be out of its modes")


@scenario("browser.unplugged")
def unplugged(rig):
    # The cable comes out after 100 of the unit's 345 sentences.
    sim, page = open_page(rig, "--data", rig.config.sample, "--hangup-after", "100", reads_backups=False)
    page.go("backup")
    page.click("#backup-start")
    check(page.outcome("#backup-result") == "failed", "after the hang-up: %r" % page.text("#backup-result"))
    card = page.text("#backup-result")
    message = page.text("#backup-result [data-test='error-message']")
    check(message and "cable" in card.lower(), "the failure does not say what to do: %r" % card)
    job = [j for j in rig.api("GET", "/api/state")["jobs"] if j["kind"] == "backup"][-1]
    check(job["message"] == message and str(job["exitCode"]) in page.text("#backup-result [data-test='exit-code']"),
          "the card shows %r, the program said %r (%s)" % (message, job["message"], job["exitCode"]))
    left = os.listdir(rig.library) if os.path.isdir(rig.library) else []
    check(left == [], "the failed backup left %r in the library" % left)
    rig.screenshot("unplugged")


@scenario("browser.no_device")
def no_device(rig):
    rig.needs_events()
    rig.write_settings(os.path.join(rig.root, "no-such-device"))
    rig.start_ui()
    rig.open_browser()
    page = Page(rig)
    page.ready()
    page.go("connection")
    page.click("#identify-button")
    # The user learns which device could not be used, not only that the
    # unit did not answer.
    problem = page.shown("#conn-problem", 60)
    page.until(lambda: "no-such-device" in problem.text and page.text("#conn-error-message"),
               "the problem to name the device (shown: %r)" % problem.text)
    check(page.visible("#unit-facts") is None, "a unit is shown although none answered")
    rig.screenshot("no-device")



# A plan from a phone: names longer than the unit's six characters, two of
# which become one name, and a comment longer than a unit keeps; a route
# through the three waypoints.
ALPS_GPX = """<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="a phone" xmlns="http://www.topografix.com/GPX/1/1">
 <wpt lat="47.42111" lon="10.98528"><ele>2962</ele><name>Zugspitze summit</name>
  <cmt>Highest summit of Germany, cable car from the Eibsee</cmt><sym>Summit</sym></wpt>
 <wpt lat="47.41650" lon="10.97920"><name>Zugspitze hut</name></wpt>
 <wpt lat="47.45694" lon="10.97222"><name>Eibsee</name><sym>Campground</sym></wpt>
 <rte><name>Up</name>
  <rtept lat="47.45694" lon="10.97222"><name>Eibsee</name></rtept>
  <rtept lat="47.41650" lon="10.97920"><name>Zugspitze hut</name></rtept>
  <rtept lat="47.42111" lon="10.98528"><name>Zugspitze summit</name></rtept>
 </rte>
</gpx>
"""


@scenario("browser.import_gpx")
def import_gpx(rig):
    # An empty unit, not identified: the import follows the rules every unit takes.
    unit, page = open_page(rig)
    plan = os.path.join(rig.root, "alps.gpx")
    with open(plan, "w", encoding="utf-8") as f:
        f.write(ALPS_GPX)
    page.go("library")
    page.one("#gpx-input-library").send_keys(plan)
    page.shown("#import-panel[data-state='done']")
    changes = {(r.get_attribute("data-kind"), r.get_attribute("data-item")): r
               for r in page.find("#import-change-list [data-test='import-change']")}
    want = {("name-shortened", "Zugspitze summit"): "ZUGSPI", ("name-unique", "Zugspitze hut"): "ZUGSP1",
            ("comment-cut", "Zugspitze summit"): "Highest summit of Germany cable car from the E"}
    got = {k: changes[k].find_elements("css selector", "td")[-1].text for k in want if k in changes}
    check(got == want, "the import's changes: %r (rows: %r)" % (got, sorted(changes)))
    check("alps.wpt" in page.text("#import-summary"), "the summary: %r" % page.text("#import-summary"))
    rig.screenshot("import")
    # The page is on Restore with the prepared file chosen, the whole of it.
    page.shown("#view-restore")
    page.until(lambda: page.one("#restore-file").get_attribute("value") == "alps.wpt", "alps.wpt chosen")
    page.click("#restore-start")
    check(page.outcome("#restore-result", 120) == "checked", "the restore: %r" % page.text("#restore-result"))
    routes_text = "#restore-progress [data-list='routes'] [data-test='progress-text']"
    check(page.text(routes_text) == "Done: 1 route", "the routes' row says %r" % page.text(routes_text))
    rig.screenshot("import-restored")
    path = os.path.join(rig.library, "alps.wpt")
    got = [t for t in unit.received() if t.startswith(("$PMGNWPL", "$PMGNRTE", "$PMGNTRK"))]
    check(got == sentences(path), "the unit received %r, the file holds %r" % (got, sentences(path)))
    check([l.split(",")[7] for l in got if l.startswith("$PMGNWPL")] == ["ZUGSPI", "ZUGSP1", "EIBSEE"]
          and len(got) == 5, "the unit received %r" % got)
    check(sentences(unit.saved_path) == got, "the unit holds %r" % sentences(unit.saved_path))
    check(unit.modes_off(), "the unit is left in a mode")
