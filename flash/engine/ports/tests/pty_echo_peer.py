#!/usr/bin/env python3
"""Runs a test program with a COM port of the Wine prefix linked to a pty
whose other side echoes every byte. Usage:
  pty_echo_peer.py <default prefix> <wine-prefix script> <comN> -- <command...>
"""
import os
import pty
import select
import subprocess
import sys
import threading
import tty


def echo(master, stop):
    while not stop.is_set():
        ready, _, _ = select.select([master], [], [], 0.05)
        if not ready:
            continue
        try:
            data = os.read(master, 4096)
        except OSError:
            continue
        while data:
            written = os.write(master, data)
            data = data[written:]


def main():
    split = sys.argv.index("--")
    default_prefix, make_prefix, port = sys.argv[1:split]
    command = sys.argv[split + 1:]
    prefix = os.environ.get("WINEPREFIX") or default_prefix
    if not os.path.isdir(os.path.join(prefix, "dosdevices")):
        subprocess.run([make_prefix, prefix], check=True, stdout=subprocess.DEVNULL)
    master, slave = pty.openpty()
    tty.setraw(slave)
    link = os.path.join(prefix, "dosdevices", port.lower())
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.ttyname(slave), link)
    stop = threading.Event()
    worker = threading.Thread(target=echo, args=(master, stop), daemon=True)
    worker.start()
    env = dict(os.environ, WINEPREFIX=prefix, K270_TEST_COM_PORT=port.upper())
    try:
        code = subprocess.run(command, env=env, stdin=subprocess.DEVNULL).returncode
    finally:
        stop.set()
        worker.join(1)
        os.remove(link)
    return code


if __name__ == "__main__":
    sys.exit(main())
