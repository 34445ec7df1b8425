"""Prints the folder, relative to the prefix given, where this interpreter
looks for modules installed under that prefix; prints nothing (status 1)
when it looks in none there."""
import os
import sys

prefix = os.path.abspath(sys.argv[1])
# A folder of sys.path under the prefix is where the prefix's Python looks
# (Debian: /usr/lib/python3/dist-packages, /usr/local/lib/python3.X/dist-packages).
for entry in sys.path:
    if entry and os.path.basename(entry) in ("site-packages", "dist-packages"):
        entry = os.path.abspath(entry)
        rel = os.path.relpath(entry, prefix)
        if entry.startswith(prefix + os.sep) and rel.split(os.sep)[0].startswith("lib"):
            print(rel)
            sys.exit(0)
sys.exit(1)
