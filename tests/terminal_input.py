"""Types a line at furioff-plain through a pseudo-terminal and says how
long its line took to come out, while the terminal stays open.

usage: terminal_input.py LOCALE HEX PROGRAM [ARG...]
LOCALE is put in LC_ALL; HEX is the line's bytes.  Prints the output's
bytes in hex once they hold a line end, or "nothing" after 3 s.
"""
import os
import pty
import select
import subprocess
import sys
import time

locale, line, command = sys.argv[1], bytes.fromhex(sys.argv[2]), sys.argv[3:]
master, slave = pty.openpty()
env = dict(os.environ, LC_ALL=locale)
proc = subprocess.Popen(command, stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                        env=env)
os.close(slave)
os.write(master, line + b"\n")
got = b""
deadline = time.monotonic() + 3
while b"\n" not in got and time.monotonic() < deadline:
    ready, _, _ = select.select([proc.stdout, master], [], [], 0.1)
    if proc.stdout in ready:
        chunk = os.read(proc.stdout.fileno(), 4096)
        if not chunk:
            break
        got += chunk
    if master in ready:
        try:
            os.read(master, 4096)  # the echo
        except OSError:
            pass
print(got.hex() if b"\n" in got else "nothing")
os.write(master, b"\x04")  # end of input
try:
    proc.wait(timeout=5)
except subprocess.TimeoutExpired:
    proc.kill()
