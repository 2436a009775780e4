#!/usr/bin/env python3
"""Writes a backup file as trelkin ba makes it: WAYPOINTS waypoints (the
first 200 with a comment), ROUTES routes of 24 points through them, and
POINTS track points, one a second.

    gpx_make_backup.py POINTS WAYPOINTS ROUTES OUT
"""
import sys


def sentence(body):
    total = 0
    for c in body[1:]:
        total ^= ord(c)
    return "%s*%02X" % (body, total)


def main():
    points, waypoints, routes, out = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    icons = "abcdefghijklmnopqrst"
    with open(out, "w", newline="", encoding="utf-8") as f:
        def line(text):
            f.write(text + "\r\n")

        def header(name):
            line("; %s backup created by Trelkin 1.00\u00df on Tue, 22.12.2026" % name)
            line("; GPS Unit: SIM 315[15] 2.30.")

        header("WAYPOINT")
        for i in range(waypoints):
            lat = 4800 + (i % 40) * 1.013
            lon = 1130 + (i % 25) * 1.017
            comment = "Comment %d" % i if i < 200 else ""
            line(sentence("$PMGNWPL,%08.3f,N,%09.3f,E,%07d,M,W%05d,%s,%s"
                          % (lat, lon, 500 + i, i, comment, icons[i % 20])))
        header("ROUTE")
        for r in range(routes):
            names = ["W%05d" % ((r * 25 + k) % max(waypoints, 1)) for k in range(24)]
            for j in range(12):
                line(sentence("$PMGNRTE,12,%d,c,%d,%s,a,%s,b" % (j + 1, r + 1, names[2 * j], names[2 * j + 1])))
        header("TRACK")
        for i in range(points):
            s = i % 86400
            day = 1 + (i // 86400) % 28
            lat = 4800 + (i % 50000) * 0.001
            lon = 1130 + (i % 20000) * 0.001
            line(sentence("$PMGNTRK,%08.3f,N,%09.3f,E,%05d,M,%02d%02d%02d.00,A,,%02d0603"
                          % (lat, lon, 500 + i % 100, s // 3600, s // 60 % 60, s % 60, day)))


if __name__ == "__main__":
    main()
