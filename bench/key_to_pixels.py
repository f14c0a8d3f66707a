#!/usr/bin/python3
"""Keystroke to changed pixels on an X screen, through XTEST.

    bench/key_to_pixels.py DISPLAY CLICK_X CLICK_Y KEYS [--prep KEYS] [--area X0,Y0,X1,Y1]

Clicks at (CLICK_X, CLICK_Y), sends the --prep keys (comma-separated, each a
keysym name with optional ctrl+/shift+/alt+ in front, e.g. "ctrl+End,Home"),
then one calibration key and KEYS keys at random intervals of 250-400 ms.
Each key is timed from its press until the screen inside the --area (the
whole screen by default) differs from the frame before the press by more
than a caret's worth of pixels; the calibration key finds the band of rows
the edit changes, and the keys after it watch that band only, so a frame is
read in well under a millisecond. A key whose change does not come within
2 s counts as a time-out. Prints

    median M ms, p95 P ms, min A, max B
    raw T1 T2 ...
    timeouts N

(bench/key_to_screen.py reads these three lines). Needs Debian's
python3-xlib and python3-numpy.
"""
import random, statistics, sys, time

import numpy
from Xlib import X, XK, display
from Xlib.ext import xtest

# A caret blinking, or drawn one glyph on, changes a thin column of pixels; a
# typed character changes its glyph and moves the rest of its line.
CARET_PIXELS = 80
KEY_TIMEOUT = 2.0
TYPED = "a"


def parse_args(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    options = {"prep": "", "area": None}
    rest = argv[4:]
    while rest:
        flag = rest.pop(0)
        if flag == "--prep" and rest:
            options["prep"] = rest.pop(0)
        elif flag == "--area" and rest:
            options["area"] = tuple(int(v) for v in rest.pop(0).split(","))
        else:
            sys.exit(__doc__)
    return argv[0], (int(argv[1]), int(argv[2])), int(argv[3]), options


class Screen:
    def __init__(self, name):
        self.display = display.Display(name)
        if not self.display.has_extension("XTEST"):
            sys.exit("the X server has no XTEST")
        self.root = self.display.screen().root
        geometry = self.root.get_geometry()
        self.size = (geometry.width, geometry.height)

    def grab(self, x0, y0, x1, y1):
        image = self.root.get_image(x0, y0, x1 - x0, y1 - y0, X.ZPixmap, 0xFFFFFFFF)
        return numpy.frombuffer(image.data, dtype=numpy.uint32).reshape(y1 - y0, -1)[:, : x1 - x0]

    def click(self, x, y):
        xtest.fake_input(self.display, X.MotionNotify, x=x, y=y)
        xtest.fake_input(self.display, X.ButtonPress, 1)
        xtest.fake_input(self.display, X.ButtonRelease, 1)
        self.display.sync()

    def keycode(self, name):
        keysym = XK.string_to_keysym(name)
        code = self.display.keysym_to_keycode(keysym)
        if not code:
            sys.exit("no key for %r" % name)
        return code

    def press(self, combination):
        names = combination.split("+")
        modifiers = [self.keycode({"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L"}[m.lower()])
                     for m in names[:-1]]
        key = self.keycode(names[-1])
        for code in modifiers:
            xtest.fake_input(self.display, X.KeyPress, code)
        xtest.fake_input(self.display, X.KeyPress, key)
        xtest.fake_input(self.display, X.KeyRelease, key)
        for code in reversed(modifiers):
            xtest.fake_input(self.display, X.KeyRelease, code)
        self.display.sync()


def changed_pixels(before, after):
    return int(numpy.count_nonzero(before != after))


def time_key(screen, region, key):
    """Seconds from the press of `key` until `region` changes past a caret; None on a time-out."""
    before = screen.grab(*region)
    start = time.perf_counter()
    screen.press(key)
    while time.perf_counter() - start < KEY_TIMEOUT:
        after = screen.grab(*region)
        if changed_pixels(before, after) > CARET_PIXELS:
            return time.perf_counter() - start, before, after
    return None, before, None


def changed_band(area, before, after, margin):
    rows = numpy.nonzero((before != after).any(axis=1))[0]
    x0, y0, x1, y1 = area
    return (x0, max(y0, y0 + int(rows[0]) - margin), x1, min(y1, y0 + int(rows[-1]) + 1 + margin))


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def main():
    name, click, keys, options = parse_args(sys.argv[1:])
    screen = Screen(name)
    area = options["area"] or (0, 0, screen.size[0], screen.size[1])
    screen.click(*click)
    time.sleep(0.5)
    for key in filter(None, options["prep"].split(",")):
        screen.press(key)
        time.sleep(0.1)
    time.sleep(0.5)

    seconds, before, after = time_key(screen, area, TYPED)
    if seconds is None:
        sys.exit("the calibration key changed nothing in the area")
    # A few lines around the edit: the caret's line wraps into the next one.
    time.sleep(0.3)
    edit = changed_band(area, before, after, 0)
    region = changed_band(area, before, after, 2 * max(8, edit[3] - edit[1]))

    times, timeouts = [], 0
    for _ in range(keys):
        time.sleep(random.uniform(0.25, 0.40))
        seconds, _, _ = time_key(screen, region, TYPED)
        if seconds is None:
            timeouts += 1
        else:
            times.append(seconds * 1000.0)
    if not times:
        sys.exit("no key changed the screen")
    print("median %.1f ms, p95 %.1f ms, min %.1f, max %.1f" % (statistics.median(times), percentile(times, 0.95),
                                                                min(times), max(times)))
    print("raw " + " ".join("%.2f" % t for t in times))
    print("timeouts %d" % timeouts)


if __name__ == "__main__":
    main()
