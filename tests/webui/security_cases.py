"""Refusals of the real trelkin-ui process, as plain HTTP requests.

Each case starts the program with a simulated unit named in the settings,
so a request that should have been refused but started a job would show in
the unit's transcript; the checks look there as well as at the status.
"""

import errno
import json
import os
import socket

from uirig import check, scenario, wait_until

SECURITY_HEADERS = {
    "x-content-type-options": "nosniff",
    "referrer-policy": "no-referrer",
}


def expect_headers(headers, what):
    """The headers every response carries, refusals included."""
    csp = headers.get("content-security-policy", "")
    check("frame-ancestors 'none'" in csp and "script-src 'self'" in csp
          and "'unsafe-inline'" not in csp, "%s: Content-Security-Policy %r" % (what, csp))
    for key, value in SECURITY_HEADERS.items():
        check(headers.get(key, "").lower() == value, "%s: %s is %r" % (what, key, headers.get(key)))


def refused(rig, status, method, path, **kw):
    got, headers, body = rig.request(method, path, **kw)
    what = "%s %s %s" % (method, path, {k: v for k, v in kw.items() if k != "body"})
    check(got == status, "%s: HTTP %d, want %d; %r" % (what, got, status, body[:200]))
    check(rig.secret.encode() not in body, what + ": the answer holds the secret")
    expect_headers(headers, what)
    return body


def start(rig, *sim_args, speed=115200):
    sim = rig.start_sim("--speed", str(speed), *sim_args)
    rig.write_settings(sim.link, speed)
    rig.start_ui()
    return sim


def no_unit_traffic(sim, what):
    check(sim.received() == [], "%s reached the unit: %r" % (what, sim.received()[:3]))


@scenario("security.secret")
def secret(rig):
    sim = start(rig, "--data", rig.config.sample)
    s = rig.secret
    wrong = ("0" if s[0] != "0" else "1") + s[1:]
    # Without the cookie, or with a wrong one, nothing is served.
    for path in ("/", "/index.html", "/api/state", "/api/library", "/api/events"):
        refused(rig, 403, "GET", path, cookie=False)
        refused(rig, 403, "GET", path, headers={"Cookie": "trelkin_session=" + wrong}, cookie=False)
    body = refused(rig, 403, "GET", "/?token=" + wrong, cookie=False)
    check(b"trelkin-ui" in body or b"address" in body.lower(),
          "the refusal does not say to open the address trelkin-ui printed: %r" % body[:300])
    # The one-time address sets the session cookie, out of reach of scripts
    # and of other sites, and sends the browser on without the secret.
    status, headers, _ = rig.request("GET", "/?token=" + s, cookie=False)
    check(status == 303 and headers.get("location") in ("/", rig.base + "/"),
          "GET /?token=SECRET: HTTP %d to %r" % (status, headers.get("location")))
    cookie = headers.get("set-cookie", "")
    attributes = [a.strip().lower() for a in cookie.split(";")]
    check(attributes[0] == "trelkin_session=" + s and "httponly" in attributes
          and "samesite=strict" in attributes and "path=/" in attributes,
          "session cookie %r" % cookie)
    expect_headers(headers, "the token address")
    status, headers, _ = rig.request("GET", "/api/state")
    check(status == 200 and headers.get("cache-control", "").lower() == "no-store",
          "GET /api/state with the cookie: HTTP %d, Cache-Control %r" % (status, headers.get("cache-control")))
    expect_headers(headers, "GET /api/state")
    # An action needs the secret in its header too: the cookie alone is what
    # a forged cross-site form would carry.
    for headers in ({}, {"X-Trelkin-Token": wrong}):
        refused(rig, 403, "POST", "/api/identify", body={}, token=False, headers=headers)
    refused(rig, 403, "POST", "/api/identify", body={}, cookie=False)
    no_unit_traffic(sim, "a refused identify")
    # An action as a page's GET (a link or an image) does nothing either.
    got, _, _ = rig.request("GET", "/api/identify")
    check(got in (404, 405), "GET /api/identify: HTTP %d" % got)
    no_unit_traffic(sim, "GET /api/identify")


