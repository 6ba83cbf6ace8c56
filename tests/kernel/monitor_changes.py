#!/usr/bin/python3
"""Changes the disc of QEMU's own drive from QEMU's monitor, as a user at the machine
would, while a guest works with the drive:

    monitor_changes.py SOCKET START_FILE SECONDS ISO_A ISO_B

Waits for the monitor's unix socket and for START_FILE (the guest's first probe), then
for SECONDS ejects the disc (eject -f) and puts the other one in (change), at uneven
intervals so that the changes land in every part of a probe. Prints each command with
its time; exit 0 when every command was taken.
"""
import itertools
import socket
import sys
import time

sock_path, start_file, seconds, iso_a, iso_b = sys.argv[1:6]
seconds = float(seconds)


def wait_for(what, limit, ready):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = ready()
        if value:
            return value
        time.sleep(0.1)
    print(f"monitor: no {what} within {limit} s", flush=True)
    sys.exit(1)


def connect():
    try:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(sock_path)
        return s
    except OSError:
        return None


def started():
    try:
        with open(start_file):
            return True
    except OSError:
        return False


monitor = wait_for("monitor socket", 60, connect)
monitor.settimeout(5)


def read_prompt():
    data = b""
    while not data.endswith(b"(qemu) "):
        chunk = monitor.recv(4096)
        if not chunk:
            print("monitor: closed", flush=True)
            sys.exit(1)
        data += chunk
    return data.decode(errors="replace")


read_prompt()
wait_for("first probe", 60, started)
begin = time.monotonic()
steps = itertools.cycle([("eject -f cd", 0.3), (f"change cd {iso_b}", 0.7), ("eject -f cd", 0.15),
                         (f"change cd {iso_a}", 1.1), ("eject -f cd", 0.5), (f"change cd {iso_b}", 0.25),
                         ("eject -f cd", 0.9), (f"change cd {iso_a}", 0.4)])
count = 0
for command, pause in steps:
    if time.monotonic() - begin > seconds:
        break
    monitor.sendall(command.encode() + b"\n")
    reply = read_prompt()
    # The reply echoes the command; anything else is an error from QEMU.
    lines = [line for line in reply.replace("\r", "").split("\n")
             if line and not line.startswith("(qemu)") and command not in line and "\x1b" not in line]
    print(f"{time.monotonic() - begin:6.2f} s  {command}" + (f"  -> {' '.join(lines)}" if lines else ""),
          flush=True)
    count += 1
    time.sleep(pause)
print(f"monitor: {count} changes", flush=True)
