#!/usr/bin/python3
"""The main window as a screen reader reads it: through AT-SPI.

    atspi_test.py NIMBREL-CONFIG

Run inside the tests' private network with simulated stations, a display
and a session bus of its own (run-in-private-network --display --
dbus-run-session --). Starts the accessibility bus first, as a desktop
does, then the program, and finds every control of the main window by its
name; every control that takes focus has one, and a station's row tells
its findings and the adapter it was heard on.
Exit status 0 passed, 1 failed, 77 skipped (no pyatspi).
"""
import os
import subprocess
import sys
import time

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
CAPTION = "Nimbrel Configuration Tool x64 ver 1.0.1 -  18.04.2016"
# The controls a user reaches, by the names a screen reader says.
EXPECTED = {
    "Stations": "tree",
    "Refresh": "push button",
    "Exit": "push button",
    "Auto refresh 5s": "check box",
    "http://nimbrel.example": "label",
}
# nimbrel-sim's first generated station, outside the PC's subnet.
FIRST_STATION_IP = "10.0.0.101"


def fail(message):
    print("atspi_test: FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, probe, seconds=20.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = probe()
        if found:
            return found
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def bus_answers():
    return (
        subprocess.run(
            ["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        ).returncode
        == 0
    )


def walk(accessible, depth=0):
    if accessible is None or depth > 12:
        return
    yield accessible
    for index in range(accessible.childCount):
        yield from walk(accessible.getChildAtIndex(index), depth + 1)


def main():
    if len(sys.argv) != 2:
        print("usage: atspi_test.py NIMBREL-CONFIG", file=sys.stderr)
        return 2
    try:
        import pyatspi  # noqa: F401  (checked before anything starts)
    except ImportError:
        print("atspi_test: SKIP: python3-pyatspi is not installed (scripts/install-deps installs it)")
        return 77
    if not os.access(BUS_LAUNCHER, os.X_OK):
        print("atspi_test: SKIP: at-spi2-core is not installed (scripts/install-deps installs it)")
        return 77

    # The accessibility bus first: a program started before it registers
    # only later, when the desktop announces it.
    bus = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"])
    program = None
    try:
        wait_for("the accessibility bus", bus_answers)
        import pyatspi

        environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
        # libxkbcommon-x11 hands strndup a name that is not NUL-terminated, as
        # strndup allows; AddressSanitizer's strict string checks would stop
        # the program there, before any of our code runs. The last value wins.
        if "ASAN_OPTIONS" in environment:
            environment["ASAN_OPTIONS"] += ":strict_string_checks=0"
        program = subprocess.Popen([sys.argv[1]], env=environment)

        def main_window():
            desktop = pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                application = desktop.getChildAtIndex(index)
                if application is None or application.name != "nimbrel-config":
                    continue
                for window in range(application.childCount):
                    top = application.getChildAtIndex(window)
                    if top is not None and top.name == CAPTION:
                        return top
            return None

        frame = wait_for("the main window on the accessibility bus", main_window)
        # The first discovery has listed the stations before the window shows.
        controls = list(walk(frame))

        for name, role in EXPECTED.items():
            found = [c for c in controls if c.name == name]
            if not found:
                fail("no control named %r; named: %r" % (name, sorted({c.name for c in controls if c.name})))
            if found[0].getRoleName() != role:
                fail("%r is a %s, not a %s" % (name, found[0].getRoleName(), role))

        unnamed = [
            "%s (%s)" % (c.getRoleName(), c.description)
            for c in controls
            if c.getState().contains(pyatspi.STATE_FOCUSABLE) and not c.name
        ]
        if unnamed:
            fail("focusable controls without a name: %s" % ", ".join(unnamed))

        cells = [c for c in controls if c.getRoleName() == "table cell" and c.name == FIRST_STATION_IP]
        if not cells:
            fail("no cell shows the station %s" % FIRST_STATION_IP)
        description = cells[0].description
        for said in ("lies in no subnet", "Heard on nb-pc"):
            if said not in description:
                fail("the station's row does not say %r: %r" % (said, description))
        print("atspi_test: every control found by its name; the row reads %r" % description)
        return 0
    finally:
        for process in (program, bus):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


if __name__ == "__main__":
    sys.exit(main())
