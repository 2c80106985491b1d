#!/usr/bin/env python3
"""Writes the program's own small pictures (data/Pictures/Icons/*.svg).

One style for all of them: a 16 x 16 grid, outlines 1 px wide on half-pixel
coordinates so that they stay sharp at 16 px and at twice that size, the
Tango colours, a dark outline around every filled shape, and a state badge in
the lower right corner (5 x 5 px and more) where a picture carries a state.
Run it after changing a picture here; the files are committed.
"""
import os
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "Pictures", "Icons")

# Tango palette
INK = "#2e3436"
GRAY = "#888a85"
LGRAY = "#d3d7cf"
WHITE = "#ffffff"
BLUE = "#3465a4"
LBLUE = "#729fcf"
GREEN = "#4e9a06"
LGREEN = "#8ae234"
RED = "#cc0000"
LRED = "#ef2929"
YELLOW = "#fce94f"
DYELLOW = "#c4a000"
ORANGE = "#f57900"
BROWN = "#8f5902"
LBROWN = "#e9b96e"


def svg(body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">\n'
            + body + "\n</svg>\n")


def rect(x, y, w, h, fill, stroke=INK, rx=0):
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{rx}" fill="{fill}" stroke="{stroke}"/>'


def path(d, fill="none", stroke=INK, width=1, cap="butt", join="miter"):
    return (f'<path d="{d}" fill="{fill}" stroke="{stroke}" stroke-width="{width}" '
            f'stroke-linecap="{cap}" stroke-linejoin="{join}"/>')


def circle(cx, cy, r, fill, stroke=INK):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{fill}" stroke="{stroke}"/>'


# --- building blocks -------------------------------------------------------

def check_box(ticked, frame=INK, fill=WHITE):
    s = rect(2.5, 2.5, 11, 11, fill, frame)
    if ticked:
        s += path("M4.5 8 L7 10.5 L11.5 5", stroke=INK, width=2, cap="round", join="round")
    return s


def radio(selected, frame=INK):
    s = circle(8, 8, 5.5, WHITE, frame)
    if selected:
        s += circle(8, 8, 2.5, INK, "none")
    return s


def live_check(ticked):
    # the check box moved down and left, so that the live lamp stands free
    s = rect(1.5, 4.5, 10, 10, WHITE, GREEN)
    if ticked:
        s += path("M3.5 9.5 L5.8 11.8 L9.5 7", stroke=INK, width=2, cap="round", join="round")
    return s


def live_radio(selected):
    s = circle(6.5, 9.5, 5, WHITE, GREEN)
    if selected:
        s += circle(6.5, 9.5, 2.3, INK, "none")
    return s


def live_mark():
    # a small green lamp in the upper right corner
    return circle(13, 3, 2.5, LGREEN, GREEN)


def folder(fill=LBROWN, stroke=BROWN):
    return path("M1.5 3.5 h5 l1 1.5 h7 v8.5 h-13 z", fill=fill, stroke=stroke, join="round")


def drive_box():
    # a servo drive seen from the front: housing, display, connectors
    s = rect(2.5, 1.5, 9, 13, LGRAY, INK, 1)
    s += rect(4.5, 3.5, 5, 3, BLUE, INK)
    s += path("M4.5 9.5 h5 M4.5 11.5 h5", stroke=GRAY)
    return s


def badge(kind):
    # the state badge, lower right: circle 5.5 px radius at (11.5, 11.5)
    if kind == "running":
        return circle(11.5, 11.5, 4, GREEN, INK) + path("M10.2 9.3 v4.4 l3.6 -2.2 z", fill=WHITE, stroke="none")
    if kind == "stopped":
        return circle(11.5, 11.5, 4, BLUE, INK) + '<rect x="9.8" y="9.8" width="3.4" height="3.4" fill="#ffffff"/>'
    if kind == "error":
        return circle(11.5, 11.5, 4, RED, INK) + path("M11.5 9 v3", stroke=WHITE, width=1.6) + \
            '<rect x="10.7" y="13" width="1.6" height="1.5" fill="#ffffff"/>'
    if kind == "starting":
        return circle(11.5, 11.5, 4, YELLOW, INK) + path("M11.5 9 v2.8 h2", stroke=INK, width=1.2, cap="round")
    if kind == "lost":
        return circle(11.5, 11.5, 4, RED, INK) + path("M9.7 9.7 l3.6 3.6 M13.3 9.7 l-3.6 3.6", stroke=WHITE, width=1.6)
    if kind == "offline":
        return circle(11.5, 11.5, 4, WHITE, INK) + path("M9.5 11.5 h4", stroke=GRAY, width=1.6)
    raise ValueError(kind)


