#!/usr/bin/env python3
"""The installer end to end, as a person sees it.

A Wine prefix and a virtual display of its own; the local maker server on free loopback ports (the
installer, a development build, finds them through ORVANE_DEV_SERVER_PORTS) with the demo's fixture tree (stand-in setup, two games, slow package body); the real installer,
worked without the mouse: keys typed with xdotool into the window that has the keyboard focus, and
a screen reader's calls (a11y_probe, the client side of Active Accessibility from another process)
that read the window's accessible tree, follow the focus and press controls by their names.

Run 1, keyboard only: checking -> ready -> exit confirmation (Escape opens and closes it) -> Tab to
"Custom install", Enter -> Tab to the folder edit, a typed folder, Enter -> Tab to "Back", Enter ->
Tab to "Install now", Space -> download -> installing -> game packages -> end. Checks the exit code,
the setup's, console tool's and emulator's command lines, the desktop shortcuts, the log and what
the maker server received.
Run 2: the licence box unchecked and checked again and "Reinstall" pressed through their
accessible default actions; closed during the download from the keyboard (Escape, Tab to
"download_close", Enter); the maker server records "cancel_download".
Run 3: start-only: a folder whose emulator already has the offered version; the button starts the
emulator (and installs the channel's games into it) without a download or a setup.
Run 4: the package beside the installer: run 1's verified package copied next to the installer is
used instead of a download; no package request reaches the servers and the installation completes.
Runs 3 and 4 press their one button with the mouse.

Screenshots of each step: <build>/test-artifacts/e2e/.
"""
import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

INSTALLER_NAME = "orvane9_en_700123_e2e.exe"
TYPED_FOLDER = r"C:\E2E Games\Orvane"
DEFAULT_FOLDER = r"C:\Orvane9"
CURRENT_FOLDER = r"C:\E2E Current"
BESIDE_FOLDER = r"C:\E2E Beside"
INSTALL_DIR_KEY = r"HKCU\Software\Tarnwell\Orvane9"
PACKAGE_PATH = "/download/package/Orvane9.0.exe"
LIMIT = 120  # seconds any one awaited thing may take on a busy machine


class Failure(Exception):
    pass


