#!/usr/bin/env python3
"""Runs one scenario of the web app's end-to-end tests, or lists them.

    run_ui_test.py --list
    run_ui_test.py --ui BIN --sim BIN --source DIR --artifacts DIR GROUP.SCENARIO

Exit status: 0 passed, 1 failed, 77 skipped (a SKIPPING line says why).
CTest registers each listed scenario as ui.GROUP.SCENARIO (tests/webui/CMakeLists.txt).
"""

import argparse
import os
import signal
import sys
import traceback

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import scenarios  # noqa: E402  (registers every scenario)
from uirig import Rig, Skip  # noqa: E402

SKIP = 77


class Stopped(Exception):
    """The runner was told to stop (a CTest time-out, Ctrl-C)."""


def stop(signum, frame):
    raise Stopped("stopped by signal %d" % signum)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--list", action="store_true")
    p.add_argument("--ui", default="")
    p.add_argument("--sim", default="")
    p.add_argument("--source", default="")
    p.add_argument("--artifacts", default="")
    p.add_argument("--chromium", default="")
    p.add_argument("--chromedriver", default="")
    p.add_argument("--wine-build", default="", help="a Windows build tree, for the wine.* scenarios")
    p.add_argument("scenario", nargs="?")
    config = p.parse_args()
    for key in ("ui", "sim", "source", "artifacts", "chromium", "chromedriver", "wine_build"):
        if getattr(config, key):
            setattr(config, key, os.path.abspath(getattr(config, key)))
    config.sample = os.path.join(config.source, "sim", "data", "sample.wpt")
    if config.list:
        for name in sorted(scenarios.REGISTRY):
            print(name)
        return 0
    entry = scenarios.REGISTRY.get(config.scenario)
    if entry is None:
        print("unknown scenario %r; --list names them" % config.scenario, file=sys.stderr)
        return 2
    # A stop ends the scenario through the tear-down like any failure.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, stop)
    rig = Rig(config, config.scenario)
    failed = True
    try:
        entry(rig)
        failed = False
    except Skip as e:
        rig.close(False)
        print("SKIPPING ui.%s: %s" % (config.scenario, e))
        return SKIP
    except Exception:
        traceback.print_exc()
    problems = rig.close(failed)
    for problem in problems:
        print("FAILED at tear-down: " + problem, file=sys.stderr)
    if failed or problems:
        print("artifacts: " + rig.artifacts, file=sys.stderr)
        return 1
    print("passed; artifacts: " + rig.artifacts)
    return 0


if __name__ == "__main__":
    sys.exit(main())
