"""Refusals of the real trelkin-ui program, as plain HTTP requests.

The server's own tests (tests/ui/server_test.cpp) go through each rule's
table of cases against a server in their process with a stand-in trelkin.
These run one request of each kind against the program as installed,
with the real trelkin children and a simulated unit named in the
settings, and look at what only that shows: that a refused request never
reached the unit or the disk, that the cap and the busy rule hold for the
real jobs, and that the program listens on loopback addresses alone.
"""

import errno
import json
import os
import socket
import urllib.parse

from uirig import check, scenario, wait_until

CAP = 64 * 1024 * 1024


def expect_headers(headers, what):
    """The headers every response carries, refusals included."""
    csp = headers.get("content-security-policy", "")
    check("frame-ancestors 'none'" in csp and "script-src 'self'" in csp
          and "'unsafe-inline'" not in csp, "%s: Content-Security-Policy %r" % (what, csp))
    check(headers.get("x-content-type-options", "").lower() == "nosniff", "%s: no nosniff" % what)


def tree(folder):
    """Every file below folder with its size and time, but the settings,
    which the program may write."""
    out = {}
    for dirpath, _, files in os.walk(folder):
        for name in files:
            p = os.path.join(dirpath, name)
            if "/.config/trelkin/" not in p:
                st = os.stat(p)
                out[p] = (st.st_size, st.st_mtime_ns)
    return out


@scenario("security.refusals")
def refusals(rig):
    # 4,800 bps and a long track: the backup started last is still running
    # when the second job is asked for.
    sim = rig.start_sim("--speed", "4800", "--data", rig.config.sample, "--track-points", "3000")
    rig.write_settings(sim.link, 4800)
    rig.start_ui()
    os.makedirs(rig.library, exist_ok=True)
    with open(os.path.join(rig.documents, "outside.wpt"), "w") as f:
        f.write("; outside the library\r\n")
    before = tree(rig.home)
    s = rig.secret
    wrong = ("0" if s[0] != "0" else "1") + s[1:]
    port = rig.port
    identify = ("POST", "/api/identify", {})
    cases = [
        # what, (method, path, body), request options, status
        ("no secret", ("GET", "/api/state", None), dict(cookie=False), 403),
        ("no secret", identify, dict(cookie=False, token=False), 403),
        ("a wrong secret", identify, dict(cookie=False, token=False, headers={
            "Cookie": "trelkin_session=" + wrong, "X-Trelkin-Token": wrong}), 403),
        ("the cookie without the header", identify, dict(token=False), 403),
        ("a foreign Host", identify, dict(host="evil.example:%d" % port), 403),
        ("a foreign Origin", identify, dict(headers={"Origin": "http://evil.example"}), 403),
        ("a name with ..", ("POST", "/api/backup", {"lists": ["waypoints"], "file": "../outside.wpt",
                                                    "overwrite": True}), {}, 400),
        ("a name with ..", ("GET", "/api/download?file=" + urllib.parse.quote("../outside.wpt", safe=""),
                            None), {}, 400),
    ]
    for what, (method, path, body), options, status in cases:
        got, headers, data = rig.request(method, path, body=body, **options)
        check(got == status, "%s (%s %s): HTTP %d, want %d; %r" % (what, method, path, got, status, data[:200]))
        check(s.encode() not in data and b"outside the library" not in data, what + ": the answer gives too much")
        expect_headers(headers, what)
    for path in ("/../../../../etc/passwd", "/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd"):
        got, _, data = rig.request("GET", path)
        check(got >= 400 and b"root:" not in data, "GET %s: HTTP %d" % (path, got))
    status = send_upload(rig, CAP + 1)
    check(status == 413, "an upload of 64 MiB + 1 byte: HTTP %s, want 413" % status)
    check(sim.received() == [], "a refused request reached the unit: %r" % sim.received()[:3])
    wait_until(lambda: tree(rig.home) == before, 10, "the refused requests to leave no file (changed: %s)"
               % sorted(set(tree(rig.home)) ^ set(before)))

    # A second job on a busy device.
    first = rig.api("POST", "/api/backup", {"lists": ["waypoints", "routes", "track"], "file": "first.wpt",
                                            "overwrite": False})
    wait_until(lambda: any(t.startswith("$PMGNCMD,WAYPOINT") for t in sim.received()), 30,
               "the backup to reach the unit")
    got, headers, data = rig.request(*identify)
    check(got == 409 and json.loads(data).get("error") == "busy", "identify during a backup: HTTP %d %r"
          % (got, data[:200]))
    check(rig.api("GET", "/api/jobs/%s" % first["job"])["state"] == "running", "the backup did not survive")
    rig.api("POST", "/api/jobs/%s/cancel" % first["job"])
    check(rig.wait_job(first["job"])["state"] == "cancelled", "the backup was not cancelled")
    wait_until(sim.modes_off, 10, "the unit to be out of its modes")


def send_upload(rig, size):
    """Sends a GPX upload of size bytes with its length declared; the status
    the server answered, or what ended the exchange before an answer."""
    import http.client
    conn = http.client.HTTPConnection("127.0.0.1", rig.port, timeout=60)
    try:
        conn.putrequest("POST", "/api/import?name=big.gpx")
        conn.putheader("Cookie", "trelkin_session=" + rig.secret)
        conn.putheader("X-Trelkin-Token", rig.secret)
        conn.putheader("Content-Type", "application/gpx+xml")
        conn.putheader("Content-Length", str(size))
        conn.endheaders()
        block = b"<gpx>" + b" " * (1024 * 1024 - 5)
        sent = 0
        try:
            while sent < size:
                piece = block[:min(len(block), size - sent)]
                conn.send(piece)
                sent += len(piece)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the server refused and closed; its answer may still be there
        try:
            return conn.getresponse().status
        except (ConnectionResetError, http.client.RemoteDisconnected, BrokenPipeError) as e:
            return "no answer (%s)" % type(e).__name__
    finally:
        conn.close()


@scenario("security.loopback")
def loopback(rig):
    rig.write_settings(os.path.join(rig.root, "gps"))
    rig.start_ui()
    port = rig.port
    # The port answers on ::1, where the machine has IPv6 ...
    if socket.has_ipv6:
        try:
            with socket.create_connection(("::1", port), timeout=5):
                pass
        except OSError as e:
            check(e.errno in (errno.EAFNOSUPPORT, errno.EADDRNOTAVAIL),
                  "[::1]:%d refused a connection: %s" % (port, e))
    # ... and on no address of another interface.
    for address in outside_addresses():
        try:
            with socket.create_connection((address, port), timeout=5):
                check(False, "trelkin-ui answers on %s, not a loopback address" % address)
        except OSError:
            pass


def outside_addresses():
    """This machine's IPv4 addresses other than loopback (none offline)."""
    found = set()
    try:
        for info in socket.getaddrinfo(socket.gethostname(), None, socket.AF_INET):
            found.add(info[4][0])
    except OSError:
        pass
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.connect(("10.255.255.255", 1))  # no packet is sent
            found.add(s.getsockname()[0])
    except OSError:
        pass
    return sorted(a for a in found if not a.startswith("127."))
