import os
import tempfile
import unittest

import support
from support import EXAMPLES, read, run_tool, write
from quenda import convert, pho, praat
from quenda.pho import Flush, Phone, to_float32


def grid_text(intervals, tier="phones", end=None):
    """A long-format TextGrid with one interval tier."""
    end = intervals[-1][1] if end is None else end
    ivs = [praat.Interval(a, b, t) for a, b, t in intervals]
    return praat.textgrid_text(praat.TextGrid(0, end, [praat.IntervalTier(tier, 0, end, ivs)]))


def pitch_text(points, end=1.0):
    return praat.pitchtier_text(praat.PitchTier(0, end, [praat.PitchPoint(t, h) for t, h in points]))


class Timeline(unittest.TestCase):
    def test_every_example_comes_back_with_the_same_values(self):
        for path in EXAMPLES:
            items = pho.read_pho_file(path)
            grid, pitch = convert.pho_to_grid(items, path)
            for short in (False, True):
                for encoding in ("utf-8", "utf-16"):
                    with self.subTest(example=os.path.basename(path), short=short, encoding=encoding):
                        g = praat.read_textgrid("g", data=praat.encode_text(praat.textgrid_text(grid, short), encoding))
                        p = praat.read_pitchtier("p", data=praat.encode_text(
                            praat.pitchtier_text(pitch, short, pho.format_float), encoding))
                        back = convert.grid_to_pho(g, p)
                        self.assertEqual(back, items)
                        # ... and through the text the engine reads.
                        self.assertEqual(pho.read_pho(pho.pho_text(back)), items)

    def test_points_on_boundaries_stay_with_their_phone(self):
        items = [Phone("a", 100, [(100, 120)]), Phone("b", 60, [(0, 130), (100, 90)]),
                 Phone("c", to_float32(70.3), [(0, 80), (to_float32(33.3), 85), (100, 95)])]
        grid, pitch = convert.pho_to_grid(items)
        self.assertEqual(convert.grid_to_pho(grid, pitch), items)
        # The point at 100 % of a lies just inside a, that at 0 % of b on the boundary.
        self.assertLess(pitch.points[0].time, 0.1)
        self.assertEqual(pitch.points[1].time, 0.1)
        self.assertEqual([iv.xmax for iv in grid.tiers[0].intervals], [0.1, 0.16, 0.2303])

    def test_flushes_are_points_between_phones(self):
        items = [Flush(), Phone("a", 100), Flush(), Flush(), Phone("b", 50), Flush()]
        grid, pitch = convert.pho_to_grid(items)
        self.assertEqual([p.time for p in grid.tier("flush").points], [0, 0.1, 0.1, 0.15])
        self.assertEqual(convert.grid_to_pho(grid, pitch), items)

    def test_what_a_grid_cannot_hold(self):
        cases = [
            ("a 100\nb 0\n", 2, "lasts 0 ms"),
            ("a -5\n", 1, "positive length"),
            ("a 100 (120,100)\nb 100\n", 1, "outside the phone"),
            ("a 100 (50,100) (20,120)\n", 1, "time order"),
        ]
        for text, line, fragment in cases:
            with self.subTest(text=text):
                with self.assertRaises(convert.ConvertError) as cm:
                    convert.pho_to_grid(pho.read_pho(text), "x.pho")
                self.assertEqual(cm.exception.line, line)
                self.assertIn(fragment, str(cm.exception))


