import random
import struct
import unittest

import support  # noqa: F401
from quenda import pho
from quenda.pho import Flush, Phone, format_float, read_pho, strtof, to_float32


def f32(x):
    return to_float32(x)


class Reading(unittest.TestCase):
    def test_lines_as_the_engine_reads_them(self):
        cases = [
            ("a 100 50 120\n", [Phone("a", 100, [(50, 120)])]),
            ("a 100 (50,120)\n", [Phone("a", 100, [(50, 120)])]),
            ("  a 100( 50 , 120 )(80,90) 90 95\n", [Phone("a", 100, [(50, 120), (80, 90), (90, 95)])]),
            ("a 62.5 (0,104.8)\r\n", [Phone("a", 62.5, [(0, f32(104.8))])]),
            ("a 100\n\n \t \n; note\nb 1.2e2\n", [Phone("a", 100), Phone("b", 120)]),
            (";; T = 2\na 100 (50,100)\n", [Phone("a", 200, [(50, 100)])]),
            (";;T=1.5\na 100\n", [Phone("a", 150)]),
            ("; T = 2\na 100\n", [Phone("a", 100)]),
            (";; t = 2\na 100\n", [Phone("a", 100)]),
            (";; T = 0.3\na 70.1\n", [Phone("a", f32(f32(70.1) * f32(0.3)))]),
            (";; F = 0.5\na 100 (50,200)\n", [Phone("a", 100, [(50, 100)])]),
            ("a 100\n#\nb 50\n#anything\n", [Phone("a", 100), Flush(), Phone("b", 50), Flush()]),
            (";; FLUSH ##\n# 100\n##\n", [Phone("#", 100), Flush()]),
            ("_ 200\n", [Phone("_", 200)]),
            ("a 100 (150,120) (-10,90)\n", [Phone("a", 100, [(150, 120), (-10, 90)])]),
            ("a 0x1p6\n", [Phone("a", 64)]),
            ("a 100\0 this is not seen\n", [Phone("a", 100)]),
            # A line of more than 1023 bytes is read in pieces: the blanks
            # after the phone make a second, blank piece.
            ("a 100" + " " * 1100 + "\n", [Phone("a", 100)]),
        ]
        for text, expected in cases:
            with self.subTest(text=text[:40]):
                self.assertEqual(read_pho(text), expected)

    def test_options_of_the_synthesizer(self):
        self.assertEqual(read_pho("a 100 (50,100)\n", time_ratio=0.5, freq_ratio=2),
                         [Phone("a", 50, [(50, 200)])])
        self.assertEqual(read_pho("% a 100\n! b 10\nc 10\n", comment="%", flush="!"),
                         [Flush(), Phone("c", 10)])
        # A blank in the comment string takes any run of white space, none too.
        self.assertEqual(read_pho("%c a\n%   c b\nd 10\n", comment="% c"), [Phone("d", 10)])
        # An empty flush string matches nothing.
        self.assertEqual(read_pho("# 10\n", flush=""), [Phone("#", 10)])

    def test_lines_the_engine_refuses(self):
        cases = [
            ("a\n", 1, "a name and a duration"),
            ("a 100\nb 100 50\n", 2, "not a pitch pair: 50"),
            ("a 100 ; note\n", 1, "not a pitch pair: ; note"),
            ("a 100 (50,120\n", 1, "closing parenthesis"),
            ("\n\n;; T = inf\n", 3, "not finite"),
            ("a 2e6\n", 1, "out of range"),
            (";; T = 1e4\na 200\n", 2, "out of range"),
            ("a 100 (50,1e39)\n", 1, "out of range"),
            ("x" * 256 + " 10\n", 1, "longer than 255"),
        ]
        for text, line, fragment in cases:
            with self.subTest(text=text[:30]):
                with self.assertRaises(pho.PhoError) as cm:
                    read_pho(text, path="in.pho")
                self.assertEqual(cm.exception.line, line)
                self.assertTrue(str(cm.exception).startswith("in.pho:%d: " % line), str(cm.exception))
                self.assertIn(fragment, str(cm.exception))


class FloatText(unittest.TestCase):
    def test_shortest_text_reads_back_to_the_same_bits(self):
        rng = random.Random(17)
        values = [100, 62.5, f32(0.1), f32(104.8), 1e-10, 3.4e38, -0.0, 2 ** -149, 16777217]
        values += [struct.unpack("<f", struct.pack("<I", rng.getrandbits(31) & 0x7f7fffff))[0]
                   for _ in range(2000)]
        values += [f32(rng.uniform(0, 400)) for _ in range(2000)]
        for v in values:
            text = format_float(v)
            read = strtof(text.encode())
            self.assertIsNotNone(read, text)
            self.assertEqual(struct.pack("<f", read[0]), struct.pack("<f", f32(v)), text)

    def test_plain_values_stay_plain(self):
        self.assertEqual([format_float(v) for v in (100, 62.5, f32(0.1), f32(104.8), 2e6, 0)],
                         ["100", "62.5", "0.1", "104.8", "2000000", "0"])

    def test_written_lines_read_back(self):
        items = [Phone("hh", f32(60.123), [(0, f32(125.7)), (f32(33.3), 130)]), Flush(), Phone("_", 200)]
        self.assertEqual(read_pho(pho.pho_text(items, header="made here")), items)


if __name__ == "__main__":
    unittest.main()
