"""The Windows build under wine: trelkin-ui.exe serves the page to this
machine's Chromium over the loopback, and its trelkin.exe children talk to
the simulated unit through wine's COM1."""

import os

from browser_cases import (TICKED, check_map, check_restored, click_backup, detail_names, fresh_unit,
                           open_page, restore_ticked)
from jobs_cases import backup_under_way, kill_server_and_check, slow_unit
from uirig import check, scenario, wait_until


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


@scenario("wine.find_portable")
def find_portable(rig):
    """The portable ZIP's layout: trelkin.ini beside trelkin-ui.exe and
    trelkin.exe, naming a port where no unit is. Find my unit asks that
    port, then each COM port the system has, and saves the one where the
    unit answers (wine's COM1) in that file, which keeps its other lines."""
    rig.use_wine()
    sim = rig.start_sim("--ack-timeout-ms", "20000")
    rig.wine.attach_com1(sim.link)
    ini = os.path.join(rig.wine.app, "trelkin.ini")
    with open(ini, "w", newline="") as f:
        f.write("; kept with the programs\r\n[General]\r\nPort=COM1\r\n[COM1]\r\nDevice=COM9\r\nSpeed=115200\r\n")
    rig.start_ui()
    job = rig.wait_job(rig.api("POST", "/api/find", {})["job"], timeout=240)
    check(job["state"] == "done" and job["device"] == "COM1" and (job.get("unit") or {}).get("name") == "SIM 315",
          "find: %r" % job)
    with open(ini, newline="") as f:
        text = f.read()
    check(text == "; kept with the programs\r\n[General]\r\nPort=COM1\r\n[COM1]\r\nDevice=COM1\r\nSpeed=115200\r\n",
          "the settings beside the programs: %r" % text)
    check(not os.path.exists(os.path.join(rig.config_dir, "trelkin.ini")), "a settings file in the user's folder")


@scenario("wine.broken_off")
def broken_off(rig):
    # Cancel is a byte on the lifeline; a server that is killed leaves its
    # child the lifeline's end. Both break the backup off cleanly.
    rig.use_wine()
    rig.needs_events()
    sim = slow_unit(rig)
    rig.start_ui()
    cancelled = backup_under_way(rig, "cancelled.wpt")
    rig.api("POST", "/api/jobs/%s/cancel" % cancelled)
    job = rig.wait_job(cancelled, 60)
    check(job["state"] == "cancelled", "after Cancel: %r" % job)
    wait_until(sim.modes_off, 30, "the unit to be out of its modes after Cancel")
    backup_under_way(rig, "killed.wpt")
    kill_server_and_check(rig, sim, [])
