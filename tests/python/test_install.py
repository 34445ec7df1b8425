import glob
import os
import subprocess
import sys
import tempfile
import unittest

import support
from support import EXAMPLES, read

CMAKE = os.environ.get("QUENDA_CMAKE", "cmake")


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "QUENDA_LIBRARY", "QUENDA_TEST_NO_LIBRARY")}
    env.update(extra)
    return env


@unittest.skipUnless(os.path.exists(os.path.join(support.BUILD, "cmake_install.cmake")), "no build tree")
class InstalledPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.prefix = os.path.join(cls.dir.name, "prefix")
        proc = subprocess.run([CMAKE, "--install", support.BUILD, "--prefix", cls.prefix],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if proc.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + proc.stdout.decode())
        found = glob.glob(os.path.join(cls.prefix, "**", "quenda", "__init__.py"), recursive=True)
        cls.package_dir = os.path.dirname(os.path.dirname(found[0])) if found else None

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def python(self, code, **env):
        proc = subprocess.run([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=clean_env(PYTHONPATH=self.package_dir, **env), cwd=self.dir.name)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        return proc.stdout.decode()

    def test_the_package_goes_where_the_prefix_python_looks(self):
        self.assertIsNotNone(self.package_dir)
        expected = subprocess.run([sys.executable, os.path.join(support.SOURCE, "python", "install_dir.py"),
                                   self.prefix], stdout=subprocess.PIPE).stdout.decode().strip()
        # Where no Python of the prefix looks, the install uses a folder that
        # does not change with Python's version, and the README names it.
        expected = expected or os.path.join("lib", "python3", "site-packages")
        self.assertEqual(os.path.relpath(self.package_dir, self.prefix), expected)
        out = self.python("import quenda, quenda.praat, quenda.pho, quenda.convert; print(quenda.__file__)")
        self.assertTrue(out.strip().startswith(self.package_dir), out)

    def test_the_package_finds_the_prefix_library(self):
        libs = glob.glob(os.path.join(self.prefix, "lib*", "**", "libquenda.so.2"), recursive=True)
        if not libs:
            self.skipTest("the install has no libquenda.so.2")
        voices = glob.glob(os.path.join(self.prefix, "share", "quenda", "voices", "kal16"))
        voice = voices[0] if voices else support.VOICE
        out = self.python(
            "import quenda, quenda._lib as l\n"
            "lib = l.get()\n"
            "s = quenda.Synth(quenda.Voice(%r)).speak_pho(open(%r, 'rb').read())\n"
            "print(lib.quenda_path); print(len(s.samples))\n" % (voice, EXAMPLES[0]))
        path, count = out.split()
        self.assertEqual(os.path.realpath(path), os.path.realpath(libs[0]))
        self.assertGreater(int(count), 1000)

    def test_the_installed_program_finds_its_package(self):
        tool = os.path.join(self.prefix, "bin", "quenda-pho")
        self.assertTrue(os.access(tool, os.X_OK))
        grid = os.path.join(self.dir.name, "g.TextGrid")
        proc = subprocess.run([sys.executable, tool, "to-textgrid", EXAMPLES[0], "-o", grid],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=clean_env(), cwd="/")
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        self.assertTrue(read(grid).startswith(b'File type = "ooTextFile"'))


if __name__ == "__main__":
    unittest.main()
