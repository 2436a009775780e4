"""The Windows build under wine: trelkin-ui.exe serves the page to this
machine's Chromium over the loopback, and its trelkin.exe children talk to
the simulated unit through wine's COM1."""

import os

from browser_cases import (TICKED, check_map, check_restored, click_backup, detail_names, fresh_unit,
                           open_page, restore_ticked)
from uirig import scenario


@scenario("wine.main")
def main(rig):
    rig.use_wine()
    # A unit that waits long for acknowledgements: wine starts slowly on a
    # loaded machine.
    sim, page = open_page(rig, "--data", rig.config.sample, "--ack-timeout-ms", "20000")
    name = click_backup(rig, page, sim, watch_progress=False)
    page.click("#backup-open")
    check_map(rig, page, detail_names(page))
    unit = fresh_unit(rig, "--ack-timeout-ms", "20000")
    restore_ticked(rig, page, TICKED, file=name)
    check_restored(rig, page, unit, os.path.join(rig.library, name))
