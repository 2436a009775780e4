#!/usr/bin/env python3
"""Writes sample.wpt, the simulated unit's sample data, in the backup format:
40 waypoints around Munich and the Bavarian Alps, two routes over them and a
300-point track (a walk through the Englischer Garten). Four waypoints carry
comments long enough (up to the units' 46 characters) to take their
sentences past NMEA's 82 characters, as real units send them. Deterministic: run
it again and the file comes out the same.

    python3 sim/data/make_sample.py [OUTPUT]   (default: beside this script)
    python3 sim/data/make_sample.py --check [FILE]

--check reads FILE (default: the sample) with GPSBabel's magellan reader, one
list kind at a time, and prints what it found.
"""
import math
import os
import re
import subprocess
import sys
import tempfile

# name (at most 8 characters), comment, latitude, longitude, altitude (m), icon
WAYPOINTS = [
    ("HOME 1", "Home sweet home", 48.13397, 11.58333, 545, "a"),
    ("MARIENPL", "Marienplatz", 48.13743, 11.57549, 519, "b"),
    ("FRAUENK", "Frauenkirche", 48.13862, 11.57334, 520, "c"),
    ("VIKTUALM", "Viktualienmarkt", 48.13510, 11.57630, 518, "d"),
    ("ODEONSPL", "", 48.14240, 11.57760, 516, "e"),
    ("CHIN TWR", "Chinese Tower", 48.15270, 11.59210, 510, "f"),
    ("MONOPTER", "Monopteros", 48.14990, 11.58940, 519, "g"),
    ("EISBACH", "Surfers wave", 48.14360, 11.58790, 508, "h"),
    ("KLEINHS", "Kleinhesseloher See boat hire and beer gardens", 48.16050, 11.59710, 505, "i"),
    ("OLYMPTRM", "Olympic tower", 48.17440, 11.55390, 520, "j"),
    ("BMW WELT", "", 48.17710, 11.55620, 508, "k"),
    ("NYMPHBG", "Nymphenburg palace and parks", 48.15830, 11.50330, 523, "l"),
    ("THERESWS", "Theresienwiese", 48.13160, 11.54970, 531, "m"),
    ("DEUTMUS", "Deutsches Museum", 48.12990, 11.58340, 517, "n"),
    ("TIERPARK", "Hellabrunn zoo", 48.09790, 11.55530, 526, "o"),
    ("FLAUCHER", "Isar gravel banks", 48.10810, 11.55620, 524, "p"),
    ("STARNBRG", "Starnberg station", 47.99850, 11.34020, 587, "a"),
    ("ANDECHS", "Monastery", 47.97470, 11.18190, 711, "b"),
    ("HERRSCHG", "Herrsching pier", 48.00110, 11.17350, 536, "c"),
    ("MURNAU", "", 47.68060, 11.20110, 688, "d"),
    ("KOCHEL", "Kochel am See", 47.65910, 11.36710, 605, "e"),
    ("HERZGSTD", "Herzogstand summit and ridge to Heimgarten", 47.62200, 11.31850, 1731, "f"),
    ("WALCHEN", "Walchensee shore", 47.59520, 11.34220, 802, "g"),
    ("GAPA STN", "Garmisch station", 47.49150, 11.09640, 705, "h"),
    ("PARTNACH", "Partnach gorge", 47.46930, 11.11790, 801, "i"),
    ("ZUGSPTZE", "Top of Germany by rack railway or cable car", 47.42110, 10.98540, 2962, "j"),
    ("EIBSEE", "Eibsee lake", 47.45640, 10.97700, 973, "k"),
    ("ALPSPTZE", "", 47.42400, 11.04740, 2628, "l"),
    ("KREUZECK", "Kreuzeck hut", 47.44620, 11.06420, 1651, "m"),
    ("MITTENWD", "Mittenwald", 47.44230, 11.26110, 913, "n"),
    ("KARWNDL", "Karwendel station", 47.43520, 11.29570, 2244, "o"),
    ("TEGERNSE", "Tegernsee", 47.71030, 11.75770, 732, "p"),
    ("WALLBERG", "Wallberg summit", 47.66320, 11.79570, 1722, "a"),
    ("SCHLIERS", "Schliersee", 47.73610, 11.86020, 784, "b"),
    ("WENDELST", "Wendelstein", 47.70380, 12.01190, 1838, "c"),
    ("CHIEMSEE", "Prien pier", 47.85640, 12.35140, 518, "d"),
    ("HERRNCHM", "Herrenchiemsee", 47.86110, 12.39940, 520, "e"),
    ("WPT 38", "", 48.35320, 11.78610, 453, "f"),
    ("FREISING", "Weihenstephan", 48.39560, 11.72860, 470, "g"),
    ("DACHAU", "Old town", 48.25990, 11.43420, 505, "h"),
]

