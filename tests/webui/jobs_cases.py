"""What becomes of a job when it is broken off, as plain HTTP requests
against the real program with its real trelkin children and a simulated
unit: cancelled, or with trelkin-ui itself gone, the child breaks off as a
hang-up does, with its whole clean-up."""

import os

from uirig import check, scenario, wait_until


def slow_unit(rig):
    """4,800 bps, the handshake on and a long track: a backup is still
    running, the unit in handshake mode, long after it started."""
    sim = rig.start_sim("--speed", "4800", "--data", rig.config.sample, "--track-points", "3000",
                        "--ack-timeout-ms", "20000")
    rig.write_settings(sim.link, 4800, extra="Handshake=On\r\n")
    return sim


def backup_under_way(rig, file, overwrite=False):
    job = rig.api("POST", "/api/backup", {"lists": ["waypoints", "routes", "track"], "file": file,
                                          "overwrite": overwrite})["job"]
    wait_until(lambda: rig.api("GET", "/api/jobs/%s" % job)["lists"]["waypoints"]["count"] >= 3, 60,
               "the backup to be under way")
    return job


def kill_server_and_check(rig, sim, kept):
    """Kills trelkin-ui with no clean-up of its own: all its child sees is
    its lifeline's end and its console's reader gone. The unit must leave
    its modes and the library hold what it held."""
    rig.ui.proc.kill()
    rig.ui.proc.wait(30)
    wait_until(sim.modes_off, 60, "the unit to be out of its modes")
    wait_until(lambda: sorted(os.listdir(rig.library)) == sorted(kept), 30,
               "the library to hold %r (it holds %r)" % (sorted(kept), os.listdir(rig.library)))


@scenario("jobs.server_killed_mid_backup")
def server_killed_mid_backup(rig):
    sim = slow_unit(rig)
    rig.start_ui()
    os.makedirs(rig.library, exist_ok=True)
    old = os.path.join(rig.library, "kept.wpt")
    with open(rig.config.sample, "rb") as f:
        old_bytes = f.read()
    with open(old, "wb") as f:
        f.write(old_bytes)
    backup_under_way(rig, "kept.wpt", overwrite=True)
    kill_server_and_check(rig, sim, ["kept.wpt"])
    with open(old, "rb") as f:
        check(f.read() == old_bytes, "the older backup was changed by the broken-off one")