class Session:
    def __init__(self, build, source):
        self.build = build
        self.source = source
        self.bin = os.path.join(build, "bin")
        self.shots = os.path.join(build, "test-artifacts", "e2e")
        shutil.rmtree(self.shots, ignore_errors=True)
        os.makedirs(self.shots)
        self.tmp = tempfile.mkdtemp(prefix="orvane-e2e.")
        self.prefix = os.path.join(self.tmp, "prefix")
        self.xvfb = None
        self.server = None
        self.server_out = None
        self.failures = []
        self.env = dict(os.environ)
        self.env.pop("ORVANE_DEV_SERVER_PORTS", None)  # set once the first maker server has its ports

    # ---- set-up and tear-down ------------------------------------------------------------------
    def start(self):
        script = os.path.join(self.source, "scripts", "wine-session.sh")
        self.env.setdefault("ORVANE_CACHE", os.path.expanduser("~/.cache/orvane"))
        subprocess.run(["bash", "-c", 'source "$1" && wine_fresh_prefix "$2"', "_", script, self.prefix],
                       env=self.env, check=True)
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24",
                                      "-nolisten", "tcp"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            display = f.readline().strip()
        if not display:
            raise Failure("Xvfb did not start")
        self.env.update({"WINEPREFIX": self.prefix, "DISPLAY": ":" + display, "WINEDEBUG": "-all",
                         "WINEDLLOVERRIDES": "mscoree,mshtml=",
                         # Wine reports every folder as the user's: the installer (a development build)
                         # lets a folder owned by its own user count as trusted, as Windows does for
                         # the folder an elevated run made (the console tool then runs from it).
                         "ORVANE_DEV_OWN_FOLDERS_TRUSTED": "1"})
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        try:
            subprocess.run(["wineboot", "-u"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=180)
        except subprocess.TimeoutExpired:
            print("[e2e] wineboot -u did not end within 180 s; going on", flush=True)
        # No window manager runs on this display, and Wine then waits two seconds whenever a managed
        # window is hidden: the windows are left unmanaged.
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        users = [d for d in glob.glob(os.path.join(self.prefix, "drive_c", "users", "*"))
                 if os.path.basename(d) != "Public"]
        if len(users) != 1:
            raise Failure("cannot tell the prefix's user folder: %s" % users)
        self.user = users[0]
        self.log_file = os.path.join(self.user, "AppData", "Roaming", "zivuzarazara_di", "downloader.log")
        self.fixtures = os.path.join(self.tmp, "fixtures")
        subprocess.run(["bash", os.path.join(self.source, "tools", "maker_server", "stage_demo.sh"), self.bin,
                        self.fixtures], check=True)

    def stop(self):
        self.stop_server()
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # ---- Windows paths and programs ------------------------------------------------------------
    def unix(self, windows_path):
        assert windows_path[1:3] == ":\\"
        return os.path.join(self.prefix, "drive_c", *windows_path[3:].split("\\"))

    def wine(self, *args, **kw):
        kw.setdefault("timeout", 120)
        return subprocess.run(["wine"] + list(args), env=self.env, capture_output=True, text=True, **kw)

    def layout_probe(self, *args):
        """layout_probe.exe, which only reads: on the loaded machine Wine has stalled a start of it for
        minutes, so a run that has not ended within 45 s (it takes about 2) is ended and started once more."""
        program = os.path.join(self.bin, "layout_probe.exe")
        try:
            return self.wine(program, *args, timeout=45)
        except subprocess.TimeoutExpired:
            print("[e2e] layout_probe %s did not end within 45 s; started once more" % " ".join(args), flush=True)
            return self.wine(program, *args)

    def start_server(self, faults):
        with open(os.path.join(self.fixtures, "faults.json"), "w") as f:
            f.write(faults)
        # The first server takes free loopback ports, and the installer (a development build) is pointed
        # at them through ORVANE_DEV_SERVER_PORTS; a later server listens on the same ports, so that the
        # addresses stay those of the first run. A port the previous server still holds is tried again a
        # little later.
        for attempt in range(4):
            self.server_out = os.path.join(self.tmp, "maker-%d.txt" % time.time_ns())
            out = open(self.server_out, "w")
            fixtures = "Z:" + self.fixtures.replace("/", "\\")
            ports = self.env.get("ORVANE_DEV_SERVER_PORTS")
            where = ["--ports", ports] if ports else ["--free-ports"]
            self.server = subprocess.Popen(["wine", os.path.join(self.bin, "orvane_maker_server.exe"), "--fixtures",
                                            fixtures] + where, env=self.env, stdout=out, stderr=subprocess.STDOUT)
            state = self.wait_for(lambda: ("ready" if "maker server ready" in self.server_text() else
                                           "busy" if "cannot listen" in self.server_text() else None),
                                  "the maker server to be ready")
            if state == "ready":
                found = re.search(r"^ORVANE_DEV_SERVER_PORTS=(\S+)", self.server_text(), re.M)
                if not found:
                    raise Failure("the maker server names no ports")
                self.env["ORVANE_DEV_SERVER_PORTS"] = found.group(1)
                return
            print("[e2e] maker server: %s" % self.server_text().strip().splitlines()[-1], flush=True)
            self.stop_server()
            time.sleep(3)
        raise Failure("the maker server cannot listen on its ports")

    def stop_server(self):
        if self.server and self.server.poll() is None:
            self.server.send_signal(signal.SIGTERM)
            try:
                self.server.wait(20)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        self.server = None

    def server_text(self):
        if not self.server_out or not os.path.exists(self.server_out):
            return ""
        with open(self.server_out, errors="replace") as f:
            return f.read()

    def log_text(self):
        if not os.path.exists(self.log_file):
            return ""
        with open(self.log_file, "rb") as f:
            return f.read().decode("utf-8", errors="replace")

    # ---- waiting, looking, clicking ------------------------------------------------------------
    def wait_for(self, condition, what, limit=LIMIT):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            value = condition()
            if value:
                return value
            time.sleep(0.2)
        raise Failure("gave up waiting for " + what)

    def where(self, window_class):
        """The screen rectangle (x, y, w, h) of a visible top-level window of the class, or None."""
        out = self.layout_probe("--where", window_class).stdout.split()
        return tuple(int(v) for v in out) if len(out) == 4 else None

    def shot(self, name):
        path = os.path.join(self.shots, name + ".png")
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True)
        return path

    def settled_shot(self, name, limit=10):
        """A screenshot once the screen has stopped changing: two captures in a row alike."""
        path = self.shot(name)
        with open(path, "rb") as f:
            before = f.read()
        end = time.monotonic() + limit
        while time.monotonic() < end:
            time.sleep(0.1)
            self.shot(name)
            with open(path, "rb") as f:
                now = f.read()
            if now == before:
                return path
            before = now
        return path

    def pixel(self, x, y):
        path = os.path.join(self.tmp, "probe-pixel.png")
        subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), path], env=self.env, check=True)
        out = subprocess.run(["convert", path, "-format", "%[hex:p{0,0}]", "info:"], capture_output=True,
                             text=True).stdout.strip()
        return out

    def xdo(self, *args):
        # A bounded wait: an input or focus request that never completes fails the run, not CTest's limit.
        subprocess.run(["xdotool"] + list(args), env=self.env, check=True, timeout=30)

    # ---- the keyboard and the screen reader's calls (no mouse event anywhere) ------------------
    def focus_window(self, title):
        """Gives the X keyboard focus to the installer's window of this title (XSetInputFocus)."""
        def find():
            out = subprocess.run(["xdotool", "search", "--name", "^%s$" % re.escape(title)], env=self.env,
                                 capture_output=True, text=True).stdout.split()
            return out[0] if out else None
        window = self.wait_for(find, "the window titled " + title)

        # No "--sync": it waits without end when the request is lost. Asked again until it holds.
        def focused():
            self.xdo("windowfocus", window)
            time.sleep(0.2)
            out = subprocess.run(["xdotool", "getwindowfocus"], env=self.env, capture_output=True, text=True,
                                 timeout=30).stdout.strip()
            return out == window
        self.wait_for(focused, "the keyboard focus on the window titled " + title, limit=30)

    def keys(self, *keys):
        print("[e2e] keys %s" % " ".join(keys), flush=True)
        self.xdo("key", "--delay", "100", *keys)
        time.sleep(0.3)

    def probe(self, *args):
        """a11y_probe: the accessible tree, the focus or a default action of a window."""
        return self.wine(os.path.join(self.bin, "a11y_probe.exe"), *args)

    def tree(self, window_class, what):
        out = self.probe("tree", window_class)
        print("[e2e] accessible tree of %s:\n%s" % (what, out.stdout), flush=True)
        self.check(out.returncode == 0, "the accessible tree of %s: %s" % (what, out.stderr))
        return out.stdout

    def press(self, window_class, name):
        print("[e2e] default action of %r" % name, flush=True)
        out = self.probe("press", window_class, name)
        if out.returncode != 0:
            raise Failure("the default action of %r: %s" % (name, out.stderr))

    def tab_to(self, window_class, name, limit=16):
        """Tab until the control with this accessible name has the focus."""
        for _ in range(limit):
            self.keys("Tab")
            focused = self.probe("focus", window_class).stdout.strip()
            if focused == name:
                return
        raise Failure("Tab never reached %r in %s" % (name, window_class))

    def click(self, window, rect, what):
        x = window[0] + rect[0] + rect[2] // 2
        y = window[1] + rect[1] + rect[3] // 2
        print("[e2e] click %s at %d,%d" % (what, x, y), flush=True)
        # No "--sync": it never returns when the pointer is already there.
        self.xdo("mousemove", str(x), str(y))
        time.sleep(0.3)
        self.xdo("click", "1")

    def key(self, window, *keys):
        # Keys go to the window under the pointer: rest it on the title bar first.
        self.xdo("mousemove", str(window[0] + 200), str(window[1] + 20))
        time.sleep(0.3)
        self.xdo("key", *keys)

    def check(self, condition, message):
        if not condition:
            print("[e2e] FAILED: " + message, flush=True)
            self.failures.append(message)
        return condition