class FromPraat(unittest.TestCase):
    """Grids as people make them in Praat: labels of another set, empty
    intervals for pauses, a PitchTier from the pitch analysis."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_labels_through_a_table(self):
        grid = write(self.path("g.TextGrid"), grid_text(
            [(0, 0.12, ""), (0.12, 0.2, "HH"), (0.2, 0.31, "AH0"), (0.31, 0.5, "\u0259"), (0.5, 0.6, "sil")],
            end=0.6).encode("utf-16"))
        table = write(self.path("arpabet.map"),
                      "# ARPAbet and IPA to the voice's names\nHH hh\nAH0 ax  # unstressed\n\u0259 ax\nsil _\n")
        pitch = write(self.path("p.PitchTier"), pitch_text([(0.15, 110.25), (0.31, 120), (0.55, 90)], 0.6))
        status, out, err = run_tool("from-textgrid", grid, "--map", table, "--pitch", pitch)
        self.assertEqual((status, err), (0, ""))
        items = pho.read_pho(out)
        self.assertEqual([(p.name, p.duration) for p in items],
                         [("_", 120), ("hh", 80), ("ax", 110), ("ax", 190), ("_", 100)])
        self.assertEqual([p.points for p in items],
                         [[], [(to_float32(37.5), 110.25)], [], [(0, 120)], [(50, 90)]])

    def test_another_tier_and_the_silence_name(self):
        grid = write(self.path("g.TextGrid"), grid_text([(0, 0.1, ""), (0.1, 0.2, "a")], tier="segments"))
        status, out, err = run_tool("from-textgrid", grid, "--tier", "segments", "--silence", "pau")
        self.assertEqual(status, 0, err)
        self.assertEqual(out.decode().splitlines()[1:], ["pau 100", "a 100"])

    def test_bad_input_names_the_file_and_line(self):
        good = [(0, 0.1, "a"), (0.1, 0.2, "b"), (0.2, 0.3, "c")]
        grids = {
            "overlap": grid_text([(0, 0.1, "a"), (0.09, 0.2, "b"), (0.2, 0.3, "c")]),
            "empty": grid_text([(0, 0.1, "a"), (0.1, 0.1, "b"), (0.1, 0.3, "c")]),
            "gap": grid_text([(0, 0.1, "a"), (0.15, 0.2, "b"), (0.2, 0.3, "c")]),
            "good": grid_text(good),
            "spaced": grid_text([(0, 0.1, "a"), (0.1, 0.2, "b c")]),
            "points": praat.textgrid_text(praat.TextGrid(0, 1, [praat.TextTier("phones", 0, 1, [])])),
            "sound": 'File type = "ooTextFile"\nObject class = "Sound"\n',
            "flush inside": praat.textgrid_text(praat.TextGrid(0, 0.3, [
                praat.IntervalTier("phones", 0, 0.3, [praat.Interval(*i) for i in good]),
                praat.TextTier("flush", 0, 0.3, [praat.Point(0.15, "#")])])),
        }
        paths = {k: write(self.path(k.replace(" ", "_") + ".TextGrid"), v) for k, v in grids.items()}
        late = write(self.path("late.PitchTier"), pitch_text([(0.05, 100), (0.31, 120)]))
        early = write(self.path("early.PitchTier"), pitch_text([(-0.01, 100)]))
        zero = write(self.path("zero.PitchTier"), pitch_text([(0.05, 0)]))
        long_vowel = write(self.path("long.TextGrid"), grid_text([(0, 0.1, "a"), (0.1, 1.6, "b")]))
        dense = write(self.path("dense.PitchTier"), pitch_text([(0.1 + i * 0.01, 100 + i * 0.37)
                                                               for i in range(150)], 1.6))
        endless = write(self.path("endless.TextGrid"), grid_text([(0, 0.1, "a"), (0.1, 1500, "b")]))
        table = write(self.path("t.map"), "a x\nb y\n")
        bad_table = write(self.path("bad.map"), "a x\nb y z\n")
        cases = [
            (["from-textgrid", paths["overlap"]], paths["overlap"], 20, "overlaps the one before it"),
            (["from-textgrid", paths["empty"]], paths["empty"], 20, "an empty interval"),
            (["from-textgrid", paths["gap"]], paths["gap"], 20, "after a gap"),
            (["from-textgrid", paths["good"], "--map", table], paths["good"], 24, "unknown label 'c'"),
            (["from-textgrid", paths["good"], "--map", bad_table], bad_table, 2, "LABEL NAME"),
            (["from-textgrid", paths["good"], "--pitch", late], late, 11, "outside the grid's phones"),
            (["from-textgrid", paths["good"], "--pitch", early], early, 8, "outside the grid's phones"),
            (["from-textgrid", paths["good"], "--pitch", zero], zero, 8, "0.0 Hz"),
            (["from-textgrid", long_vowel, "--pitch", dense], long_vowel, 20, "too many for one pho line"),
            (["from-textgrid", paths["spaced"]], paths["spaced"], 20, "'b c' cannot be a phone name"),
            (["from-textgrid", endless], endless, 20, "a phone lasts at most 1000 s"),
            (["from-textgrid", paths["good"], "--tier", "words"], paths["good"], 0, "no tier named 'words'"),
            (["from-textgrid", paths["points"]], paths["points"], 10, "a point tier"),
            (["from-textgrid", paths["sound"]], paths["sound"], 2, "a TextGrid was expected"),
            (["from-textgrid", paths["flush inside"]], paths["flush inside"], 34, "inside interval 'b'"),
            (["from-textgrid", self.path("missing.TextGrid")], self.path("missing.TextGrid"), 0, "cannot read"),
            (["to-textgrid", write(self.path("bad.pho"), "a 100\nb 100 50\n"), "-o", self.path("o")],
             self.path("bad.pho"), 2, "not a pitch pair"),
            (["to-textgrid", write(self.path("zero.pho"), "a 100\nb 0\n"), "-o", self.path("o")],
             self.path("zero.pho"), 2, "lasts 0 ms"),
        ]
        for args, path, line, fragment in cases:
            with self.subTest(args=" ".join(os.path.basename(a) for a in args)):
                status, out, err = run_tool(*args)
                self.assertEqual(status, 1, err)
                self.assertNotIn("Traceback", err)
                where = "%s:%d: " % (path, line) if line else "%s: " % path
                self.assertTrue(err.startswith("quenda-pho: " + where), err)
                self.assertIn(fragment, err)
                self.assertEqual(err.count("\n"), 1, err)


class ToolRoundTrip(unittest.TestCase):
    def test_files_written_by_the_tool(self):
        with tempfile.TemporaryDirectory() as d:
            for path in EXAMPLES:
                for flags in ([], ["--short"], ["--utf16"], ["--short", "--utf16"]):
                    with self.subTest(example=os.path.basename(path), flags=flags):
                        grid, pitch, out = (os.path.join(d, n) for n in ("g.TextGrid", "p.PitchTier", "o.pho"))
                        status, _, err = run_tool("to-textgrid", path, "-o", grid, "--pitch-out", pitch, *flags)
                        self.assertEqual(status, 0, err)
                        if "--utf16" in flags:
                            self.assertTrue(read(grid).startswith(b"\xfe\xff"))
                        status, _, err = run_tool("from-textgrid", grid, "--pitch", pitch, "-o", out)
                        self.assertEqual(status, 0, err)
                        self.assertEqual(pho.read_pho_file(out), pho.read_pho_file(path))


if __name__ == "__main__":
    unittest.main()
