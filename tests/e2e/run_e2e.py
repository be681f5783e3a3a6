#!/usr/bin/env python3
"""End-to-end scenarios for Vexlock 2, driven from outside the program.

Each scenario starts the built program on a private X server (Xvfb, Qt's xcb platform, no
window manager) in a fresh working folder that holds a copy of the default password record,
and works it as a person does: pointer clicks at the middle of the controls' places, typed
text and key presses (xdotool), and the real clipboard (xclip). Texts that the program shows
in edits are read back the way a person could: click the edit, Ctrl+A, Ctrl+C, and look at
the clipboard.

    python3 tests/e2e/run_e2e.py --program build/vexlock --record build/default-md5 \\
        --password "$(cat build/default-password)" [--screenshots DIR] [SCENARIO ...]

A failing scenario names its step with the expected and the actual state, and leaves a
screenshot of the whole screen and the program's output in the screenshot folder.
Exit status: 0 when every scenario passed, 1 when one failed, 77 when a needed tool is
missing (scripts/install-deps.sh --test installs them).
"""

import argparse
import ctypes
import ctypes.util
import hashlib
import os
import random
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
# Characters the scenarios type besides those of the server's US keyboard.
KEYBOARD_TEXT = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя№—"
PASSWORD = None  # the record's password, from --password
SCREEN_WIDTH, SCREEN_HEIGHT = 1024, 768
WAIT = 10.0  # bound of every wait for the program, in seconds
STEP_WAIT = 30.0  # bound of a byte loop over the small files used here

# Places of controls as left, top, width, height in the window's client area.
MENU = "Vexlock 2"
MENU_BUTTONS = {
    "Зашифровать файл": (64, 110, 169, 34),
    "Расшифровать файл": (64, 152, 169, 32),
    "Зашифровать архив": (64, 192, 169, 32),
    "Расшифровать архив": (64, 232, 169, 32),
    "Изменить пароль": (64, 272, 169, 32),
    "О программе": (64, 312, 169, 28),
    "Выход": (64, 350, 169, 32),
}
# Menu button, caption of the window it opens, and that window's "Назад".
MENU_TARGETS = [
    ("Зашифровать файл", "Crypt file", (184, 352, 103, 39)),
    ("Расшифровать файл", "Uncrypt file", (184, 352, 103, 39)),
    ("Зашифровать архив", "Crypt archive", (184, 352, 103, 34)),
    ("Расшифровать архив", "Uncrypt archive", (184, 352, 103, 39)),
    ("Изменить пароль", "Change password", (184, 352, 103, 34)),
    ("О программе", "About", (168, 328, 106, 37)),
]
DESKTOP_ENTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                             "packaging", "vexlock.desktop")
GATE_PASSWORD = (67, 190, 180, 23)
GATE_OK = (104, 225, 108, 37)
# Band of the gate's heading and hint; every window's work controls cover part of it.
GATE_BAND = (0, 135, 300, 52)
STATUS = (91, 371, 84, 23)


class Failure(Exception):
    """A scenario step did not reach the expected state."""


def show(value):
    return repr(value) if isinstance(value, str) else str(value)


def die_with_this_script():
    """Runs in a child before exec: a killed suite (a test timeout) leaves no server behind."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def poll(probe, timeout, interval=0.05):
    """Calls probe until it returns something other than None, for at most timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value is not None or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


class XClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("client", XClientMessage), ("pad", ctypes.c_long * 24)]


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.c_void_p),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
    ]


