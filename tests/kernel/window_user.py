#!/usr/bin/python3
"""Drives a real window as a user does, from outside the program: it reads what the
screen shows through the accessibility bus (AT-SPI) and clicks with the pointer
(xdotool, through the X server's test extension).

    window_user.py STEP...

Steps (each waits up to its time for what it needs, and fails the run when it does not
come):
    box:CAPTION:BUTTON[:SECONDS]   a message box: print its text, click BUTTON
    press:WINDOW:BUTTON[:SECONDS]  click BUTTON in the window titled WINDOW
    log:WINDOW                     print every line of the window's list, "log [LINE]"
    shot:WINDOW:FILE.png           save a picture of the window
    boxes                          print how many message boxes are open
    tree                           print every object the windows show (for a new step)
Every step prints one line or more; the exit code is 0 when every step was done.
"""
import struct
import subprocess
import sys
import time
import zlib

import pyatspi

POLL_SECONDS = 0.25


def nodes(node, depth=0):
    """Every accessible object under node, depth first."""
    yield node
    if depth > 12:
        return
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            yield from nodes(child, depth + 1)


def top_levels():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None:
            continue
        for j in range(app.childCount):
            window = app.getChildAtIndex(j)
            if window is not None:
                yield window


def plain(text):
    return text.replace("&", "")


def find_window(title, roles):
    for window in top_levels():
        try:
            if window.name == title and window.getRoleName() in roles:
                return window
        except Exception:
            continue
    return None


def find_button(window, label):
    for node in nodes(window):
        try:
            if node.getRoleName() == "push button" and plain(node.name) == label:
                return node
        except Exception:
            continue
    return None


def wait_for(what, seconds, probe):
    deadline = time.monotonic() + seconds
    while True:
        found = probe()
        if found is not None:
            return found
        if time.monotonic() > deadline:
            raise RuntimeError(f"no {what} within {seconds} s")
        time.sleep(POLL_SECONDS)


def click(node):
    x, y, width, height = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if width <= 0 or height <= 0:
        raise RuntimeError(f"{node.name} is not on the screen")
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2),
                    "click", "1"], check=True)


def box_text(box):
    texts = []
    for node in nodes(box):
        try:
            if node.getRoleName() == "label" and node.name:
                texts.append(node.name)
        except Exception:
            continue
    return " ".join(texts).replace("\n", " ")


BOX_ROLES = ("alert", "dialog")
WINDOW_ROLES = ("frame", "window", "dialog", "filler")


def step_box(caption, button, seconds):
    box = wait_for(f"message box {caption}", seconds, lambda: find_window(caption, BOX_ROLES))
    target = wait_for(f"button {button} in {caption}", 10, lambda: find_button(box, button))
    print(f"box [{caption}] {box_text(box)} -> {button}", flush=True)
    click(target)
    wait_for(f"message box {caption} to close", 10,
             lambda: None if find_window(caption, BOX_ROLES) is not None else True)


def step_press(title, button, seconds):
    window = wait_for(f"window {title}", seconds, lambda: find_window(title, WINDOW_ROLES))
    target = wait_for(f"button {button} in {title}", seconds, lambda: find_button(window, button))
    wait_for(f"button {button} enabled", seconds,
             lambda: True if target.getState().contains(pyatspi.STATE_ENABLED) else None)
    print(f"press [{title}] {button}", flush=True)
    click(target)


def step_log(title):
    window = wait_for(f"window {title}", 10, lambda: find_window(title, WINDOW_ROLES))
    for node in nodes(window):
        try:
            role = node.getRoleName()
        except Exception:
            continue
        # The window's own list, not the drop-down list of a combo box.
        if role in ("list", "list box") and node.parent is not None and node.parent.getRoleName() != "combo box":
            for i in range(node.childCount):
                item = node.getChildAtIndex(i)
                print(f"log [{item.name}]", flush=True)
            return
    raise RuntimeError(f"no list in {title}")


def write_png(path, width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in rows)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(chunk(b"IEND", b""))


def step_shot(title, path):
    window = wait_for(f"window {title}", 10, lambda: find_window(title, WINDOW_ROLES))
    x, y, width, height = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    dump = subprocess.run(["xwd", "-root", "-silent"], check=True, capture_output=True).stdout
    # XWD header: 25 big-endian words, then the window name, then the colour map.
    header = struct.unpack(">25I", dump[:100])
    header_size, screen_w, screen_h = header[0], header[4], header[5]
    byte_order, bits_per_pixel, line_bytes, ncolors = header[7], header[11], header[12], header[19]
    if bits_per_pixel not in (24, 32):
        raise RuntimeError(f"screen of {bits_per_pixel} bits per pixel")
    step = bits_per_pixel // 8
    pixels = dump[header_size + 12 * ncolors:]
    x0, y0 = max(0, x), max(0, y)
    x1, y1 = min(screen_w, x + width), min(screen_h, y + height)
    rows = []
    for row in range(y0, y1):
        line = pixels[row * line_bytes + step * x0: row * line_bytes + step * x1]
        out = bytearray()
        for i in range(0, len(line), step):
            b, g, r = (line[i], line[i + 1], line[i + 2]) if byte_order == 0 else \
                (line[i + step - 1], line[i + step - 2], line[i + step - 3])
            out += bytes((r, g, b))
        rows.append(bytes(out))
    write_png(path, x1 - x0, y1 - y0, rows)
    print(f"shot [{title}] {x1 - x0}x{y1 - y0}", flush=True)


def step_boxes():
    count = sum(1 for w in top_levels() if w.getRoleName() in BOX_ROLES)
    print(f"boxes open: {count}", flush=True)


def main(steps):
    for text in steps:
        parts = text.split(":")
        kind = parts[0]
        try:
            if kind == "box":
                step_box(parts[1], parts[2], float(parts[3]) if len(parts) > 3 else 60)
            elif kind == "press":
                step_press(parts[1], parts[2], float(parts[3]) if len(parts) > 3 else 60)
            elif kind == "log":
                step_log(parts[1])
            elif kind == "shot":
                step_shot(parts[1], parts[2])
            elif kind == "tree":
                for window in top_levels():
                    for node in nodes(window):
                        print(f"{node.getRoleName()} [{node.name}]", flush=True)
            elif kind == "boxes":
                step_boxes()
            else:
                raise RuntimeError(f"unknown step {text}")
        except Exception as error:  # one line says which step failed and why
            print(f"step {text} failed: {error}", flush=True)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