@scenario("security.origin")
def origin(rig):
    sim = start(rig, "--data", rig.config.sample)
    port = rig.port
    # A page of another site reached through a name that resolves to the
    # loopback address (DNS rebinding) sends its own name as Host.
    for host in ("evil.example:%d" % port, "evil.example", "127.0.0.1:%d" % (port + 1),
                 "127.0.0.1", "127.0.0.1.evil.example:%d" % port, ""):
        refused(rig, 403, "GET", "/api/state", host=host)
        refused(rig, 403, "POST", "/api/identify", body={}, host=host)
    for host in ("127.0.0.1:%d" % port, "localhost:%d" % port, "[::1]:%d" % port):
        got, _, _ = rig.request("GET", "/api/state", host=host)
        check(got == 200, "Host %s: HTTP %d" % (host, got))
    for origin in ("http://evil.example", "null", "http://127.0.0.1:%d" % (port + 1),
                   "https://127.0.0.1:%d" % port, "http://localhost.evil.example:%d" % port):
        refused(rig, 403, "GET", "/api/state", headers={"Origin": origin})
        refused(rig, 403, "POST", "/api/identify", body={}, headers={"Origin": origin})
    no_unit_traffic(sim, "a request from a foreign Host or Origin")
    got, _, _ = rig.request("GET", "/api/state", headers={"Origin": "http://localhost:%d" % port})
    check(got == 200, "Origin of the page itself: HTTP %d" % got)
    # Loopback only: the port answers on ::1 (where the machine has IPv6)
    # and on no address of another interface.
    if socket.has_ipv6:
        try:
            with socket.create_connection(("::1", port), timeout=5):
                pass
        except OSError as e:
            # EAFNOSUPPORT, EADDRNOTAVAIL: this machine has no IPv6 loopback.
            check(e.errno in (errno.EAFNOSUPPORT, errno.EADDRNOTAVAIL),
                  "[::1]:%d refused a connection: %s" % (port, e))
    for address in outside_addresses():
        try:
            with socket.create_connection((address, port), timeout=5):
                check(False, "trelkin-ui answers on %s, not a loopback address" % address)
        except (ConnectionRefusedError, socket.timeout, OSError):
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


BAD_NAMES = ["../outside.wpt", "..", "../../etc/passwd", "/etc/passwd", "sub/x.wpt",
             "sub\\x.wpt", "C:x.wpt", "CON", "nul.wpt", "COM1.wpt", "x\x01.wpt", ""]


@scenario("security.paths")
def paths(rig):
    sim = start(rig, "--data", rig.config.sample)
    os.makedirs(rig.library, exist_ok=True)
    outside = os.path.join(rig.documents, "outside.wpt")
    with open(outside, "w") as f:
        f.write("$PMGNWPL,4808.038,N,01135.000,E,0000545,M,SECRET,outside the library,a*00\r\n")
    before = tree(rig.home)
    from urllib.parse import quote
    for name in BAD_NAMES:
        q = quote(name, safe="")
        for method, path, body in (
                ("GET", "/api/backup?file=" + q, None),
                ("GET", "/api/track?file=%s&bbox=0,0,1,1&width=100&height=100" % q, None),
                ("GET", "/api/download?file=" + q, None),
                ("POST", "/api/backup", {"lists": ["waypoints"], "file": name, "overwrite": True}),
                ("POST", "/api/export", {"file": name}),
                ("POST", "/api/restore", {"file": name, "items": None, "check": False}),
                ("POST", "/api/import?name=" + q, b"<gpx/>")):
            body_bytes = refused(rig, 400, method, path, body=body)
            check(b"SECRET" not in body_bytes and b"root:" not in body_bytes,
                  "%s %s: the answer holds a file from outside the library" % (method, path))
    # The page's own files: a path that climbs out is not served.
    for path in ("/../../../../etc/passwd", "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
                 "/..%2f..%2f..%2fetc%2fpasswd", "/static/..%2f..%2f..%2f..%2fetc%2fpasswd",
                 "/%2e%2e%5c%2e%2e%5cetc%5cpasswd"):
        got, _, body = rig.request("GET", path)
        check(got >= 400 and b"root:" not in body, "GET %s: HTTP %d %r" % (path, got, body[:100]))
    no_unit_traffic(sim, "a job with a refused file name")
    check(tree(rig.home) == before, "files changed outside the library: %s"
          % sorted(set(tree(rig.home)) ^ set(before)))


def tree(folder):
    out = {}
    for dirpath, _, files in os.walk(folder):
        for name in files:
            p = os.path.join(dirpath, name)
            if "/.config/trelkin/" in p:  # the settings the program may rewrite
                continue
            st = os.stat(p)
            out[p] = (st.st_size, st.st_mtime_ns)
    return out