ROUTES = [
    (1, ["HOME 1", "MARIENPL", "FRAUENK", "ODEONSPL", "CHIN TWR"]),
    (2, ["GAPA STN", "PARTNACH", "KREUZECK", "ALPSPTZE"]),
]


def checksum(body):
    value = 0
    for ch in body:
        value ^= ord(ch)
    return "%02X" % value


def sentence(fields):
    body = ",".join(fields)
    return "$" + body + "*" + checksum(body)


def angle(degrees, longitude):
    hemi = ("E" if degrees >= 0 else "W") if longitude else ("N" if degrees >= 0 else "S")
    thousandths = round(abs(degrees) * 60000)
    deg, rest = divmod(thousandths, 60000)
    text = ("%03d" if longitude else "%02d") % deg + "%02d.%03d" % divmod(rest, 1000)
    return text, hemi


def waypoint_lines():
    out = []
    for name, comment, lat, lon, alt, icon in WAYPOINTS:
        la, lah = angle(lat, False)
        lo, loh = angle(lon, True)
        out.append(sentence(["PMGNWPL", la, lah, lo, loh, "%07d" % alt, "M", name, comment, icon]))
    return out


def route_lines():
    icons = {w[0]: w[5] for w in WAYPOINTS}
    out = []
    for number, names in ROUTES:
        legs = [names[i:i + 2] for i in range(0, len(names), 2)]
        for index, leg in enumerate(legs, 1):
            fields = ["PMGNRTE", str(len(legs)), str(index), "c", str(number)]
            for name in leg:
                fields += [name, icons[name]]
            if len(leg) == 1:
                fields.append("")
            out.append(sentence(fields))
    return out


def track_lines(count=300):
    state = 1999
    lat, lon, alt, heading = 48.15270, 11.59210, 510.0, 0.3
    seconds = 14 * 3600 + 5 * 60
    out = []
    for _ in range(count):
        la, lah = angle(lat, False)
        lo, loh = angle(lon, True)
        hms = "%02d%02d%02d.00" % (seconds // 3600, seconds // 60 % 60, seconds % 60)
        out.append(sentence(["PMGNTRK", la, lah, lo, loh, "%05d" % round(alt), "M", hms, "A", "",
                             "220603"]))
        state = (state * 1103515245 + 12345) % 2**31
        heading += (state / 2**31 - 0.5) * 0.5
        step = 12.0 + (state % 1000) / 100.0  # metres in 10 s, a brisk walk
        lat += step * math.cos(heading) / 111320.0
        lon += step * math.sin(heading) / (111320.0 * math.cos(math.radians(lat)))
        alt += ((state >> 8) % 100 - 50) / 50.0
        seconds += 10
    return out


def check(path):
    with open(path, newline="") as f:
        sentences = [l for l in f.read().splitlines() if l.startswith("$")]
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "sentences.txt")
        with open(source, "w", newline="") as f:
            f.write("".join(s + "\r\n" for s in sentences))
        for flag, kind in (("-w", "waypoints"), ("-r", "routes"), ("-t", "tracks")):
            gpx = subprocess.run(["gpsbabel", flag, "-i", "magellan", "-f", source, "-o", "gpx",
                                  "-F", "-"], check=True, capture_output=True, text=True).stdout
            if kind == "waypoints":
                names = re.findall(r"<wpt[^>]*>\s*(?:<ele>[^<]*</ele>\s*)?<name>([^<]*)</name>", gpx)
                print("waypoints: %d (%s ... %s)" % (len(names), names[0] if names else "-",
                                                     names[-1] if names else "-"))
            elif kind == "routes":
                print("routes: %d with %d points" % (gpx.count("<rte>"), gpx.count("<rtept ")))
            else:
                print("track points: %d" % gpx.count("<trkpt "))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--check":
        check(sys.argv[2] if len(sys.argv) > 2 else os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "sample.wpt"))
        return
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "sample.wpt")
    lines = ["; WAYPOINT sample data of the simulated unit (sim/data/make_sample.py)"]
    lines += waypoint_lines()
    lines += ["; ROUTE sample data: 1 through Munich, 2 near Garmisch"]
    lines += route_lines()
    lines += ["; TRACK sample data: a walk through the Englischer Garten, 22 June 2003"]
    lines += track_lines()
    for line in lines:
        assert len(line) <= 255, line
    names = {w[0] for w in WAYPOINTS}
    assert len(names) == len(WAYPOINTS)
    assert all(n in names for _, route in ROUTES for n in route)
    with open(target, "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))


if __name__ == "__main__":
    main()