def curve_sheet(line=BLUE):
    s = rect(1.5, 1.5, 13, 13, WHITE, INK)
    s += path("M3 11 C5 3, 7 3, 8.5 8 S12 13, 13 5", stroke=line, width=1.5, cap="round")
    return s


def arrow_down(color=GREEN, x=11.5):
    return path(f"M{x} 8 v5 M{x-2.5} 10.5 l2.5 2.5 l2.5 -2.5", stroke=color, width=1.6, cap="round", join="round")


def arrow_up(color=BLUE, x=11.5):
    return path(f"M{x} 13 v-5 M{x-2.5} 10.5 l2.5 -2.5 l2.5 2.5", stroke=color, width=1.6, cap="round", join="round")


def table(rows=3):
    s = rect(1.5, 2.5, 13, 11, WHITE, INK)
    s += '<rect x="2" y="3" width="12" height="2" fill="#729fcf"/>'
    for i in range(rows):
        y = 7.5 + 2 * i
        s += path(f"M3 {y} h10", stroke=GRAY)
    s += path("M5.5 5 v8", stroke=GRAY)
    return s


def motor(on):
    # a linear motor: stator rail and slider, a lamp for the power state
    s = rect(1.5, 9.5, 13, 3, LGRAY, INK)
    s += rect(4.5, 5.5, 6, 4, LBLUE if on else LGRAY, INK)
    s += path("M3 11 h1 M6 11 h1 M9 11 h1 M12 11 h1", stroke=GRAY)
    s += circle(12.5, 4, 2.5, LGREEN if on else GRAY, INK)
    return s


def stop_sign(fill, inner=WHITE):
    s = path("M5.5 1.5 h5 l4 4 v5 l-4 4 h-5 l-4 -4 v-5 z", fill=fill, stroke=INK, join="round")
    s += '<rect x="5" y="7" width="6" height="2" fill="' + inner + '"/>'
    return s


# A pixel font, 3 x 5, for the few characters the variable kinds show:
# drawn as whole-pixel squares, so they stay sharp at 16 px.
GLYPHS = {
    "1": ["010", "110", "010", "010", "111"],
    "2": ["110", "001", "010", "100", "111"],
    "3": ["110", "001", "010", "001", "110"],
    "5": ["111", "100", "110", "001", "110"],
    ".": ["000", "000", "000", "000", "010"],
    "a": ["000", "011", "101", "101", "011"],
    "b": ["100", "110", "101", "101", "110"],
    "c": ["000", "011", "100", "100", "011"],
    "#": ["101", "111", "101", "111", "101"],
}


def text(chars, x, y, color=INK):
    out = []
    for ch in chars:
        rows = GLYPHS[ch]
        width = 1 if ch == "." else 3
        offset = 1 if ch == "." else 0
        for r, row in enumerate(rows):
            for c in range(width):
                if row[c + offset] == "1":
                    out.append(f'<rect x="{x + c}" y="{y + r}" width="1" height="1" fill="{color}"/>')
        x += width + 1
    return "".join(out)


def variable(chars, x):
    # a variable: a value field with its text
    return rect(0.5, 4.5, 15, 8, WHITE, INK, 1) + text(chars, x, 6, BLUE)