CAP = 64 * 1024 * 1024


@scenario("security.upload_cap")
def upload_cap(rig):
    start(rig)
    before = tree(rig.home)
    # Declared too large: refused from the header, before the body is read.
    status = send_upload(rig, CAP + 1, chunked=False)
    check(status == 413, "an upload of 64 MiB + 1 byte: HTTP %s, want 413" % status)
    # A stream without a declared length is cut off at the cap as it comes.
    status = send_upload(rig, CAP + 1024 * 1024, chunked=True)
    check(status == 413, "a chunked upload past 64 MiB: HTTP %s, want 413" % status)
    got, _, _ = rig.request("GET", "/api/state")
    check(got == 200, "trelkin-ui does not answer after the uploads: HTTP %d" % got)
    wait_until(lambda: tree(rig.home) == before, 10, "the uploads' temporary files to go (left: %s)"
               % sorted(set(tree(rig.home)) - set(before)))
    check(not leftover_uploads(rig), "the uploads left temporary files: %s" % leftover_uploads(rig))


def leftover_uploads(rig):
    tmp = os.environ.get("TMPDIR", "/tmp")
    return [n for n in os.listdir(tmp) if "trelkin" in n.lower() and "upload" in n.lower()
            and os.stat(os.path.join(tmp, n)).st_mtime >= rig.started]


def send_upload(rig, size, chunked):
    """Sends a GPX upload of size bytes; the status the server answered, or
    the error that ended the exchange before any answer."""
    import http.client
    conn = http.client.HTTPConnection("127.0.0.1", rig.port, timeout=60)
    try:
        conn.putrequest("POST", "/api/import?name=big.gpx")
        conn.putheader("Cookie", "trelkin_session=" + rig.secret)
        conn.putheader("X-Trelkin-Token", rig.secret)
        conn.putheader("Content-Type", "application/gpx+xml")
        if chunked:
            conn.putheader("Transfer-Encoding", "chunked")
        else:
            conn.putheader("Content-Length", str(size))
        conn.endheaders()
        block = b"<gpx>" + b" " * (1024 * 1024 - 5)
        sent = 0
        try:
            while sent < size:
                piece = block[:min(len(block), size - sent)]
                conn.send(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
                sent += len(piece)
            if chunked:
                conn.send(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError):
            pass  # the server refused and closed; its answer may still be there
        try:
            return conn.getresponse().status
        except (ConnectionResetError, http.client.RemoteDisconnected, BrokenPipeError) as e:
            return "no answer (%s)" % type(e).__name__
    finally:
        conn.close()


@scenario("security.busy")
def busy(rig):
    # A unit slow enough that its backup is still running when the second
    # request comes: 4,800 bps and a long track.
    sim = start(rig, "--data", rig.config.sample, "--track-points", "3000", speed=4800)
    first = rig.api("POST", "/api/backup", {"lists": ["waypoints", "routes", "track"],
                                              "file": "first.wpt", "overwrite": False})
    wait_until(lambda: any(t.startswith("$PMGNCMD,WAYPOINT") for t in sim.received()), 30,
               "the first backup to reach the unit")
    for path, body in (("/api/backup", {"lists": ["waypoints"], "file": "second.wpt", "overwrite": False}),
                       ("/api/identify", {}),
                       ("/api/restore", {"file": "first.wpt", "items": None, "check": False})):
        got, _, data = rig.request("POST", path, body=body)
        check(got == 409, "POST %s during a backup: HTTP %d %r" % (path, got, data[:200]))
        answer = json.loads(data)
        check(answer.get("error") == "busy" and answer.get("message"),
              "POST %s during a backup: %r" % (path, answer))
    job = rig.api("GET", "/api/jobs/%s" % first["job"])
    check(job["state"] == "running", "the first backup did not survive the refusals: %r" % job)
    rig.api("POST", "/api/jobs/%s/cancel" % first["job"])
    job = rig.wait_job(first["job"])
    check(job["state"] == "cancelled", "the cancelled backup ended %r" % job["state"])
    wait_until(sim.modes_off, 10, "the unit to be out of its modes after the cancel")
    check(not os.path.exists(os.path.join(rig.library, "second.wpt")), "the refused backup wrote its file")
    # The device is free again.
    again = rig.api("POST", "/api/identify", {})
    check(rig.wait_job(again["job"])["state"] == "done", "identify after the cancel did not succeed")
