"""Voices by name in the Python package: the library's one search order."""
import os
import shutil
import tempfile
import unittest

import support
from support import VOICE, needs_library

import quenda


@needs_library
class VoicesByName(unittest.TestCase):
    def test_a_name_is_found_as_the_programs_find_it(self):
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
            shutil.copy(VOICE, os.path.join(b, "mine"))
            shutil.copy(VOICE, os.path.join(a, "both"))
            shutil.copy(VOICE, os.path.join(b, "both"))
            path = a + ":" + b
            cases = [
                ("mine", os.path.join(b, "mine")),
                ("both", os.path.join(a, "both")),  # the first folder wins
                ("kal16", VOICE),                   # the source tree's, after the search path
                ("nothing-anywhere", None),
                ("no/such/file", "no/such/file"),   # a slash makes a path
            ]
            for name, found in cases:
                self.assertEqual(quenda.find_voice(name, path), found, name)
            self.assertEqual(quenda.voice_folders(path)[:2], [a, b])
            # The environment's search path when none is passed; Voice takes a name.
            old = os.environ.get("QUENDA_VOICE_PATH")
            os.environ["QUENDA_VOICE_PATH"] = b
            try:
                voice = quenda.Voice("mine")
            finally:
                if old is None:
                    del os.environ["QUENDA_VOICE_PATH"]
                else:
                    os.environ["QUENDA_VOICE_PATH"] = old
            self.assertEqual(voice.path, os.path.join(b, "mine"))
            self.assertEqual(voice.rate, 16000)

    def test_a_name_found_nowhere_fails_as_a_missing_file(self):
        with self.assertRaises(quenda.QuendaError):
            quenda.Voice("nothing-anywhere-%d" % os.getpid())


if __name__ == "__main__":
    unittest.main()
