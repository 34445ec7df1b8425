import codecs
import os
import tempfile
import unittest

import support  # noqa: F401  (puts the package on the path)
from quenda import praat

LONG = '''File type = "ooTextFile"
Object class = "TextGrid"

xmin = 0 
xmax = 0.5 
tiers? <exists> 
size = 2 
item []: 
    item [1]:
        class = "IntervalTier" 
        name = "phones" 
        xmin = 0 
        xmax = 0.5 
        intervals: size = 3 
        intervals [1]:
            xmin = 0 
            xmax = 0.1 
            text = "" 
        intervals [2]:
            xmin = 0.1 
            xmax = 0.35 
            text = "\u0259 ""quoted""" 
        intervals [3]:
            xmin = 0.35 
            xmax = 0.5 
            text = "t" 
    item [2]:
        class = "TextTier" 
        name = "events" 
        xmin = 0 
        xmax = 0.5 
        points: size = 1 
        points [1]:
            number = 0.2 
            mark = "click" 
'''

SHORT = '''File type = "ooTextFile"
Object class = "TextGrid"

0
0.5
<exists>
2
"IntervalTier"
"phones"
0
0.5
3
0
0.1
""
0.1
0.35
"\u0259 ""quoted"""
0.35
0.5
"t"
"TextTier"
"events"
0
0.5
1
0.2
"click"
'''

PITCH_LONG = '''File type = "ooTextFile"
Object class = "PitchTier"

xmin = 0 
xmax = 0.5 
points: size = 2 
points [1]:
    number = 0.05 
    value = 120.5 
points [2]:
    number = 0.4 
    value = 98 
'''

PITCH_SHORT = '''File type = "ooTextFile"
Object class = "PitchTier"

0
0.5
2
0.05
120.5
0.4
98
'''


def grid_summary(grid):
    return (grid.xmin, grid.xmax, [
        (t.kind, t.name, t.xmin, t.xmax,
         [(i.xmin, i.xmax, i.text) if t.kind == "IntervalTier" else (i.time, i.mark) for i in t.items])
        for t in grid.tiers])


EXPECTED_GRID = (0.0, 0.5, [
    ("IntervalTier", "phones", 0.0, 0.5, [(0.0, 0.1, ""), (0.1, 0.35, '\u0259 "quoted"'), (0.35, 0.5, "t")]),
    ("TextTier", "events", 0.0, 0.5, [(0.2, "click")]),
])

ENCODINGS = {
    "utf-8": lambda s: s.encode("utf-8"),
    "utf-8 with mark": lambda s: codecs.BOM_UTF8 + s.encode("utf-8"),
    "utf-16 big-endian": lambda s: codecs.BOM_UTF16_BE + s.encode("utf-16-be"),
    "utf-16 little-endian": lambda s: codecs.BOM_UTF16_LE + s.encode("utf-16-le"),
}


class TextGridReading(unittest.TestCase):
    def test_long_and_short_in_every_encoding(self):
        for layout, text in (("long", LONG), ("short", SHORT)):
            for encoding, encode in ENCODINGS.items():
                with self.subTest(layout=layout, encoding=encoding):
                    grid = praat.read_textgrid("g.TextGrid", data=encode(text))
                    self.assertEqual(grid_summary(grid), EXPECTED_GRID)

    def test_latin1_as_praat_writes_it_when_it_can(self):
        grid = praat.read_textgrid("g", data=SHORT.replace("\u0259", "\u00e9").encode("latin-1"))
        self.assertEqual(grid.tiers[0].items[1].text, '\u00e9 "quoted"')

    def test_lines_of_intervals(self):
        long_grid = praat.read_textgrid("g", data=LONG.encode())
        self.assertEqual([i.line for i in long_grid.tiers[0].items], [16, 20, 24])
        short_grid = praat.read_textgrid("g", data=SHORT.encode())
        self.assertEqual([i.line for i in short_grid.tiers[0].items], [13, 16, 19])

    def test_written_grids_read_back(self):
        grid = praat.read_textgrid("g", data=LONG.encode())
        for short in (False, True):
            for encoding in ("utf-8", "utf-16"):
                with self.subTest(short=short, encoding=encoding):
                    data = praat.encode_text(praat.textgrid_text(grid, short=short), encoding)
                    self.assertEqual(grid_summary(praat.read_textgrid("g", data=data)), EXPECTED_GRID)
        # The long layout is Praat's own, byte for byte.
        self.assertEqual(praat.textgrid_text(grid), LONG)
        self.assertEqual(praat.textgrid_text(grid, short=True), SHORT)

    def test_times_keep_every_bit(self):
        times = [0.0, 0.1 + 0.2, 1 / 3.0, 2.0 ** -40, 12345.678901234567]
        for t in times:
            self.assertEqual(float(praat.format_time(t)), t)

    def test_errors_name_file_and_line(self):
        cases = [
            ("not Praat", "hello\n", 1, "not a Praat text file"),
            ("another class", LONG.replace('"TextGrid"', '"Sound"', 1), 2, "a TextGrid was expected"),
            ("a bad number", LONG.replace("xmax = 0.35 ", "xmax = 0.3x5 "), 21, "'0.3x5' is not a number"),
            ("an unclosed text", SHORT.replace('"click"', '"click'), 28, "not closed"),
            ("cut short", SHORT[:SHORT.index('"t"')], 21, "the file ends"),
            ("an unknown tier", SHORT.replace('"TextTier"', '"PointTier"'), 22, "unknown tier class"),
            ("infinite time", SHORT.replace("\n0.35\n0.5\n", "\n0.35\n1e999\n"), 20, "not a finite number"),
        ]
        for name, text, line, fragment in cases:
            with self.subTest(name):
                with self.assertRaises(praat.PraatError) as cm:
                    praat.read_textgrid("bad.TextGrid", data=text.encode())
                self.assertEqual(cm.exception.line, line, str(cm.exception))
                self.assertIn(fragment, str(cm.exception))
                self.assertTrue(str(cm.exception).startswith("bad.TextGrid"))

    def test_missing_file(self):
        with self.assertRaises(praat.PraatError) as cm:
            praat.read_textgrid(os.path.join(tempfile.gettempdir(), "no-such-dir-q", "x.TextGrid"))
        self.assertIn("cannot read the file", str(cm.exception))


class PitchTierReading(unittest.TestCase):
    def test_long_and_short(self):
        for text in (PITCH_LONG, PITCH_SHORT):
            for encoding, encode in ENCODINGS.items():
                with self.subTest(encoding=encoding, short=text is PITCH_SHORT):
                    tier = praat.read_pitchtier("p", data=encode(text))
                    self.assertEqual((tier.xmin, tier.xmax), (0.0, 0.5))
                    self.assertEqual([(p.time, p.hz) for p in tier.points], [(0.05, 120.5), (0.4, 98.0)])

    def test_written_tier_is_praats_layout(self):
        tier = praat.read_pitchtier("p", data=PITCH_LONG.encode())
        self.assertEqual(praat.pitchtier_text(tier), PITCH_LONG)
        self.assertEqual(praat.pitchtier_text(tier, short=True), PITCH_SHORT)

    def test_a_grid_is_not_a_pitch_tier(self):
        with self.assertRaises(praat.PraatError) as cm:
            praat.read_pitchtier("p.PitchTier", data=LONG.encode())
        self.assertEqual(cm.exception.line, 2)


if __name__ == "__main__":
    unittest.main()
