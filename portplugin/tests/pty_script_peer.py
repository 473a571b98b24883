#!/usr/bin/env python3
"""Runs a test program with a COM port linked to a pty whose other side plays
a script for each command it hears. Usage:
  pty_script_peer.py --dosdevices <folder> --port <COMn> [--root <folder>]
                     [--make-prefix <script> --prefix <folder>] -- <command...>

The program finds the port name in K270_TEST_COM_PORT. It writes the script
to the file named by K270_PEER_SCRIPT before it sends a command; when a
command ends ("\r" heard), every script line "<ms> <text>" sends text that
many ms after the command came (\r, \n, \\ escaped). Every byte heard is
appended to the file named by K270_PEER_HEARD. With --root the program also
gets K270_ROOT (native runs: the port is <root>/dosdevices/comN).
"""
import argparse
import os
import pty
import select
import subprocess
import sys
import tempfile
import termios
import time


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            nxt = text[i + 1]
            out.append({"r": "\r", "n": "\n", "\\": "\\"}.get(nxt, nxt))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out).encode("latin-1")


def load_script(path):
    steps = []
    try:
        with open(path, encoding="latin-1") as script:
            for line in script:
                line = line.rstrip("\n")
                if not line:
                    continue
                delay, _, text = line.partition(" ")
                steps.append((int(delay) / 1000.0, unescape(text)))
    except FileNotFoundError:
        pass
    return steps


def make_raw(fd):
    # Raw without flushing what is already queued (TCSANOW).
    attrs = termios.tcgetattr(fd)
    attrs[0] = 0
    attrs[1] = 0
    attrs[2] = (attrs[2] & ~(termios.CSIZE | termios.PARENB)) | termios.CS8 | termios.CREAD | termios.CLOCAL
    attrs[3] = 0
    attrs[6][termios.VMIN] = 1
    attrs[6][termios.VTIME] = 0
    termios.tcsetattr(fd, termios.TCSANOW, attrs)


def main():
    split = sys.argv.index("--")
    parser = argparse.ArgumentParser()
    parser.add_argument("--dosdevices")
    parser.add_argument("--port", required=True)
    parser.add_argument("--root")
    parser.add_argument("--make-prefix")
    parser.add_argument("--prefix")
    args = parser.parse_args(sys.argv[1:split])
    command = sys.argv[split + 1:]

    env = dict(os.environ)
    if args.prefix:
        prefix = os.environ.get("WINEPREFIX") or args.prefix
        if not os.path.isdir(os.path.join(prefix, "dosdevices")):
            subprocess.run([args.make_prefix, prefix], check=True, stdout=subprocess.DEVNULL)
        env["WINEPREFIX"] = prefix
        dosdevices = os.path.join(prefix, "dosdevices")
    else:
        dosdevices = os.path.join(args.root, "dosdevices")
        env["K270_ROOT"] = args.root
    os.makedirs(dosdevices, exist_ok=True)

    work = tempfile.mkdtemp(prefix="k270-peer-")
    script_path = os.path.join(work, "script.txt")
    heard_path = os.path.join(work, "heard.bin")
    master, slave = pty.openpty()
    make_raw(slave)
    link = os.path.join(dosdevices, args.port.lower())
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(os.ttyname(slave), link)
    env.update(K270_TEST_COM_PORT=args.port.upper(), K270_PEER_SCRIPT=script_path, K270_PEER_HEARD=heard_path)

    child = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL)
    pending = []  # (due time, bytes)
    try:
        while child.poll() is None:
            now = time.monotonic()
            wait = 0.05
            if pending:
                wait = max(0.0, min(wait, min(due for due, _ in pending) - now))
            ready, _, _ = select.select([master], [], [], wait)
            if ready:
                try:
                    data = os.read(master, 4096)
                except OSError:
                    data = b""
                if data:
                    with open(heard_path, "ab") as heard:
                        heard.write(data)
                    if b"\r" in data:
                        # A new command: what an earlier one left unread goes.
                        termios.tcflush(slave, termios.TCIFLUSH)
                        start = time.monotonic()
                        pending = [(start + delay, text) for delay, text in load_script(script_path)]
            now = time.monotonic()
            for item in [p for p in pending if p[0] <= now]:
                pending.remove(item)
                os.write(master, item[1])
        code = child.returncode
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        os.remove(link)
        os.close(master)
        os.close(slave)
        for name in (script_path, heard_path):
            if os.path.exists(name):
                os.remove(name)
        os.rmdir(work)
    return code


if __name__ == "__main__":
    sys.exit(main())
