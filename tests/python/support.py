"""What the Python tests share: the folders and programs the build gives
(through the environment ctest sets), and running quenda-pho."""

import os
import subprocess
import sys
import unittest

SOURCE = os.environ.get("QUENDA_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("QUENDA_BUILD_DIR") or os.path.join(SOURCE, "build")
BINARY = os.environ.get("QUENDA_BINARY") or os.path.join(BUILD, "quenda")
DBWRITE = os.environ.get("QUENDA_DBWRITE") or os.path.join(BUILD, "tools", "quenda-dbwrite", "quenda-dbwrite")
PHO_TOOL = os.path.join(SOURCE, "tools", "quenda-pho", "quenda-pho")
VOICE = os.path.join(SOURCE, "voices", "kal16")
EXAMPLES = sorted(os.path.join(SOURCE, "examples", f)
                  for f in os.listdir(os.path.join(SOURCE, "examples")) if f.endswith(".pho"))

sys.path.insert(0, os.path.join(SOURCE, "python"))


def library_reason():
    """Why the library cannot be used here, or None when it can."""
    if os.environ.get("QUENDA_TEST_NO_LIBRARY"):
        return "this build has no shared library target"
    try:
        from quenda import _lib
        _lib.get()
    except OSError as e:
        return str(e)
    return None


def needs_library(cls):
    reason = library_reason()
    return unittest.skipIf(reason is not None, reason or "")(cls)


def run_tool(*args, **kwargs):
    """Runs quenda-pho; returns (status, stdout bytes, stderr text)."""
    proc = subprocess.run([sys.executable, PHO_TOOL] + [str(a) for a in args],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    return proc.returncode, proc.stdout, proc.stderr.decode("utf-8", "replace")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)
    return path
