"""The web app driven by clicks in a real browser against simulated units."""

from uirig import check, scenario


def open_page(rig, *sim_args, speed=115200):
    sim = rig.start_sim("--speed", str(speed), *sim_args)
    rig.write_settings(sim.link, speed)
    rig.start_ui()
    driver = rig.open_browser()
    rig.wait().until(lambda d: d.execute_script("return document.readyState") == "complete")
    return sim, driver


@scenario("browser.start")
def start(rig):
    _, driver = open_page(rig, "--data", rig.config.sample)
    # The one-time address is gone from the address bar, and the session
    # cookie is out of the page's scripts' reach.
    check(driver.current_url.rstrip("/") == rig.base, "the page is at %s" % driver.current_url)
    check(rig.secret not in driver.execute_script("return document.cookie"),
          "the session cookie is readable by scripts")
    check("Trelkin" in driver.title, "the page's title is %r" % driver.title)
    rig.screenshot("start")
