#!/usr/bin/env python3
"""What a user might write instead of furioff: decode, re.sub, encode."""
import re
import sys

MARKUP = re.compile("｜|《[^》]*》|［[^］]*］")

with open(sys.argv[1], "rb") as f:
    text = f.read().decode("cp932", errors="surrogateescape")
sys.stdout.buffer.write(MARKUP.sub("", text).encode("cp932", errors="surrogateescape"))
