#!/usr/bin/env python3
"""Runs a test program against the simulated module serving a pty, and fails
when the module saw bytes at a rate it was not listening at. Usage:
  sim_target_on_pty.py <server> <wine prefix or -> <wine-prefix script> <comN or -> [word...] -- <command...>
Under Wine the pty is linked as the prefix's COM port; natively the test gets
the pty's path. The test reads the port from K270_TEST_COM_PORT; it may ask
for the module's record and flash while the module serves by creating the
file K270_TEST_SIM_DUMP and waiting until it is gone, then read
K270_TEST_SIM_RECORD and K270_TEST_SIM_FLASH (Windows paths under Wine).
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77


def main():
    split = sys.argv.index("--")
    server, default_prefix, make_prefix, port = sys.argv[1:5]
    words = sys.argv[5:split]
    command = sys.argv[split + 1:]
    if not os.path.exists(server):
        print("no simulated module program at " + server + " (build the native preset first)")
        return SKIP
    env = dict(os.environ)
    folder = tempfile.mkdtemp(prefix="k270_sim_pty_")
    ready = os.path.join(folder, "ready")
    record = os.path.join(folder, "record")
    dump = os.path.join(folder, "dump")
    flash = os.path.join(folder, "flash.bin")
    words = words + ["ready_file=" + ready, "record=" + record, "dump_request=" + dump, "flash_out=" + flash]
    if default_prefix != "-":
        prefix = os.environ.get("WINEPREFIX") or default_prefix
        if not os.path.isdir(os.path.join(prefix, "dosdevices")):
            subprocess.run([make_prefix, prefix], check=True, stdout=subprocess.DEVNULL)
        env["WINEPREFIX"] = prefix
        words.append("link=" + os.path.join(prefix, "dosdevices", port.lower()))
    peer = subprocess.Popen([server] + words, stdin=subprocess.DEVNULL)
    slave = ""
    for _ in range(500):
        if os.path.exists(ready):
            with open(ready) as f:
                slave = f.read().strip()
            if slave:
                break
        time.sleep(0.01)
    if not slave:
        peer.kill()
        print("the simulated module did not start")
        return 1
    under_wine = default_prefix != "-"
    env["K270_TEST_COM_PORT"] = port.upper() if under_wine else slave
    for name, path in (("K270_TEST_SIM_DUMP", dump), ("K270_TEST_SIM_RECORD", record),
                       ("K270_TEST_SIM_FLASH", flash)):
        env[name] = "Z:" + path.replace("/", "\\") if under_wine else path
    try:
        code = subprocess.run(command, env=env, stdin=subprocess.DEVNULL).returncode
    finally:
        peer.send_signal(signal.SIGTERM)
        peer.wait(10)
    with open(record) as f:
        seen = f.read()
    if code == 0 and "garbled_bytes 0\n" not in seen:
        print("the module saw bytes at the wrong rate:\n" + seen)
        return 1
    return code


if __name__ == "__main__":
    sys.exit(main())