PICTURES = {
    # variable kinds and actions of the variable lists
    "variable-integer": variable("123", 2),
    "variable-float": variable("1.5", 3),
    "variable-string": variable("abc", 2),
    "variable-upid": variable("#", 6) + path("M1.5 2.5 h13", stroke="none"),
    "write-drive": drive_box() + circle(11.5, 11.5, 4, WHITE, INK) + arrow_up(GREEN),
    "read-all": drive_box() + circle(11.5, 11.5, 4, BLUE, INK) + arrow_down(WHITE),

    # Boolean and radio set and clear, plain and live
    "bool-clear": check_box(False),
    "bool-set": check_box(True),
    "radio-clear": radio(False),
    "radio-set": radio(True),
    "live-bool-clear": live_check(False) + live_mark(),
    "live-bool-set": live_check(True) + live_mark(),
    "live-radio-clear": live_radio(False) + live_mark(),
    "live-radio-set": live_radio(True) + live_mark(),
    "live": circle(8, 8, 4.5, LGREEN, GREEN) + circle(8, 8, 1.5, GREEN, "none"),
    # tree nodes
    "project": rect(1.5, 2.5, 13, 11, LGRAY, INK, 1) + rect(3.5, 4.5, 4, 7, WHITE, INK)
    + rect(8.5, 4.5, 4, 7, WHITE, INK) + path("M4.5 6.5 h2 M9.5 6.5 h2", stroke=BLUE),
    "configuration": rect(3.5, 1.5, 10, 11, WHITE, INK) + rect(1.5, 3.5, 10, 11, WHITE, INK)
    + path("M3.5 6.5 h6 M3.5 8.5 h6 M3.5 10.5 h4", stroke=GRAY),
    "folder": folder(),
    "parameters": folder() + rect(5.5, 6.5, 6, 5, WHITE, BLUE) + path("M7 8 h3 M7 10 h3", stroke=BLUE),
    "radio-folder": folder() + circle(8.5, 9, 2.5, WHITE, INK) + circle(8.5, 9, 1, INK, "none"),
    "variable-folder": folder(LBLUE, BLUE) + path("M6 7 l2 4 l2 -4", stroke=WHITE, width=1.4, cap="round", join="round"),
    "variables": rect(1.5, 1.5, 13, 13, WHITE, INK)
    + path("M4 4.5 l2 4 l2 -4", stroke=BLUE, width=1.4, cap="round", join="round")
    + path("M9.5 6.5 h3 M3.5 11.5 h9", stroke=GRAY),
    "oscilloscope": rect(1.5, 2.5, 13, 11, INK, INK, 1)
    + path("M3 5.5 h10 M3 10.5 h10 M8 4 v8", stroke="#555753")
    + path("M3 8 l2 -3 l2 6 l2 -6 l2 6 l2 -3", stroke=LGREEN, width=1.2, join="round"),
    "curves": rect(3.5, 1.5, 11, 11, WHITE, INK) + curve_sheet(),
    "curve": curve_sheet(),
    "curve-modified": curve_sheet() + path("M9 13 l5 -5 l1.5 1.5 l-5 5 h-1.5 z", fill=YELLOW, stroke=INK, join="round"),
    "curve-downloaded": curve_sheet() + circle(11.5, 11.5, 4, GREEN, INK)
    + path("M9.5 11.5 l1.5 1.5 l2.5 -3", stroke=WHITE, width=1.4, cap="round"),
    "curve-changed": curve_sheet() + circle(11.5, 11.5, 4, YELLOW, INK)
    + path("M9.5 10.5 h3 l-1 -1 M13.5 12.5 h-3 l1 1", stroke=INK, width=1.2, join="round"),
    "curve-deleted": curve_sheet(GRAY) + badge("lost"),
    "curve-new": curve_sheet() + circle(11.5, 11.5, 4, WHITE, INK) + path("M11.5 9.5 v4 M9.5 11.5 h4", stroke=GREEN, width=1.6),
    "profiles": rect(3.5, 1.5, 11, 11, WHITE, INK) + rect(1.5, 3.5, 11, 11, WHITE, INK)
    + path("M3 12 l2.5 -5 h4 l2 5", stroke=BLUE, width=1.4, join="round"),
    "messages": path("M1.5 2.5 h13 v9 h-8 l-3 3 v-3 h-2 z", fill=WHITE, stroke=INK, join="round")
    + path("M4 5.5 h8 M4 8.5 h6", stroke=GRAY),
    "control-panel": rect(1.5, 2.5, 13, 11, LGRAY, INK, 1) + circle(5, 8, 2.5, WHITE, INK)
    + path("M5 8 l1.5 -1.5", stroke=RED, width=1.2) + rect(9.5, 4.5, 3, 2, LGREEN, INK) + rect(9.5, 8.5, 3, 2, LRED, INK),
    "command-table": table(),
    "table-download": table() + circle(11.5, 11.5, 4, WHITE, INK) + arrow_down(GREEN),
    "table-upload": table() + circle(11.5, 11.5, 4, WHITE, INK) + arrow_up(BLUE),
    "object-inspector": rect(1.5, 1.5, 11, 13, WHITE, INK) + path("M3.5 4.5 h3 M8 4.5 h3 M3.5 7.5 h3 M8 7.5 h3 M3.5 10.5 h3", stroke=GRAY)
    + circle(10.5, 10.5, 3, "none", INK) + path("M12.5 12.5 l2.5 2.5", stroke=INK, width=2, cap="round"),
    "read-drive": drive_box() + circle(11.5, 11.5, 4, WHITE, INK) + arrow_down(BLUE),
    "document": rect(3.5, 1.5, 9, 13, WHITE, INK) + path("M5.5 4.5 h5 M5.5 6.5 h5 M5.5 8.5 h5 M5.5 10.5 h3", stroke=GRAY),
    # markers
    "error": circle(8, 8, 6.5, RED, INK) + path("M5.5 5.5 l5 5 M10.5 5.5 l-5 5", stroke=WHITE, width=2),
    "warning": path("M8 1.5 l6.5 12.5 h-13 z", fill=YELLOW, stroke=INK, join="round")
    + path("M8 5.5 v4.5", stroke=INK, width=1.6) + '<rect x="7.2" y="11" width="1.6" height="1.6" fill="#2e3436"/>',
    "information": circle(8, 8, 6.5, BLUE, INK) + path("M8 7 v5", stroke=WHITE, width=1.8)
    + '<rect x="7.1" y="3.6" width="1.8" height="1.8" fill="#ffffff"/>',
    "change": circle(8, 8, 6.5, GREEN, INK) + path("M4.5 8 h6 M8 5 l3 3 l-3 3", stroke=WHITE, width=1.6, cap="round", join="round"),
    # drive states
    "drive-offline": drive_box() + badge("offline"),
    "drive-lost": drive_box().replace(BLUE, GRAY) + badge("lost"),
    "drive-running": drive_box() + badge("running"),
    "drive-stopped": drive_box() + badge("stopped"),
    "drive-error": drive_box() + badge("error"),
    "drive-starting": drive_box() + badge("starting"),
    # firmware stop action
    "firmware-stop": stop_sign(RED),
    "firmware-stopped": stop_sign(GRAY, LGRAY),
    # control panel IO lines: force mask/value and actual value
    "force-clear": rect(2.5, 2.5, 11, 11, WHITE, BLUE),
    "force-set": rect(2.5, 2.5, 11, 11, WHITE, BLUE) + path("M4.5 8 L7 10.5 L11.5 5", stroke=BLUE, width=2, cap="round", join="round"),
    "force-unavailable": rect(2.5, 2.5, 11, 11, LGRAY, GRAY) + path("M4.5 4.5 l7 7", stroke=GRAY),
    "actual-on": circle(8, 8, 5.5, LGREEN, GREEN) + circle(6.5, 6.5, 1.5, "#ffffff", "none"),
    "actual-off": circle(8, 8, 5.5, "#555753", INK),
    "actual-unavailable": circle(8, 8, 5.5, LGRAY, GRAY) + path("M5.5 8 h5", stroke=GRAY),
    # control panel and toolbar pictures of this domain
    "motor-on": motor(True),
    "motor-off": motor(False),
    "motor-wizard": motor(True).replace(LGREEN, YELLOW) + path("M1.5 7.5 l5 -5", stroke=BROWN, width=1.6, cap="round")
    + path("M7 0.5 v2 M6 1.5 h2", stroke=ORANGE, width=1),
    "firmware-install": rect(3.5, 3.5, 9, 9, INK, INK) + path("M2 5.5 h1.5 M2 8 h1.5 M2 10.5 h1.5 M12.5 5.5 h1.5 M12.5 8 h1.5 M12.5 10.5 h1.5", stroke=INK)
    + circle(11.5, 11.5, 4, WHITE, INK) + arrow_down(GREEN),
    "blink": drive_box() + path("M12.5 3 l2 -1 M13 5 h2.5 M12.5 7.5 l2 1", stroke=ORANGE, width=1.4, cap="round"),
    "login": drive_box() + circle(11.5, 11.5, 4, YELLOW, INK) + circle(10.3, 11.5, 1.2, "none", INK) + path("M11.5 11.5 h2.2 v1", stroke=INK),
    "scan": drive_box() + circle(11, 11, 3, WHITE, INK) + path("M13 13 l2 2", stroke=INK, width=2, cap="round"),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, body in PICTURES.items():
        with open(os.path.join(OUT, name + ".svg"), "w", encoding="ascii") as f:
            f.write(svg(body))
    print(f"{len(PICTURES)} pictures in {os.path.normpath(OUT)}", file=sys.stderr)


if __name__ == "__main__":
    main()
