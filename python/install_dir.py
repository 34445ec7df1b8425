"""Prints the folder, relative to the prefix given, where this interpreter
looks for pure-Python modules installed under that prefix."""
import os
import sys
import sysconfig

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
scheme = "posix_prefix" if "posix_prefix" in sysconfig.get_scheme_names() else None
paths = sysconfig.get_paths(scheme, vars={"base": prefix, "platbase": prefix}) if scheme else \
    sysconfig.get_paths(vars={"base": prefix, "platbase": prefix})
print(os.path.relpath(paths["purelib"], prefix))