def is_blue(hex_colour):
    """The install button's blue, unlike the page's white and grey and the dark text."""
    if len(hex_colour) < 6:
        return False
    r, g, b = (int(hex_colour[i:i + 2], 16) for i in (0, 2, 4))
    return b > r + 60 and b > 120


def wait_ready(s, window, install):
    """The start page is ready when its install button is painted."""
    x = window[0] + install[0] + 6
    y = window[1] + install[1] + install[3] // 2
    s.wait_for(lambda: is_blue(s.pixel(x, y)), "the ready start page")


def parse_probe(text):
    rects = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 6 and parts[0] != "window":
            rects.setdefault(parts[0], {})[parts[1]] = tuple(int(v) for v in parts[2:])
    return rects


def journal(s, folder):
    path = os.path.join(s.unix(folder), "fixture-journal.txt")
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        lines = f.read().decode("utf-8", errors="replace").split("\r\n")
    return [tuple(line.split("\t", 1)) for line in lines if "\t" in line]


def run_install(s, layout):
    installer = s.unix("C:\\e2e\\" + INSTALLER_NAME)
    os.makedirs(os.path.dirname(installer), exist_ok=True)
    shutil.copy(os.path.join(s.bin, "OrvaneInstaller.exe"), installer)
    # The stand-in setup takes its switches from the environment the installer hands on: a setup
    # that takes a few seconds, so that the installing page can be seen. The typed folder does not
    # exist yet: the installer makes it with its protected DACL (an existing folder, which Wine
    # reports as owned by the user, would send the package to a staging folder).
    env = dict(s.env)
    env["ORVANE_FAKE_SETUP_ARGS"] = "--sleep 4000"
    proc = subprocess.Popen(["wine", "C:\\e2e\\" + INSTALLER_NAME], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    window = s.wait_for(lambda: s.where("cmainframe"), "the main window")
    s.shot("01-checking")
    ready = layout["ready"]
    wait_ready(s, window, ready["installnowbtn"])
    s.shot("02-ready")

    s.focus_window("Orvane")
    tree = s.tree("cmainframe", "the main window")
    for line in ['push button "Install now" {focusable}',
                 'check button "I have read and agree to the User Agreement" {focusable checked} (Uncheck)',
                 'link "User Agreement" {focusable linked} (Jump)', 'push button "Close" {focusable} (Press)']:
        s.check(line in tree, "the main window's tree has %r" % line)

    # Escape opens the exit confirmation and closes it again.
    s.keys("Escape")
    s.wait_for(lambda: s.where("box"), "the exit confirmation")
    s.settled_shot("03-exit-confirmation")
    tree = s.tree("box", "the exit confirmation")
    for line in ['dialog "Notice"', 'static text "Do you want to stop the installation?"', 'push button "Yes"',
                 'push button "No"', 'push button "Close"']:
        s.check(line in tree, "the exit confirmation's tree has %r" % line)
    s.tab_to("box", "No")
    s.shot("03b-exit-confirmation-focus")
    s.keys("Escape")
    s.wait_for(lambda: s.where("box") is None, "the exit confirmation to close")
    s.check(s.where("cmainframe") is not None, "the main window survives closing the exit confirmation")
    s.focus_window("Orvane")

    # The custom folder view: the window grows to 488, a typed folder is taken, back to 460.
    s.tab_to("cmainframe", "Install now")
    s.shot("03c-focus-install")
    s.tab_to("cmainframe", "Custom install")
    s.shot("03d-focus-custom-install")
    s.keys("Return")
    window = s.wait_for(lambda: (lambda w: w if w and w[3] == layout["custom_height"] else None)(s.where("cmainframe")),
                        "the custom folder view")
    s.settled_shot("04-custom-path")
    s.tab_to("cmainframe", "Choose the installation folder")
    s.keys("End", "shift+Home")
    s.xdo("type", "--delay", "20", TYPED_FOLDER)
    s.keys("Return")
    s.settled_shot("05-custom-path-typed")
    s.tab_to("cmainframe", "Back")
    s.shot("05b-focus-back")
    s.keys("Return")
    before = window
    window = s.wait_for(lambda: (lambda w: w if w and w[3] == layout["ready_height"] else None)(s.where("cmainframe")),
                        "the start page again")
    s.check(window[:3] == before[:3], "left, top and width are kept: %s then %s" % (before, window))
    s.settled_shot("06-ready-again")

    s.tab_to("cmainframe", "Install now")
    s.keys("space")
    s.wait_for(lambda: "start download player" in s.log_text(), "the download to start")
    time.sleep(2.0)
    s.shot("07-download")
    s.wait_for(lambda: "install player param" in s.log_text(), "the setup to start")
    time.sleep(1.5)
    s.shot("08-installing")
    s.wait_for(lambda: "/player_files/games/starharbor.apk" in s.server_text(), "the first game's download")
    time.sleep(1.0)
    s.shot("09-game-packages")
    s.wait_for(lambda: "com.example.brickquest.apk" in s.log_text(), "the last game's install")
    s.shot("10-end")
    try:
        code = proc.wait(LIMIT)
    except subprocess.TimeoutExpired:
        proc.kill()
        raise Failure("the installer did not end")
    return code


def check_install(s, code):
    log = s.log_text()
    s.check(code == 0, "exit code 0, got %s" % code)
    for line in ["OnSize, w = 680, h = 488", "download finished, success = 1", "player install sucess",
                 "setup exit code = 0", "setup resolution 1600x900", "create short cut Star Harbor",
                 "create short cut Brick Quest", "console tool exitcode = 0"]:
        s.check(line in log, "log line %r" % line)

    folder = TYPED_FOLDER + "\\"
    # The emulator is started through the shell as the logged-on user and may write its journal line
    # after the installer has ended: wait for it (bounded), then read the journal.
    try:
        s.wait_for(lambda: any(name == "vuradaza.exe" for name, _ in journal(s, TYPED_FOLDER)),
                   "the emulator's start in the journal", 30)
    except Failure:
        pass  # reported by the check below with what the journal holds
    entries = journal(s, TYPED_FOLDER)
    print("[e2e] journal:\n  " + "\n  ".join("%s | %s" % e for e in entries), flush=True)
    setups = [cmd for name, cmd in entries if name == "Orvane.exe"]
    s.check(len(setups) == 1 and setups[0].endswith(
        '-silence -downloader -openid=700123 -language=en -path="%s"' % TYPED_FOLDER.rstrip("\\"))
        or (len(setups) == 1 and setups[0].endswith(
            '-silence -downloader -openid=700123 -language=en -path="%s"' % folder)),
        "the setup ran once in the typed folder: %s" % setups)
    console = [cmd for name, cmd in entries if name == "vedozuzad.exe"]

    def args_of(cmd):
        # The raw command line begins with the program, quoted when its path has a blank.
        m = re.match(r'^("[^"]*"|\S+)\s*(.*)$', cmd)
        return m.group(2) if m else cmd

    expected_console = [
        "modify --index 0 --resolution 1600x900",
        'installapk --index 0 --filename "%s\\com.example.starharbor.apk" --wait --hide' % folder,
        'installapk --index 0 --filename "%s\\com.example.brickquest.apk" --packagename com.example.brickquest '
        '--fileobb "%s\\com.example.brickquest.obb" --wait --hide' % (folder, folder),
    ]
    s.check([args_of(c) for c in console] == expected_console,
            "console tool lines %s, expected %s" % ([args_of(c) for c in console], expected_console))
    emulator = [args_of(cmd) for name, cmd in entries if name == "vuradaza.exe"]
    s.check(emulator == ["package=com.example.brickquest"], "one emulator start with the last game: %s" % emulator)

    desktop = os.path.join(s.user, "Desktop")
    for name in ["Star Harbor.lnk", "Brick Quest.lnk"]:
        s.check(os.path.exists(os.path.join(desktop, name)), "desktop shortcut %s (desktop: %s)" % (
            name, os.listdir(desktop) if os.path.isdir(desktop) else "none"))
    for name in ["com.example.starharbor.apk", "com.example.brickquest.apk", "com.example.brickquest.obb"]:
        s.check(os.path.exists(os.path.join(s.unix(TYPED_FOLDER), name)), "downloaded %s" % name)

    server = s.server_text()
    s.check("download_installBtnClick" in server, "the maker server got download_installBtnClick")
    s.check(re.search(r"report events:.*install_success.*\(signature ok\)", server) is not None,
            "the maker server got install_success with a valid signature")


def run_close_during_download(s, layout):
    proc = subprocess.Popen(["wine", "C:\\e2e\\" + INSTALLER_NAME], env=s.env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    window = s.wait_for(lambda: s.where("cmainframe"), "the main window (second run)")
    ready = layout["ready"]
    install = ready["installnowbtn"]
    wait_ready(s, window, install)
    s.shot("11-overlay-ready")
    s.focus_window("Orvane")
    starts = s.log_text().count("start download player")
    # The licence box through its default action: unchecked, Install becomes unavailable; checked again.
    licence = "I have read and agree to the User Agreement"
    s.press("cmainframe", licence)
    tree = s.tree("cmainframe", "the main window, licence unchecked")
    # This run finds the first run's installation: the install button reads "Reinstall".
    s.check(re.search(r'check button "%s" \{focusable[a-z ]*\} \(Check\)' % licence, tree) is not None,
            "the licence box reads unchecked")
    s.check('push button "Reinstall" {unavailable} (Press)' in tree, "Reinstall is unavailable")
    s.press("cmainframe", licence)
    tree = s.tree("cmainframe", "the main window, licence checked")
    s.check(re.search(r'check button "%s" \{focusable[a-z ]* checked\} \(Uncheck\)' % licence, tree) is not None,
            "the licence box reads checked")
    s.check('push button "Reinstall" {focusable} (Press)' in tree, "Reinstall is available again")
    s.press("cmainframe", "Reinstall")
    s.wait_for(lambda: s.log_text().count("start download player") > starts, "the second download to start")
    time.sleep(1.0)
    s.keys("Escape")
    box = s.wait_for(lambda: s.where("MessageBoxWindow"), "the box of closing during the download")
    s.settled_shot("12-close-during-download", limit=1.5)  # the download goes on under the box
    s.tree("MessageBoxWindow", "the box of closing during the download")
    s.tab_to("MessageBoxWindow", "Exit installer")
    s.shot("12b-focus-exit-installer")
    s.keys("Return")
    try:
        code = proc.wait(LIMIT)
    except subprocess.TimeoutExpired:
        proc.kill()
        raise Failure("the installer did not end after download_close")
    s.check(code == 0, "exit code 0 after download_close, got %s" % code)
    s.wait_for(lambda: re.search(r"report events:.*cancel_download", s.server_text()), "cancel_download at the server",
               limit=30)
    s.check("download finished, success = 1" not in s.log_text()[s.log_text().rfind("start run"):],
            "the second download did not finish")
    _ = box


def run_start_only(s, layout):
    """An installation whose emulator has the offered version: started, not reinstalled."""
    folder = s.unix(CURRENT_FOLDER)
    os.makedirs(os.path.join(folder, "vms"), exist_ok=True)
    current = os.path.join(s.bin, "fake_emulator_current.exe")
    shutil.copy(current, os.path.join(folder, "vuradaza.exe"))
    shutil.copy(current, os.path.join(folder, "vedozuzad.exe"))  # the console tool, for the games
    s.wine("reg", "add", INSTALL_DIR_KEY, "/v", "InstallDir", "/d", CURRENT_FOLDER, "/f")
    start = len(s.log_text())
    proc = subprocess.Popen(["wine", "C:\\e2e\\" + INSTALLER_NAME], env=s.env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    window = s.wait_for(lambda: s.where("cmainframe"), "the main window (start-only run)")
    install = layout["ready"]["installnowbtn"]
    wait_ready(s, window, install)
    s.wait_for(lambda: "install needed 0" in s.log_text()[start:], "the answer that no installation is needed")
    # The channel's games are known before the button is pressed.
    s.wait_for(lambda: "package is " in s.log_text()[start:], "the package document")
    time.sleep(0.5)
    s.shot("13-start-only")
    s.check("installed 9.0.12.0, offered 9.0.12, install needed 0" in s.log_text()[start:],
            "the installed and offered versions compared")
    s.click(window, install, "installnowbtn (Button_start_player)")
    try:
        code = proc.wait(LIMIT)
    except subprocess.TimeoutExpired:
        proc.kill()
        raise Failure("the installer did not end after the start-only button")
    log = s.log_text()[start:]
    s.check(code == 0, "exit code 0 after start-only, got %s" % code)
    s.check("installation is current: starting the emulator" in log, "the start-only button was taken")
    s.check("start download player" not in log and "install player param" not in log,
            "no download and no setup in the start-only run")
    s.check(PACKAGE_PATH not in s.server_text(), "no package request in the start-only run")
    # The emulator is started with the user's rights after the installer has let it go: it may
    # write its journal line a moment after the installer ended.
    def emulator_starts():
        return [cmd for name, cmd in journal(s, CURRENT_FOLDER) if name == "vuradaza.exe"]
    try:
        s.wait_for(emulator_starts, "the emulator's start", limit=15)
    except Failure:
        pass
    emulator = emulator_starts()
    s.check(os.path.exists(os.path.join(folder, "com.example.brickquest.apk")), "the games were downloaded")
    # The games go in through the console tool, which runs elevated, so only from a folder that
    # nobody but the administrators can change. Wine reports every existing folder as the user's,
    # so here the folder of the earlier installation is not trusted: the console tool is refused and
    # the emulator starts without a game; on Windows the folder that the elevated installation made
    # is trusted and the games are installed (run 1 shows that road).
    trusted = "console tool not started: its folder is not trusted" not in log
    consoles = [cmd for name, cmd in journal(s, CURRENT_FOLDER) if name == "vedozuzad.exe"]
    if trusted:
        s.check(len(emulator) == 1 and emulator[0].endswith("package=com.example.brickquest"),
                "the emulator started once on the last game: %s" % emulator)
    else:
        s.check(not consoles, "no console tool run from an untrusted folder: %s" % consoles)
        s.check(len(emulator) == 1 and "package=" not in emulator[0],
                "the emulator started once, without a game: %s" % emulator)
    s.wait_for(lambda: "download_startPlayerBtnClick" in s.server_text(), "download_startPlayerBtnClick at the server",
               limit=30)


def run_package_beside(s, layout, package):
    """Run 1's package beside the installer, in a folder without an installation."""
    beside = s.unix("C:\\beside\\" + INSTALLER_NAME)
    os.makedirs(os.path.dirname(beside), exist_ok=True)
    shutil.copy(os.path.join(s.bin, "OrvaneInstaller.exe"), beside)
    shutil.copy(package, os.path.join(os.path.dirname(beside), "Orvane.exe"))
    s.wine("reg", "add", INSTALL_DIR_KEY, "/v", "InstallDir", "/d", BESIDE_FOLDER, "/f")
    start = len(s.log_text())
    proc = subprocess.Popen(["wine", "C:\\beside\\" + INSTALLER_NAME], env=s.env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    window = s.wait_for(lambda: s.where("cmainframe"), "the main window (package beside the installer)")
    install = layout["ready"]["installnowbtn"]
    wait_ready(s, window, install)
    s.wait_for(lambda: "version:" in s.log_text()[start:], "the version information")
    s.click(window, install, "installnowbtn")
    s.wait_for(lambda: "package found beside the installer" in s.log_text()[start:], "the package beside the installer")
    s.shot("14-package-beside")
    try:
        code = proc.wait(LIMIT)
    except subprocess.TimeoutExpired:
        proc.kill()
        raise Failure("the installer did not end (package beside the installer)")
    log = s.log_text()[start:]
    s.check(code == 0, "exit code 0 with the package beside the installer, got %s" % code)
    for line in ["download finished, success = 1", "player install sucess", "setup exit code = 0"]:
        s.check(line in log, "log line %r with the package beside the installer" % line)
    s.check(PACKAGE_PATH not in s.server_text(), "no package request reaches the servers")
    setups = [cmd for name, cmd in journal(s, BESIDE_FOLDER) if name == "Orvane.exe"]
    s.check(len(setups) == 1, "the setup ran once from the copied package: %s" % setups)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    for tool in ["xdotool", "import", "convert", "Xvfb", "wine"]:
        if not shutil.which(tool):
            print("[e2e] %s is missing (scripts/install-deps.sh installs it)" % tool)
            return 1
    s = Session(os.path.abspath(args.build), os.path.abspath(args.source))
    try:
        s.start()
        # The installer's folder of an earlier installation keeps the default folder in the prefix.
        s.wine("reg", "add", INSTALL_DIR_KEY, "/v", "InstallDir", "/d", DEFAULT_FOLDER, "/f")
        with open(os.path.join(s.fixtures, "faults.json")) as f:
            demo_faults = f.read()
        s.start_server(demo_faults)
        probe = s.layout_probe(INSTALLER_NAME)
        print("[e2e] layout:\n" + probe.stdout, flush=True)
        layout = parse_probe(probe.stdout)
        windows = {parts[1]: int(parts[5]) for parts in (l.split() for l in probe.stdout.splitlines())
                   if len(parts) == 6 and parts[0] == "window"}
        layout["ready_height"] = windows.get("ready")
        layout["custom_height"] = windows.get("custom")
        if probe.returncode != 0 or "ready" not in layout or "download.download_slowtip" not in layout:
            raise Failure("the layout probe failed: %s" % probe.stderr)

        code = run_install(s, layout)
        check_install(s, code)
        s.wine("taskkill", "/F", "/IM", "vuradaza.exe")
        # Run 1's verified package, for run 4.
        package = os.path.join(s.tmp, "Orvane.exe")
        shutil.copy(os.path.join(s.unix(TYPED_FOLDER), "Orvane.exe"), package)

        # Second run: a package body slow enough that the download is surely running when closed.
        s.stop_server()
        s.start_server('[{"server": "download_primary", "path": "/download/package/Orvane9.0.exe", '
                       '"block_delay_ms": 300}]')
        run_close_during_download(s, layout)
        s.wine("taskkill", "/F", "/IM", "vuradaza.exe")

        s.stop_server()
        s.start_server(demo_faults)
        run_start_only(s, layout)
        s.wine("taskkill", "/F", "/IM", "vuradaza.exe")

        s.stop_server()
        s.start_server(demo_faults)
        run_package_beside(s, layout, package)
        s.wine("taskkill", "/F", "/IM", "vuradaza.exe")
    except (Failure, subprocess.TimeoutExpired) as e:
        s.failures.append(str(e))
        print("[e2e] FAILED: " + str(e), flush=True)
        try:
            s.shot("zz-at-failure")
        except Exception:
            pass
    finally:
        print("[e2e] maker server (last run):\n" + s.server_text(), flush=True)
        print("[e2e] installer log:\n" + s.log_text(), flush=True)
        s.stop()
    print("[e2e] screenshots in " + s.shots)
    if s.failures:
        print("[e2e] %d failure(s):\n  %s" % (len(s.failures), "\n  ".join(s.failures)))
        return 1
    print("[e2e] passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