X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class Xlib:
    """The two things xdotool cannot do: a window manager's close request, and pixels."""

    CLIENT_MESSAGE = 33
    Z_PIXMAP = 2

    def __init__(self, display):
        lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XSendEvent.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
        lib.XGetImage.restype = ctypes.POINTER(XImage)
        lib.XGetImage.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XSetErrorHandler.argtypes = [X_ERROR_HANDLER]
        lib.XDisplayKeycodes.argtypes = [
            ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        lib.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
        lib.XGetKeyboardMapping.argtypes = [
            ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
        lib.XChangeKeyboardMapping.argtypes = [
            ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_ulong),
            ctypes.c_int]
        lib.XFree.argtypes = [ctypes.c_void_p]
        self.lib = lib
        # A window that vanishes between finding and reading it must not end this script.
        self._ignore_errors = X_ERROR_HANDLER(lambda display, event: 0)
        lib.XSetErrorHandler(self._ignore_errors)
        self.display = lib.XOpenDisplay(display.encode())
        if not self.display:
            raise Failure(f"libX11 cannot open the display {display} that xdotool reaches")

    def add_keys(self, text):
        """Binds every character of text that no key yields to a spare key, lower case on
        the plain level and upper case on the shifted one, so typing it needs no key to be
        remapped on the fly (a program can read a key press before it learns of a remap)."""
        lib = self.lib
        first, last = ctypes.c_int(), ctypes.c_int()
        lib.XDisplayKeycodes(self.display, ctypes.byref(first), ctypes.byref(last))
        count = last.value - first.value + 1
        per_code = ctypes.c_int()
        table = lib.XGetKeyboardMapping(self.display, first.value, count,
                                        ctypes.byref(per_code))
        n = per_code.value
        try:
            rows = [[table[i * n + j] for j in range(n)] for i in range(count)]
        finally:
            lib.XFree(table)
        bound = {sym for row in rows for sym in row}
        # Keys that yield nothing, or only multimedia functions, are free to take.
        spare = [first.value + i for i, row in enumerate(rows)
                 if all(sym == 0 or 0x1008FF00 <= sym <= 0x1008FFFF for sym in row)]
        pairs = []
        for char in sorted(set(text)):
            low, up = char.lower(), char.upper()
            if len(low) != 1 or len(up) != 1:
                continue
            pair = (self.keysym(low), self.keysym(up))
            if pair[0] not in bound and pair[1] not in bound and pair not in pairs:
                pairs.append(pair)
        for code, (low, up) in zip(spare, pairs):
            syms = (ctypes.c_ulong * 2)(low, up)
            lib.XChangeKeyboardMapping(self.display, code, 2, syms, 1)
        lib.XSync(self.display, 0)

    @staticmethod
    def keysym(char):
        point = ord(char)
        return point if point < 0x100 else 0x1000000 + point

    def request_close(self, window):
        """Sends WM_DELETE_WINDOW, as a window manager does for a click on the close box."""
        event = XEvent()
        event.client.type = self.CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = self.lib.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = self.lib.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.lib.XSync(self.display, 0)

    def pixels(self, window, rect):
        x, y, w, h = rect
        image = self.lib.XGetImage(self.display, window, x, y, w, h, ~0, self.Z_PIXMAP)
        if not image:
            return None
        try:
            return ctypes.string_at(image.contents.data, image.contents.bytes_per_line * h)
        finally:
            self.lib.XDestroyImage(image)

    def close(self):
        self.lib.XCloseDisplay(self.display)


class XServer:
    """A private Xvfb on a display number that it picks itself."""

    def __init__(self, folder):
        self.log_path = os.path.join(folder, "xvfb.log")
        for _ in range(3):
            self.proc, self.display = self._start()
            if self.display and self._answers():
                break
            self.stop()
        else:
            with open(self.log_path, encoding="utf-8", errors="replace") as log:
                raise Failure(f"could not start Xvfb: {log.read()}")
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("XAUTHORITY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.xlib = Xlib(self.display)
        self.xlib.add_keys(KEYBOARD_TEXT)

    def _start(self):
        read_end, write_end = os.pipe()
        with open(self.log_path, "wb") as log:
            proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                 f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24", "-nolisten", "tcp"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=log,
                preexec_fn=die_with_this_script)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + WAIT
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 0.1)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        return proc, (":" + number.decode().strip()) if number.strip() else None

    def _answers(self):
        # Another server starting at the same moment can take the same number.
        env = dict(os.environ, DISPLAY=self.display)
        try:
            out = subprocess.run(["xdotool", "getdisplaygeometry"], env=env, timeout=WAIT,
                                 capture_output=True, text=True)
        except subprocess.TimeoutExpired:
            return False
        return self.proc.poll() is None and out.stdout.split() == [
            str(SCREEN_WIDTH), str(SCREEN_HEIGHT)]

    def stop(self):
        if getattr(self, "xlib", None):
            self.xlib.close()
            self.xlib = None
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(WAIT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Window:
    def __init__(self, session, title, wid):
        self.session, self.title, self.id = session, title, wid

    def geometry(self):
        out = self.session.xdotool("getwindowgeometry", "--shell", str(self.id))
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def click(self, rect):
        """Clicks the middle of rect, given in the client area. With no window manager the
        X window is the client area itself."""
        x, y, _, _ = self.geometry()
        left, top, width, height = rect
        # The server takes the move before the click; no need to wait for the move.
        self.session.xdotool("mousemove", str(x + left + width // 2),
                             str(y + top + height // 2), "click", "1")

    def pixels(self, rect):
        return self.session.server.xlib.pixels(self.id, rect)


class Session:
    """One run of the program in its own working folder, with helpers to drive it."""

    def __init__(self, args, server, name):
        self.server, self.name = server, name
        self.folder = tempfile.mkdtemp(prefix=f"vexlock-e2e-{name}-")
        self.run_dir = os.path.join(self.folder, "run")
        self.files = os.path.join(self.folder, "Файлы")
        os.makedirs(self.run_dir)
        os.makedirs(self.files)
        shutil.copyfile(args.record, os.path.join(self.run_dir, "md5"))
        self.step_text = "start the program"
        self.sentinels = 0
        self.log_path = os.path.join(self.folder, "program.log")
        env = dict(server.env, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=self.folder,
                   LANG="C.UTF-8", LC_ALL="C.UTF-8")
        # A sanitizer build checks for leaks at exit; those of the desktop's system libraries
        # are not the program's.
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                    "lsan-suppressions.txt")
        env["LSAN_OPTIONS"] = ":".join(
            filter(None, [f"suppressions={suppressions}", env.get("LSAN_OPTIONS")]))
        # libxkbcommon-x11 copies X atom names with strndup from counted, unterminated
        # buffers, which is sound but trips the strict string check of a sanitizer build.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":strict_string_checks=0"
        self.program, self.env = args.program, env
        self.start()

    def start(self, wrapper=(), arguments=()):
        """Starts the program in the working folder: at the beginning, or again after it
        ended. wrapper is a command that runs the program (a tracer, say); arguments follow
        the program's name."""
        with open(self.log_path, "ab") as log:
            self.proc = subprocess.Popen([*wrapper, self.program, *arguments], cwd=self.run_dir,
                                         env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                         preexec_fn=die_with_this_script)

    # -- bookkeeping --------------------------------------------------------------------

    def step(self, text):
        self.step_text = text

    def fail(self, expected, actual):
        raise Failure(f"step \"{self.step_text}\": expected {expected}; actual: {actual}")

    def expect(self, condition, expected, actual):
        if not condition:
            self.fail(expected, actual)

    def program_log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def running(self):
        return self.proc.poll() is None

    def ensure_running(self):
        if not self.running():
            self.fail("the program to be running",
                      f"it ended with status {self.proc.returncode}")

    def stop_program(self):
        if self.running():
            self.proc.terminate()
            try:
                self.proc.wait(WAIT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def stop(self):
        self.stop_program()
        shutil.rmtree(self.folder, ignore_errors=True)

    # -- tools --------------------------------------------------------------------------

    def tool(self, *command, stdin=None, check=True):
        try:
            out = subprocess.run(command, env=self.server.env, input=stdin, timeout=WAIT,
                                 capture_output=True)
        except subprocess.TimeoutExpired:
            self.fail(f"{command[0]} to answer", f"{' '.join(command)} hung for {WAIT:.0f} s")
        if check and out.returncode != 0:
            self.fail(f"{' '.join(command)} to succeed",
                      out.stderr.decode(errors="replace").strip())
        return out

    def xdotool(self, *args):
        return self.tool("xdotool", *args).stdout.decode()

    def type_text(self, text):
        # Every character typed has a key of its own (Xlib.add_keys); a short pause per key
        # keeps the typing like a person's.
        self.tool("xdotool", "type", "--delay", "12", "--", text)

    def keys(self, *keys):
        self.tool("xdotool", "key", "--delay", "25", *keys)

    def clipboard(self):
        out = self.tool("xclip", "-o", "-selection", "clipboard", check=False)
        return out.stdout.decode("utf-8", errors="replace") if out.returncode == 0 else None

    def put_sentinel_on_clipboard(self):
        """Puts a fresh text on the clipboard, so a later copy shows as a change."""
        self.sentinels += 1
        sentinel = f"e2e-sentinel-{self.sentinels}-{random.getrandbits(32)}"
        # xclip stays in the background serving the text until another owner takes over.
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], env=self.server.env,
                       input=sentinel.encode(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=WAIT, check=True)
        if poll(lambda: True if self.clipboard() == sentinel else None, WAIT) is None:
            self.fail("xclip to own the clipboard", f"clipboard holds {show(self.clipboard())}")
        return sentinel

    def new_clipboard_text(self, sentinel, timeout):
        def changed():
            text = self.clipboard()
            return text if text is not None and text != sentinel else None
        return poll(changed, timeout)

    # -- windows ------------------------------------------------------------------------

    def visible_titles(self):
        out = self.tool("xdotool", "search", "--onlyvisible", "--name", ".", check=False)
        titles = []
        for wid in out.stdout.split():
            name = self.tool("xdotool", "getwindowname", wid.decode(), check=False)
            titles.append(name.stdout.decode("utf-8", errors="replace").rstrip("\n"))
        return sorted(titles)

    def find(self, title):
        out = self.tool("xdotool", "search", "--onlyvisible", "--name", f"^{title}$",
                        check=False)
        ids = out.stdout.split()
        return Window(self, title, int(ids[0])) if ids else None

    def window(self, title):
        """Waits for the visible window captioned exactly title."""
        def probe():
            self.ensure_running()
            return self.find(title)
        found = poll(probe, WAIT, 0.1)
        if found is None:
            self.fail(f"window \"{title}\" on the screen within {WAIT:.0f} s",
                      f"visible windows {self.visible_titles()}")
        return found

    def gone(self, title):
        if poll(lambda: True if self.find(title) is None else None, WAIT, 0.1) is None:
            self.fail(f"window \"{title}\" to leave the screen", "it is still visible")

    def ended(self, timeout=WAIT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    # -- controls -----------------------------------------------------------------------

    def read_edit(self, window, rect, timeout=2.0):
        """The text of the edit at rect, as a person copies it: click, Ctrl+A, Ctrl+C.
        An empty edit copies nothing and reads as None."""
        sentinel = self.put_sentinel_on_clipboard()
        window.click(rect)
        self.keys("ctrl+a", "ctrl+c")
        return self.new_clipboard_text(sentinel, timeout)

    def fill_edit(self, window, rect, text, what):
        """Replaces the text of the edit at rect by typing, and checks what it then holds."""
        window.click(rect)
        self.keys("ctrl+a", "BackSpace")
        self.type_text(text)
        held = self.read_edit(window, rect)
        self.expect(held == text, f"{what} to hold {show(text)} after typing it",
                    f"it holds {show(held)}")

    def unlock(self, window, password=None):
        """Passes the password gate and checks that the gate has gone."""
        if password is None:
            password = PASSWORD
        self.step(f"pass the password gate of \"{window.title}\" with {show(password)}")
        gate = window.pixels(GATE_BAND)
        window.click(GATE_PASSWORD)
        self.keys("ctrl+a", "BackSpace")
        self.type_text(password)
        window.click(GATE_OK)
        if poll(lambda: True if window.pixels(GATE_BAND) != gate else None, WAIT) is None:
            self.fail("the gate to give way to the work controls", "the gate is still shown")

    def gate_stays(self, window, password, button, back):
        """Types a password that must not open the gate, and checks that the gate stays.
        Leaving and reopening the window makes sure the program has handled "Ok"."""
        self.step(f"try {show(password)} at the gate of \"{window.title}\"")
        gate = window.pixels(GATE_BAND)
        window.click(GATE_PASSWORD)
        self.keys("ctrl+a", "BackSpace")
        self.type_text(password)
        window.click(GATE_OK)
        self.back(window, back)
        window = self.open_from_menu(button, window.title)
        self.step(f"look at \"{window.title}\" again after {show(password)} at its gate")
        self.expect(window.pixels(GATE_BAND) == gate, "the gate still in place",
                    "the gate gave way")
        return window

    def status(self, window):
        return self.read_edit(window, STATUS)

    def wait_status(self, window, expected, timeout=STEP_WAIT):
        """Waits until the status field shows expected; "Ошибка" ends the wait at once."""
        seen = []

        def probe():
            self.ensure_running()
            text = self.status(window)
            if not seen or seen[-1] != text:
                seen.append(text)
            return text if text in (expected, "Ошибка") else None
        result = poll(probe, timeout, 0.1)
        self.expect(result == expected, f"status {show(expected)}",
                    f"status went {' -> '.join(show(s) for s in seen)}")

    def press_copy(self, window, rect):
        """Presses a copy button and returns what it put on the clipboard."""
        sentinel = self.put_sentinel_on_clipboard()
        window.click(rect)
        text = self.new_clipboard_text(sentinel, WAIT)
        self.expect(text is not None, "the key on the clipboard", "the clipboard did not change")
        return text

    def open_from_menu(self, button, title):
        self.step(f"press \"{button}\" in the menu")
        menu = self.window(MENU)
        menu.click(MENU_BUTTONS[button])
        window = self.window(title)
        self.gone(MENU)
        return window

    def back(self, window, rect):
        self.step(f"press \"Назад\" in \"{window.title}\"")
        window.click(rect)
        self.gone(window.title)
        return self.window(MENU)


def expect_key(session, key, length):
    session.expect(re.fullmatch(f"[0-8]{{{length}}}", key or "") is not None,
                   f"a key of {length} digits 0 to 8", show(key))


def expect_same_bytes(session, path, expected, what):
    session.expect(os.path.isfile(path), f"{what} at {path}", "no such file")
    with open(path, "rb") as f:
        actual = f.read()
    if actual != expected:
        at = next((i for i, (a, b) in enumerate(zip(actual, expected)) if a != b),
                  min(len(actual), len(expected)))
        session.fail(f"{what} to equal the original ({len(expected)} bytes)",
                     f"{len(actual)} bytes, first difference at byte {at}")


def encoded(data, key):
    """The byte transform's encoding: byte n (from 1) adds the key's digit at position
    (n + 1) mod its length, where position 0 adds nothing."""
    out = bytearray(len(data))
    for i, byte in enumerate(data):
        position = (i + 2) % len(key)
        shift = int(key[position - 1]) if position > 0 else 0
        out[i] = (byte + shift) % 256
    return bytes(out)


def luminances(pixels):
    """Relative luminance (WCAG 2) of each pixel of a 32-bit Z-pixmap, blue byte first."""
    def channel(v):
        v /= 255
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    table = [channel(v) for v in range(256)]
    return [0.2126 * table[pixels[i + 2]] + 0.7152 * table[pixels[i + 1]] +
            0.0722 * table[pixels[i]] for i in range(0, len(pixels) - 3, 4)]


def sample_bytes(seed, size):
    """Every byte value, Russian text, and seeded noise, cut to size."""
    rng = random.Random(seed)
    text = "Отчёт за май: всё в порядке.\r\n".encode()
    data = bytes(range(256)) + text + bytes(rng.getrandbits(8) for _ in range(size))
    return data[:size]


# ---------------------------------------------------------------------------------------
# Scenarios
# ---------------------------------------------------------------------------------------

SCENARIOS = {}


def scenario(fn):
    SCENARIOS[fn.__name__] = fn
    return fn


@scenario
def menu_at_start(s):
    s.step("start the program")
    menu = s.window(MENU)
    s.expect(s.visible_titles() == [MENU], f"only the window \"{MENU}\" visible",
             f"visible windows {s.visible_titles()}")
    name = s.xdotool("getwindowname", str(menu.id)).rstrip("\n")
    s.expect(name == MENU, f"the menu captioned exactly {show(MENU)}", show(name))

    s.step("look at the signals the program ignores")
    # A write to a pipe whose reader has gone, or past the file-size limit, must fail the step
    # rather than end the program.
    with open(f"/proc/{s.proc.pid}/status", encoding="ascii") as status:
        ignored = int(re.search(r"^SigIgn:\s*([0-9a-f]+)$", status.read(), re.M).group(1), 16)
    for name in ("SIGPIPE", "SIGXFSZ"):
        number = getattr(signal, name)
        s.expect(ignored & (1 << (number - 1)), f"{name} ignored", f"SigIgn {ignored:#x}")

    s.step("look at the menu's size and place")
    x, y, width, height = menu.geometry()
    s.expect((width, height) == (300, 400), "a 300 x 400 client area", f"{width} x {height}")
    centred = ((SCREEN_WIDTH - width) // 2, (SCREEN_HEIGHT - height) // 2)
    s.expect(abs(x - centred[0]) <= 1 and abs(y - centred[1]) <= 1,
             f"the menu centred on the {SCREEN_WIDTH} x {SCREEN_HEIGHT} screen at {centred}",
             f"at {(x, y)}")

    s.step("press Space with the pointer over the menu's logo (first button has the focus)")
    s.xdotool("mousemove", str(x + 150), str(y + 40))
    s.keys("space")
    window = s.window("Crypt file")
    s.back(window, (184, 352, 103, 39))

    for button, title, back in MENU_TARGETS:
        window = s.open_from_menu(button, title)
        s.step(f"look at \"{title}\", opened by \"{button}\"")
        s.expect(s.visible_titles() == [title], f"only \"{title}\" visible",
                 f"visible windows {s.visible_titles()}")
        wx, wy, ww, wh = window.geometry()
        s.expect((wx, wy, ww, wh) == (x, y, width, height),
                 f"\"{title}\" over the menu's place {(x, y, width, height)}",
                 str((wx, wy, ww, wh)))
        menu = s.back(window, back)
        s.expect(menu.geometry() == (x, y, width, height),
                 "the menu back in its place", str(menu.geometry()))


def desktop_arguments(session, path):
    """The arguments the desktop entry's Exec line gives its command for one file, as a desktop
    runs it for "Open with" or a double click: %f becomes the file's name."""
    with open(DESKTOP_ENTRY, encoding="utf-8") as entry:
        line = next(line for line in entry if line.startswith("Exec="))
    words = shlex.split(line[len("Exec="):])
    session.expect(words[0] == "vexlock" and "%f" in words,
                   "Exec= to run vexlock with the file (%f)", show(line.strip()))
    return [path if word == "%f" else word for word in words[1:]]


@scenario
def open_from_desktop_entry(s):
    # Each file starts a program of its own, in the file's window at its gate; once the
    # password is accepted the first path field holds the file's name, and "Назад" brings
    # the menu that was never shown.
    cases = [
        ("Отчёт за май.vx", "Uncrypt file", (16, 160, 266, 23), (184, 352, 103, 39)),
        ("Фото с дачи.vxa", "Uncrypt archive", (19, 160, 233, 23), (184, 352, 103, 39)),
        ("Отчёт за май.odt", "Crypt file", (16, 160, 266, 23), (184, 352, 103, 39)),
    ]
    for name, title, field, back in cases:
        path = os.path.join(s.files, name)
        with open(path, "wb") as f:
            f.write(sample_bytes(6, 100))
        s.stop_program()
        s.step(f"start the desktop entry's command for {show(name)}")
        s.start(arguments=desktop_arguments(s, path))
        window = s.window(title)
        s.expect(s.visible_titles() == [title], f"only \"{title}\" visible",
                 f"visible windows {s.visible_titles()}")
        s.unlock(window)
        s.step(f"read the first path field of \"{title}\"")
        held = s.read_edit(window, field)
        s.expect(held == path, f"the file's name {show(path)}", show(held))
        s.back(window, back)

    s.step("open a second file while the program runs: a second program starts")
    first = os.path.join(s.files, cases[0][0])
    with open(s.log_path, "ab") as log:
        second = subprocess.Popen([s.program, *desktop_arguments(s, first)], cwd=s.run_dir,
                                  env=s.env, stdout=log, stderr=subprocess.STDOUT,
                                  preexec_fn=die_with_this_script)
    try:
        s.window(cases[0][1])
        s.ensure_running()
        s.expect(s.visible_titles() == sorted([MENU, cases[0][1]]),
                 f"the first program's menu beside the second's \"{cases[0][1]}\"",
                 f"visible windows {s.visible_titles()}")
    finally:
        second.terminate()
        second.wait(WAIT)

    s.step("start with a toolkit option and a name that begins with '-' after '--'")
    s.stop_program()
    dashed = os.path.join(s.run_dir, "-заметки.txt")
    with open(dashed, "wb") as f:
        f.write(b"notes")
    s.start(arguments=["-style", "Fusion", "--", "-заметки.txt"])
    window = s.window("Crypt file")
    s.unlock(window)
    held = s.read_edit(window, (16, 160, 266, 23))
    s.expect(held == dashed, f"the file's name {show(dashed)}", show(held))

    s.step("start with a missing name that holds a terminal escape, and a second file")
    s.stop_program()
    missing = os.path.join(s.files, "нет\x1b[2J.vx").encode()
    s.start(arguments=[missing, os.path.join(s.files, "Отчёт за май.vx")])
    s.window(MENU)
    s.expect(s.visible_titles() == [MENU], "the menu alone", f"visible windows {s.visible_titles()}")
    quoted = os.path.join(s.files, "нет\\e[2J.vx")
    wanted = [f"vexlock: $'{quoted}' is not opened: no such file or folder",
              f"vexlock: one file opens at a time; not opened: "
              f"'{os.path.join(s.files, 'Отчёт за май.vx')}'"]
    # Written before any window appears; the toolkit took "-style Fusion" above unnamed.
    lines = [line for line in s.program_log().splitlines() if line.startswith("vexlock: ")]
    s.expect(lines == wanted, "\n".join(wanted), show(lines))
    s.expect("\x1b" not in s.program_log(), "no raw escape on standard error",
             show(s.program_log()))


@scenario
def exit_button(s):
    # The program ends also after a window was used and left with a field filled in.
    window = s.open_from_menu("Зашифровать файл", "Crypt file")
    s.unlock(window)
    s.step("fill the source path")
    s.fill_edit(window, (16, 160, 266, 23), "/нет/такого/файла", "the source path field")
    menu = s.back(window, (184, 352, 103, 39))

    s.step("press \"Выход\"")
    menu.click(MENU_BUTTONS["Выход"])
    status = s.ended()
    s.expect(status is not None, "the program to end", f"still running after {WAIT:.0f} s")
    s.expect(status == 0, "exit status 0", str(status))


@scenario
def close_boxes(s):
    # The title-bar close box of a task window, opened modally and plainly.
    for button, title, _ in (MENU_TARGETS[5], MENU_TARGETS[0]):
        window = s.open_from_menu(button, title)
        s.step(f"close \"{title}\" with its title-bar close box (WM_DELETE_WINDOW)")
        s.server.xlib.request_close(window.id)
        s.gone(title)
        # Closing a window must never leave the program running with nothing on the screen.
        shown = poll(lambda: True if not s.running() or s.find(MENU) else None, WAIT, 0.1)
        s.expect(shown is not None, "the menu back, or the program ended",
                 f"running with visible windows {s.visible_titles()}")
        if not s.running():
            return

    s.step("close the menu with its title-bar close box (WM_DELETE_WINDOW)")
    s.server.xlib.request_close(s.window(MENU).id)
    status = s.ended()
    s.expect(status is not None, "the program to end", f"still running after {WAIT:.0f} s")
    s.expect(status == 0, "exit status 0", str(status))


@scenario
def endless_member_close_box(s):
    # A member read from /dev/zero never ends, and a modal window stays until its step ends.
    # Its close box stops that member at once; the archive is cut back to its last complete
    # member and stays open, the program runs on, and the next visit finishes the archive and
    # shows its key.
    first = os.path.join(s.files, "первый.bin")
    content = sample_bytes(5, 3000)
    with open(first, "wb") as f:
        f.write(content)
    archive = os.path.join(s.files, "бесконечный архив.vx")
    source_field = (19, 145, 233, 23)
    window = s.open_from_menu("Зашифровать архив", "Crypt archive")
    s.unlock(window)
    s.step("write the first member")
    s.fill_edit(window, source_field, first, "the source path field")
    s.fill_edit(window, (19, 216, 233, 23), archive, "the archive path field")
    window.click((63, 290, 178, 35))
    s.wait_status(window, "Успешно")
    s.step("add /dev/zero as the next member and wait for the archive to grow")
    window.click((40, 152, 222, 53))
    s.fill_edit(window, source_field, "/dev/zero", "the source path field")
    window.click((47, 290, 211, 32))
    grown = poll(lambda: True if os.path.getsize(archive) > 1 << 20 else None, WAIT)
    s.expect(grown is not None, "the archive to grow", "it did not")

    s.step("press \"Назад\": the menu comes, the window stays while its step runs")
    window.click((184, 352, 103, 34))
    s.window(MENU)
    s.expect(s.find("Crypt archive") is not None, "\"Crypt archive\" still on the screen",
             f"visible windows {s.visible_titles()}")
    s.step("close \"Crypt archive\" with its title-bar close box (WM_DELETE_WINDOW)")
    s.server.xlib.request_close(window.id)
    s.gone("Crypt archive")
    s.ensure_running()
    s.window(MENU)
    s.step("look at the archive left open")
    member = len(content) + 5
    cut = poll(lambda: True if os.path.getsize(archive) == member else None, WAIT)
    s.expect(cut is not None, f"the archive cut back to its first member ({member} bytes)",
             f"{os.path.getsize(archive)} bytes")

    window = s.open_from_menu("Зашифровать архив", "Crypt archive")
    status = s.status(window)
    s.expect(status == "Ошибка", "status \"Ошибка\"", show(status))
    s.step("press \"Закончить шифрование\", then \"Копировать\"")
    window.click((40, 240, 222, 53))
    key = s.press_copy(window, (67, 176, 129, 21))
    expect_key(s, key, 6)
    expect_same_bytes(s, archive, encoded(content, key) + b"|end|",
                      "the archive of the first member under the key shown")
    s.back(window, (184, 352, 103, 34))
    s.window(MENU)


@scenario
def dark_desktop(s):
    # Under a dark desktop palette (qt6ct's "darker" colours, set for the program alone) the
    # captions stay dark on the light picture, while the browse dialog, which has no picture,
    # follows the desktop.
    theme = "/usr/share/qt6ct/colors/darker.conf"
    if not os.path.isfile(theme):
        print(f"     dark_desktop: skipped: {theme} missing (apt-get install qt6ct)")
        return
    s.step("start the program under a dark palette")
    s.stop_program()
    config = os.path.join(s.folder, "config")
    os.makedirs(os.path.join(config, "qt6ct"))
    with open(os.path.join(config, "qt6ct", "qt6ct.conf"), "w", encoding="utf-8") as f:
        f.write(f"[Appearance]\ncolor_scheme_path={theme}\ncustom_palette=true\n"
                "style=Fusion\n")
    s.env = dict(s.env, QT_QPA_PLATFORMTHEME="qt6ct", XDG_CONFIG_HOME=config)
    s.start()
    window = s.open_from_menu("Зашифровать файл", "Crypt file")

    s.step("look at the gate's heading \"Введите пароль\"")
    heading = luminances(window.pixels((64, 145, 169, 26)))
    s.expect(min(heading) < 0.05, "dark ink on the picture",
             f"the darkest pixel at luminance {min(heading):.2f}")
    s.expect(sorted(heading)[len(heading) // 2] > 0.6, "a light ground around it",
             f"median luminance {sorted(heading)[len(heading) // 2]:.2f}")
    s.unlock(window)
    s.step("open the source's browse dialog")
    window.click((248, 128, 41, 31))
    dialog = s.window("Открыть")
    _, _, width, height = dialog.geometry()
    ground = luminances(dialog.pixels((0, 0, width, height)))
    median = sorted(ground)[len(ground) // 2]
    s.expect(median < 0.2, "the dialog drawn in the desktop's dark colours",
             f"median luminance {median:.2f}")
    s.keys("Escape")
    s.gone("Открыть")


@scenario
def change_password(s):
    new_password = "ключ-42"
    record_path = os.path.join(s.run_dir, "md5")
    with open(record_path, "rb") as f:
        old_record = f.read()

    window = s.open_from_menu("Изменить пароль", "Change password")
    s.step("type the old password and press \"Ok\"")
    window.click((67, 190, 180, 23))
    s.type_text(PASSWORD)
    window.click((104, 225, 108, 37))
    s.step("type the new password and press \"Применить\"")
    # The field is emptied for the new password; text left in it would spoil the record.
    window.click((67, 190, 180, 23))
    s.type_text(new_password)
    window.click((106, 227, 104, 33))

    def new_record():
        with open(record_path, "rb") as f:
            data = f.read()
        return data if data != old_record else None
    record = poll(new_record, WAIT)
    s.expect(record is not None, "md5 rewritten", "md5 unchanged")
    digest = hashlib.md5(new_password.encode()).hexdigest().encode()
    s.expect(re.fullmatch(re.escape(digest) + b"[a-z]{3}", record) is not None,
             f"md5 = digest of {show(new_password)} and three letters a-z (35 bytes)",
             show(record))
    s.back(window, (184, 352, 103, 34))

    window = s.open_from_menu("Расшифровать архив", "Uncrypt archive")
    window = s.gate_stays(window, PASSWORD, "Расшифровать архив", (184, 352, 103, 39))
    s.unlock(window, new_password)
    s.step("use the unlocked window's archive path field")
    s.fill_edit(window, (19, 160, 233, 23), "/tmp/archive", "the archive path field")


@scenario
def encrypt_and_decrypt_file(s):
    source = os.path.join(s.files, "Отчёт за май.bin")
    encrypted = os.path.join(s.files, "Отчёт за май.зашифровано")
    restored = os.path.join(s.files, "Восстановленный отчёт.bin")
    original = sample_bytes(1, 3000)
    with open(source, "wb") as f:
        f.write(original)

    window = s.open_from_menu("Зашифровать файл", "Crypt file")
    s.unlock(window)
    s.step("fill the encrypt-file window")
    s.fill_edit(window, (16, 160, 266, 23), source, "the source path field")
    s.fill_edit(window, (17, 286, 265, 23), encrypted, "the encrypted-file path field")
    length = s.read_edit(window, (144, 192, 34, 23))
    s.expect(length == "6", "key length field \"6\"", show(length))

    s.step("press \"Зашифровать\"")
    window.click((22, 328, 131, 33))
    s.wait_status(window, "Успешно")

    s.step("press \"Копировать\" and read the clipboard")
    key = s.press_copy(window, (9, 344, 96, 20))
    expect_key(s, key, 6)
    status = s.status(window)
    s.expect(status == "Скопировано в буфер обмена", "status \"Скопировано в буфер обмена\"",
             show(status))
    shown = s.read_edit(window, (115, 320, 121, 23))
    s.expect(shown == key, f"the key field to show the copied key {show(key)}", show(shown))

    s.step("look at the encrypted file")
    s.expect(os.path.isfile(encrypted), f"the encrypted file {encrypted}", "no such file")
    with open(encrypted, "rb") as f:
        data = f.read()
    s.expect(len(data) == len(original), f"{len(original)} bytes", f"{len(data)} bytes")
    s.expect(data != original or key.strip("0") == "", "bytes unlike the source's",
             "the source's bytes unchanged")
    s.back(window, (184, 352, 103, 39))

    window = s.open_from_menu("Расшифровать файл", "Uncrypt file")
    s.unlock(window)
    s.step("fill the decrypt-file window")
    s.fill_edit(window, (16, 160, 266, 23), encrypted, "the encrypted-file path field")
    s.fill_edit(window, (200, 208, 97, 23), key, "the key field")
    s.fill_edit(window, (17, 286, 265, 23), restored, "the decrypted-file path field")
    s.step("press \"Расшифровать\"")
    window.click((22, 328, 131, 33))
    s.wait_status(window, "Успешно")
    s.step("compare the decrypted file with the source")
    expect_same_bytes(s, restored, original, "the decrypted file")
    s.back(window, (184, 352, 103, 39))


@scenario
def archive_round_trip(s):
    names = ["Первый.bin", "пустой файл", "Третий — текст.txt"]
    contents = [sample_bytes(2, 2500), b"", "Привет, архив!\n".encode() * 40]
    sources = [os.path.join(s.files, n) for n in names]
    for path, data in zip(sources, contents):
        with open(path, "wb") as f:
            f.write(data)
    archive = os.path.join(s.files, "Архив.vx")
    source_field = (19, 145, 233, 23)

    window = s.open_from_menu("Зашифровать архив", "Crypt archive")
    s.unlock(window)
    s.step("fill the encrypt-archive window")
    s.fill_edit(window, source_field, sources[0], "the source path field")
    s.fill_edit(window, (19, 216, 233, 23), archive, "the archive path field")
    length = s.read_edit(window, (144, 248, 30, 23))
    s.expect(length == "6", "key length field \"6\"", show(length))
    s.step("press \"Начать шифрование\"")
    window.click((63, 290, 178, 35))
    s.wait_status(window, "Успешно")

    for number, source in enumerate(sources[1:], start=2):
        s.step(f"press \"Добавить файл в архив\" for file {number}")
        window.click((40, 152, 222, 53))
        previous = s.read_edit(window, source_field)
        s.expect(previous == sources[number - 2], "the source field keeping the last path",
                 show(previous))
        s.fill_edit(window, source_field, source, f"the source path field (file {number})")
        s.step(f"press \"Продолжить шифрование\" for file {number}")
        window.click((47, 290, 211, 32))
        s.wait_status(window, "Успешно")

    s.step("press \"Закончить шифрование\", then \"Копировать\"")
    window.click((40, 240, 222, 53))
    key = s.press_copy(window, (67, 176, 129, 21))
    expect_key(s, key, 6)
    shown = s.read_edit(window, source_field)
    s.expect(shown == key, f"the key field to show the copied key {show(key)}", show(shown))
    s.step("look at the archive")
    size = os.path.getsize(archive) if os.path.isfile(archive) else None
    expected_size = sum(map(len, contents)) + 5 * len(contents)
    s.expect(size == expected_size, f"an archive of {expected_size} bytes", f"{size} bytes")
    s.back(window, (184, 352, 103, 34))

    window = s.open_from_menu("Расшифровать архив", "Uncrypt archive")
    s.unlock(window)
    s.step("name the archive and press \"Расшифровать\"")
    s.fill_edit(window, (19, 160, 233, 23), archive, "the archive path field")
    window.click((63, 248, 178, 35))
    s.wait_status(window, "Ожидание ответа")
    s.fill_edit(window, (176, 288, 112, 23), key, "the key field")
    outputs = [os.path.join(s.files, f"восстановлен {n}") for n in names]
    for number, output in enumerate(outputs, start=1):
        s.step(f"restore file {number} of {len(outputs)}")
        shown = s.read_edit(window, (120, 192, 24, 23))
        s.expect(shown == str(number), f"member number {number}", show(shown))
        s.fill_edit(window, (144, 193, 144, 23), output, f"the output path field ({number})")
        window.click((88, 224, 124, 32))
        if number < len(outputs):
            wanted = str(number + 1)
            seen = poll(lambda: s.read_edit(window, (120, 192, 24, 23)) == wanted or None,
                        STEP_WAIT, 0.1)
            s.expect(seen is not None, f"member number {wanted} after restoring {number}",
                     f"number {show(s.read_edit(window, (120, 192, 24, 23)))}, "
                     f"status {show(s.status(window))}")
            s.wait_status(window, "Ожидание ответа")
        else:
            s.wait_status(window, "Успешно")
        expect_same_bytes(s, output, contents[number - 1], f"restored file {number}")
    s.back(window, (184, 352, 103, 39))


# ---------------------------------------------------------------------------------------


def screenshot(server, path):
    if not shutil.which("import"):
        return "no screenshot: ImageMagick's import is not installed"
    try:
        subprocess.run(["import", "-window", "root", path], env=server.env, timeout=WAIT,
                       check=True, capture_output=True)
    except (subprocess.SubprocessError, OSError) as error:
        return f"no screenshot: {error}"
    return f"screenshot: {path}"


def main(scenarios=None, description=None):
    global PASSWORD
    scenarios = scenarios or SCENARIOS
    parser = argparse.ArgumentParser(description=description or __doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the built vexlock program")
    parser.add_argument("--record", required=True, help="the build's default-md5")
    parser.add_argument("--password", required=True,
                        help="the password of that record (the build's default-password)")
    parser.add_argument("--screenshots", default="e2e-screenshots",
                        help="folder for the screenshots of failed scenarios")
    parser.add_argument("scenarios", nargs="*", metavar="SCENARIO",
                        help=f"scenarios to run (default all: {', '.join(scenarios)})")
    args = parser.parse_args()
    PASSWORD = args.password
    args.program = os.path.abspath(args.program)
    args.record = os.path.abspath(args.record)
    args.screenshots = os.path.abspath(args.screenshots)

    missing = [t for t in ("Xvfb", "xdotool", "xclip") if not shutil.which(t)]
    if missing:
        print(f"e2e: skipped: {', '.join(missing)} not installed "
              "(bash scripts/install-deps.sh --test installs them)")
        return SKIPPED
    unknown = [n for n in args.scenarios if n not in scenarios]
    if unknown:
        parser.error(f"unknown scenario {', '.join(unknown)}")
    for path in (args.program, args.record):
        if not os.path.isfile(path):
            print(f"e2e: {path} does not exist; build the program first")
            return 1

    scratch = tempfile.mkdtemp(prefix="vexlock-e2e-")
    try:
        server = XServer(scratch)
    except Failure as failure:
        print(f"e2e: {failure}")
        shutil.rmtree(scratch, ignore_errors=True)
        return 1
    failed = []
    try:
        for name in args.scenarios or scenarios:
            started = time.monotonic()
            shot_path = os.path.join(args.screenshots, f"{name}.png")
            log_copy = os.path.join(args.screenshots, f"{name}.log")
            for stale in (shot_path, log_copy):
                if os.path.exists(stale):
                    os.remove(stale)
            session = Session(args, server, name)
            try:
                scenarios[name](session)
            except Failure as failure:
                os.makedirs(args.screenshots, exist_ok=True)
                shot = screenshot(server, shot_path)
                shutil.copyfile(session.log_path, log_copy)
                print(f"FAIL {name}: {failure}\n     {shot}\n     program output: {log_copy}")
                output = session.program_log().strip().splitlines()
                for line in output[-10:]:
                    print(f"     | {line}")
                failed.append(name)
            else:
                print(f"ok   {name} ({time.monotonic() - started:.1f} s)")
            finally:
                session.stop()
    finally:
        server.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    if failed:
        print(f"e2e: failed: {', '.join(failed)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
