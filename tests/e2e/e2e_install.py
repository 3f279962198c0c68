#!/usr/bin/env python3
"""The installer end to end, as a person sees it.

A Wine prefix and a virtual display of its own; the local maker server on the local profile's ports
with the demo's fixture tree (stand-in setup, two games, slow package body); the real installer,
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
                         "WINEDLLOVERRIDES": "mscoree,mshtml="})
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        subprocess.run(["wineboot", "-u"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
        return subprocess.run(["wine"] + list(args), env=self.env, capture_output=True, text=True, **kw)

    def start_server(self, faults):
        with open(os.path.join(self.fixtures, "faults.json"), "w") as f:
            f.write(faults)
        self.server_out = os.path.join(self.tmp, "maker-%d.txt" % time.time_ns())
        out = open(self.server_out, "w")
        fixtures = "Z:" + self.fixtures.replace("/", "\\")
        self.server = subprocess.Popen(["wine", os.path.join(self.bin, "orvane_maker_server.exe"), "--fixtures",
                                        fixtures], env=self.env, stdout=out, stderr=subprocess.STDOUT)
        self.wait_for(lambda: "maker server ready" in self.server_text(), "the maker server to be ready")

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
        out = self.wine(os.path.join(self.bin, "layout_probe.exe"), "--where", window_class).stdout.split()
        return tuple(int(v) for v in out) if len(out) == 4 else None

    def shot(self, name):
        path = os.path.join(self.shots, name + ".png")
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True)
        return path

    def pixel(self, x, y):
        path = os.path.join(self.tmp, "probe-pixel.png")
        subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), path], env=self.env, check=True)
        out = subprocess.run(["convert", path, "-format", "%[hex:p{0,0}]", "info:"], capture_output=True,
                             text=True).stdout.strip()
        return out

    def xdo(self, *args):
        subprocess.run(["xdotool"] + list(args), env=self.env, check=True)

    # ---- the keyboard and the screen reader's calls (no mouse event anywhere) ------------------
    def focus_window(self, title):
        """Gives the X keyboard focus to the installer's window of this title (XSetInputFocus)."""
        def find():
            out = subprocess.run(["xdotool", "search", "--name", "^%s$" % re.escape(title)], env=self.env,
                                 capture_output=True, text=True).stdout.split()
            return out[0] if out else None
        self.xdo("windowfocus", "--sync", self.wait_for(find, "the window titled " + title))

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
    # The stand-in setup reads its switches from "<its path>.args": a setup that takes a few
    # seconds, so that the installing page can be seen.
    os.makedirs(s.unix(TYPED_FOLDER), exist_ok=True)
    with open(s.unix(TYPED_FOLDER + r"\Orvane.exe.args"), "w") as f:
        f.write("--sleep 4000")

    proc = subprocess.Popen(["wine", "C:\\e2e\\" + INSTALLER_NAME], env=s.env, stdout=subprocess.DEVNULL,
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
    time.sleep(0.5)
    s.shot("03-exit-confirmation")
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
    time.sleep(0.5)
    s.shot("04-custom-path")
    s.tab_to("cmainframe", "Choose the installation folder")
    s.keys("End", "shift+Home")
    s.xdo("type", "--delay", "20", TYPED_FOLDER)
    s.keys("Return")
    time.sleep(1.0)
    s.shot("05-custom-path-typed")
    s.tab_to("cmainframe", "Back")
    s.shot("05b-focus-back")
    s.keys("Return")
    before = window
    window = s.wait_for(lambda: (lambda w: w if w and w[3] == layout["ready_height"] else None)(s.where("cmainframe")),
                        "the start page again")
    s.check(window[:3] == before[:3], "left, top and width are kept: %s then %s" % (before, window))
    time.sleep(0.5)
    s.shot("06-ready-again")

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
    time.sleep(0.5)
    s.shot("12-close-during-download")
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
        s.wine("reg", "add", r"HKCU\Software\Tarnwell\Orvane9", "/v", "InstallDir", "/d", DEFAULT_FOLDER, "/f")
        with open(os.path.join(s.fixtures, "faults.json")) as f:
            demo_faults = f.read()
        s.start_server(demo_faults)
        probe = s.wine(os.path.join(s.bin, "layout_probe.exe"), INSTALLER_NAME)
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

        # Second run: a package body slow enough that the download is surely running when closed.
        s.stop_server()
        s.start_server('[{"server": "download_primary", "path": "/download/package/Orvane9.0.exe", '
                       '"block_delay_ms": 300}]')
        run_close_during_download(s, layout)
    except Failure as e:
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
