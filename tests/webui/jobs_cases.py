"""What becomes of a job when trelkin-ui itself goes, as plain HTTP requests
against the real program with its real trelkin children and a simulated
unit: the child breaks off as a hang-up does, with its whole clean-up."""

import os

from uirig import check, scenario, wait_until


@scenario("jobs.server_killed_mid_backup")
def server_killed_mid_backup(rig):
    # 4,800 bps, the handshake on and a long track: the backup is still
    # running, the unit in handshake mode, when trelkin-ui is killed.
    sim = rig.start_sim("--speed", "4800", "--data", rig.config.sample, "--track-points", "3000")
    rig.write_settings(sim.link, 4800, extra="Handshake=On\r\n")
    rig.start_ui()
    os.makedirs(rig.library, exist_ok=True)
    old = os.path.join(rig.library, "kept.wpt")
    with open(rig.config.sample, "rb") as f:
        old_bytes = f.read()
    with open(old, "wb") as f:
        f.write(old_bytes)
    job = rig.api("POST", "/api/backup", {"lists": ["waypoints", "routes", "track"], "file": "kept.wpt",
                                          "overwrite": True})
    wait_until(lambda: rig.api("GET", "/api/jobs/%s" % job["job"])["lists"]["waypoints"]["count"] >= 3, 30,
               "the backup to be under way")
    # No clean-up of its own: all the child sees is its lifeline's end and
    # its console's reader gone.
    rig.ui.proc.kill()
    rig.ui.proc.wait(30)
    wait_until(sim.modes_off, 30, "the unit to be out of its modes")
    wait_until(lambda: os.listdir(rig.library) == ["kept.wpt"], 30,
               "the library to hold the older backup alone (it holds %r)" % os.listdir(rig.library))
    with open(old, "rb") as f:
        check(f.read() == old_bytes, "the older backup was changed by the broken-off one")
