import array
import os
import subprocess
import tempfile
import threading
import unittest

import support
from support import BINARY, DBWRITE, EXAMPLES, VOICE, needs_library, read, run_tool, write

import quenda
from quenda import pho

HELLO = os.path.join(support.SOURCE, "examples", "hello.pho")


def program(*args):
    """Runs the quenda program; returns (status, stderr text)."""
    proc = subprocess.run([BINARY] + [str(a) for a in args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return proc.returncode, proc.stderr.decode("utf-8", "replace")


def program_samples(args, pho_path):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "out.raw")
        status, err = program(*(list(args) + [VOICE, pho_path, out]))
        if status != 0:
            raise AssertionError("quenda failed (%d): %s" % (status, err))
        return read(out)


def sample_bytes(samples):
    return quenda._sample_bytes(samples)


_voice = None


def kal16():
    global _voice
    if _voice is None:
        _voice = quenda.Voice(VOICE)
    return _voice


@needs_library
class SameAsTheProgram(unittest.TestCase):
    def test_hello(self):
        speech = quenda.Synth(kal16()).speak_pho(read(HELLO))
        expected = program_samples([], HELLO)
        self.assertEqual(len(speech.samples), len(expected) // 2)
        self.assertEqual(sample_bytes(speech.samples), expected)
        if os.environ.get("QUENDA_EXPECT_NUMPY"):
            import numpy
            self.assertIsInstance(speech.samples, numpy.ndarray)
            self.assertEqual(speech.samples.dtype, numpy.int16)
        else:
            self.assertIsInstance(speech.samples, array.array)
            self.assertEqual(speech.samples.typecode, "h")
        self.assertEqual(speech.rate, 16000)

    def test_every_example_with_settings(self):
        settings = [
            ([], {}),
            (["-t", "1.3", "-f", "0.8", "-v", "2", "-s"],
             dict(time_ratio=1.3, pitch_ratio=0.8, volume=2, smoothing=False)),
        ]
        for args, options in settings:
            synth = quenda.Synth(kal16(), **options)
            for path in EXAMPLES:
                with self.subTest(example=os.path.basename(path), args=args):
                    speech = synth.speak_pho(read(path))
                    self.assertEqual(sample_bytes(speech.samples), program_samples(args, path))

    def test_write_wav_writes_the_programs_file(self):
        with tempfile.TemporaryDirectory() as d:
            ours, theirs = os.path.join(d, "a.wav"), os.path.join(d, "b.wav")
            speech = quenda.Synth(kal16()).speak_pho(read(HELLO))
            quenda.write_wav(ours, speech.samples, speech.rate)
            self.assertEqual(program(VOICE, HELLO, theirs)[0], 0)
            self.assertEqual(read(ours), read(theirs))
            # A plain list of samples works too.
            quenda.write_wav(ours, list(speech.samples), speech.rate)
            self.assertEqual(read(ours), read(theirs))

    def test_phones_speak_as_their_pho_lines(self):
        items = [i for i in pho.read_pho_file(os.path.join(support.SOURCE, "examples", "sentence1.pho"))]
        self.assertFalse(any(isinstance(i, pho.Flush) for i in items))
        synth = quenda.Synth(kal16())
        by_records = synth.speak([i.as_tuple() for i in items])
        by_text = quenda.Synth(kal16()).speak_pho(pho.pho_text(items))
        self.assertEqual(sample_bytes(by_records.samples), sample_bytes(by_text.samples))
        self.assertEqual(by_records.diphones, by_text.diphones)
        # Two-element phones have no pitch points.
        self.assertEqual(sample_bytes(synth.speak([("_", 100), ("ax", 80), ("_", 100)]).samples),
                         sample_bytes(synth.speak_pho("_ 100\nax 80\n_ 100\n").samples))

    def test_four_threads_on_one_voice_give_what_one_gives(self):
        texts = [read(p) for p in EXAMPLES]
        alone = [sample_bytes(quenda.Synth(kal16()).speak_pho(t).samples) for t in texts]
        results = {}

        def work(n):
            synth = quenda.Synth(kal16(), volume=1.0)
            got = []
            for round_ in range(3):
                for i in range(len(texts)):
                    j = (i + n + round_) % len(texts)
                    got.append((j, sample_bytes(synth.speak_pho(texts[j]).samples)))
            results[n] = got

        threads = [threading.Thread(target=work, args=(n,)) for n in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(sorted(results), [0, 1, 2, 3])
        for n, got in results.items():
            for j, data in got:
                self.assertEqual(data, alone[j], "thread %d, example %d" % (n, j))


@needs_library
class TheVoice(unittest.TestCase):
    def test_what_the_voice_tells(self):
        v = kal16()
        self.assertEqual((v.rate, v.period, v.silence), (16000, 160, "_"))
        self.assertTrue(v.info and v.info[0].startswith("kal16"))
        self.assertIn("hh", v.phonemes)
        self.assertTrue(any(d.left == "hh" and d.right == "ax" for d in v.diphones))
        self.assertTrue(v.has_diphone("hh", "ax"))
        self.assertFalse(v.has_diphone("hh", "zz"))

    def test_renames_and_clones_at_open(self):
        with quenda.Voice(VOICE, rename={"ax": "AX"}, clone=[("hh", "h")]) as v:
            self.assertTrue(v.has_diphone("hh", "AX"))
            self.assertFalse(v.has_diphone("hh", "ax"))
            self.assertTrue(v.has_diphone("h", "AX") and v.has_diphone("hh", "AX"))
            renamed = quenda.Synth(v).speak_pho("_ 100\nh 60\nAX 60 (0,125)\n_ 100\n")
            plain = quenda.Synth(kal16()).speak_pho("_ 100\nhh 60\nax 60 (0,125)\n_ 100\n")
            self.assertEqual(sample_bytes(renamed.samples), sample_bytes(plain.samples))
        with self.assertRaises(quenda.QuendaError) as cm:
            quenda.Voice(VOICE, rename=[("ax",)])
        self.assertEqual(cm.exception.code, quenda._lib.ERR_INVALID_ARGUMENT)

    def test_a_voice_dropped_before_its_synthesizer(self):
        # Garbage collectors free in any order: the synthesizer keeps its
        # voice (in the library as in the package) and speaks as before.
        import gc
        s = quenda.Synth(quenda.Voice(VOICE))
        gc.collect()
        speech = s.speak_pho(read(HELLO))
        self.assertEqual(sample_bytes(speech.samples), program_samples([], HELLO))
        s.close()

    def test_a_voice_outlives_its_synthesizers(self):
        v = quenda.Voice(VOICE)
        s = quenda.Synth(v)
        with self.assertRaises(quenda.QuendaError):
            v.close()
        s.close()
        v.close()
        with self.assertRaises(quenda.QuendaError):
            quenda.Synth(v)


@needs_library
class Failures(unittest.TestCase):
    """Each failure carries the library's code, its detail and the very
    message the program prints for it (the program's status follows the
    cause)."""

    def test_codes_and_messages(self):
        with tempfile.TemporaryDirectory() as d:
            missing = os.path.join(d, "no-voice")
            with self.assertRaises(quenda.QuendaError) as cm:
                quenda.Voice(missing)
            status, err = program(missing, HELLO, os.path.join(d, "o.raw"))
            self.assertEqual((cm.exception.code, cm.exception.message), (quenda._lib.ERR_IO, err))
            self.assertEqual(status, 216)
            lib = quenda._lib
            cases = [
                ("_ 100\nzz 100\n", lib.ERR_MISSING_DIPHONE, 60, 193),
                ("_ 100\na\n", lib.ERR_BAD_INPUT, 50, 253),
                ("_ 100\na 100 50\n", lib.ERR_BAD_INPUT, 51, 254),
            ]
            for text, code, detail, want_status in cases:
                with self.subTest(text=text):
                    path = write(os.path.join(d, "in.pho"), text)
                    with self.assertRaises(quenda.QuendaError) as cm:
                        quenda.Synth(kal16()).speak_pho(text)
                    status, err = program(VOICE, path, os.path.join(d, "o.raw"))
                    self.assertEqual((cm.exception.code, cm.exception.detail), (code, detail))
                    self.assertEqual((status, cm.exception.message), (want_status, err))

    def test_missing_diphones_as_silence_warn(self):
        speech = quenda.Synth(kal16(), missing="silence").speak_pho("_ 100\nzz 100\n_ 50\n")
        self.assertTrue(any(code == quenda._lib.ERR_MISSING_DIPHONE and "replaced" in text for code, text in speech.warnings), speech.warnings)
        self.assertEqual(len(speech.samples), speech.diphones[-1].end)

    def test_a_synth_goes_on_after_a_failure(self):
        synth = quenda.Synth(kal16())
        with self.assertRaises(quenda.QuendaError):
            synth.speak_pho("_ 100\nzz 100\n")
        self.assertEqual(sample_bytes(synth.speak_pho(read(HELLO)).samples), program_samples([], HELLO))

    def test_bad_settings(self):
        for options in (dict(time_ratio=0), dict(volume=-1), dict(missing="skip")):
            with self.subTest(options=options):
                with self.assertRaises(quenda.QuendaError) as cm:
                    quenda.Synth(kal16(), **options)
                self.assertEqual(cm.exception.code, quenda._lib.ERR_INVALID_ARGUMENT)

    def test_say_needs_a_text_front_end(self):
        synth = quenda.Synth(kal16())
        lib = quenda._lib.get()
        if hasattr(lib, "quenda_text_sentences") and lib.quenda_text_available():
            speech = synth.say("Hello world.")
            self.assertGreater(len(speech.samples), 1000)
            self.assertIn("hh", speech.pho)
            # Spoken as its own pho text would be, missing diphones as silence.
            again = quenda.Synth(kal16(), missing="silence").speak_pho(speech.pho)
            self.assertEqual(sample_bytes(again.samples), sample_bytes(speech.samples))
            # The synthesizer's own settings come back after it.
            self.assertEqual(sample_bytes(synth.speak_pho(read(HELLO)).samples), program_samples([], HELLO))
        else:
            with self.assertRaises(quenda.QuendaError) as cm:
                synth.say("Hello world.")
            self.assertEqual(cm.exception.code, quenda._lib.ERR_INVALID_ARGUMENT)
            self.assertIn("no text front end", str(cm.exception))


@needs_library
class ThroughPraat(unittest.TestCase):
    def test_round_trip_speaks_the_same_audio(self):
        synth = quenda.Synth(kal16())
        with tempfile.TemporaryDirectory() as d:
            grid, pitch, back = (os.path.join(d, n) for n in ("g.TextGrid", "p.PitchTier", "back.pho"))
            for path in EXAMPLES:
                for flags in ([], ["--short", "--utf16"]):
                    with self.subTest(example=os.path.basename(path), flags=flags):
                        status, _, err = run_tool("to-textgrid", path, "-o", grid, "--pitch-out", pitch, *flags)
                        self.assertEqual(status, 0, err)
                        status, _, err = run_tool("from-textgrid", grid, "--pitch", pitch, "--voice", VOICE,
                                                  "-o", back)
                        self.assertEqual(status, 0, err)
                        self.assertEqual(sample_bytes(synth.speak_pho(read(back)).samples),
                                         sample_bytes(synth.speak_pho(read(path)).samples))

    def test_label_tables_name_the_voices_phonemes(self):
        phonemes = set(kal16().phonemes)
        for name in ("arpabet-kal16.map", "ipa-kal16.map"):
            table = quenda.convert.read_map(os.path.join(support.SOURCE, "tools", "quenda-pho", "maps", name))
            with self.subTest(table=name):
                self.assertEqual(sorted(set(table.values()) - phonemes), [])

    def test_names_the_voice_lacks(self):
        with tempfile.TemporaryDirectory() as d:
            grid = write(os.path.join(d, "g.TextGrid"), quenda.praat.textgrid_text(quenda.praat.TextGrid(0, 0.3, [
                quenda.praat.IntervalTier("phones", 0, 0.3, [quenda.praat.Interval(0, 0.1, ""),
                                                             quenda.praat.Interval(0.1, 0.3, "AX")])])))
            status, out, err = run_tool("from-textgrid", grid, "--voice", VOICE)
            self.assertEqual(status, 1)
            self.assertEqual(err, "quenda-pho: %s:20: unknown label 'AX': the voice has no phoneme "
                                  "of that name\n" % grid)


@needs_library
class ResearchPage(unittest.TestCase):
    def test_its_python_examples_run(self):
        import re
        import sys
        text = read(os.path.join(support.SOURCE, "docs", "research.md")).decode()
        blocks = re.findall(r"```python\n(.*?)```", text, re.S)
        self.assertGreaterEqual(len(blocks), 3)
        with tempfile.TemporaryDirectory() as d:
            for name in ("voices", "examples"):
                os.symlink(os.path.join(support.SOURCE, name), os.path.join(d, name))
            script = write(os.path.join(d, "page.py"), "\n\n".join(blocks))
            env = dict(os.environ, PYTHONPATH=os.path.join(support.SOURCE, "python"))
            proc = subprocess.run([sys.executable, script], cwd=d, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.assertEqual(proc.returncode, 0, proc.stderr.decode())
            self.assertTrue(os.path.exists(os.path.join(d, "bat-08.wav")))
            self.assertIn("8 240 ms asked", proc.stdout.decode())


def check_timeline(test, speech):
    """Diphones end to end from sample 0 to the last sample; each phone
    from its diphone boundaries."""
    d = speech.diphones
    test.assertTrue(d)
    test.assertEqual(d[0].first, 0)
    for a, b in zip(d, d[1:]):
        test.assertEqual(b.first, a.end, (a, b))
    for x in d:
        test.assertTrue(x.first <= x.boundary <= x.end, x)
    test.assertEqual(d[-1].end, len(speech.samples))
    p = speech.phones
    for a, b in zip(p, p[1:]):
        test.assertEqual(b.first, a.end, (a, b))
    test.assertEqual((p[0].first, p[-1].end), (0, len(speech.samples)))


@needs_library
class Timings(unittest.TestCase):
    def test_timelines_of_every_example(self):
        for options in ({}, dict(time_ratio=1.7), dict(missing="silence")):
            synth = quenda.Synth(kal16(), **options)
            for path in EXAMPLES:
                with self.subTest(example=os.path.basename(path), options=options):
                    check_timeline(self, synth.speak_pho(read(path)))

    def test_escapes_and_flushes_move_the_timings(self):
        synth = quenda.Synth(kal16())
        plain = synth.speak_pho("_ 100\nax 100 (50,120)\n_ 100\n")
        slow = synth.speak_pho(";; T = 2\n_ 100\nax 100 (50,120)\n_ 100\n")
        flushed = synth.speak_pho("_ 100\nax 100 (50,120)\n#\n_ 100\nax 100 (50,120)\n_ 100\n")
        for s in (plain, slow, flushed):
            check_timeline(self, s)

        def ax(speech):
            return [p.count for p in speech.phones if p.name == "ax"]
        # Phones fall on pitch periods: each boundary within a period or so.
        period = 16000 // 100
        self.assertLessEqual(abs(ax(plain)[0] - 1600), period)
        self.assertLessEqual(abs(ax(slow)[0] - 3200), period)
        self.assertEqual(len(ax(flushed)), 2)

    def test_continuous_calls_make_one_output(self):
        # As the program given the same file twice.
        synth = quenda.Synth(kal16(), continuous=True)
        first = synth.speak_pho(read(HELLO))
        second = synth.speak_pho(read(HELLO))
        self.assertEqual(second.diphones[0].first, 0)
        self.assertEqual(synth.samples_produced, len(first.samples) + len(second.samples))
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "o.raw")
            self.assertEqual(program(VOICE, HELLO, HELLO, out)[0], 0)
            twice = read(out)
        self.assertEqual(sample_bytes(first.samples) + sample_bytes(second.samples), twice)

    def test_labels_match_the_output(self):
        with tempfile.TemporaryDirectory() as d:
            for path in EXAMPLES:
                with self.subTest(example=os.path.basename(path)):
                    wav = os.path.join(d, "o.wav")
                    status, out, err = run_tool("labels", path, "--voice", VOICE, "--format", "json", "--wav", wav)
                    self.assertEqual(status, 0, err)
                    import json
                    doc = json.loads(out)
                    samples = (len(read(wav)) - 44) // 2
                    self.assertEqual(doc["samples"], samples)
                    self.assertEqual(doc["diphones"][-1]["last"] + 1, samples)
                    self.assertEqual(doc["phones"][-1]["last"] + 1, samples)
                    status, out, err = run_tool("labels", path, "--voice", VOICE, "--format", "textgrid")
                    self.assertEqual(status, 0, err)
                    grid = quenda.praat.read_textgrid("labels", data=out)
                    self.assertEqual(grid.xmax * 16000, samples)
                    for tier in grid.tiers:
                        self.assertEqual(tier.intervals[-1].xmax * 16000, samples)
                        for a, b in zip(tier.intervals, tier.intervals[1:]):
                            self.assertEqual(a.xmax, b.xmin)
                    for fmt in ("audacity", "srt"):
                        status, out, err = run_tool("labels", path, "--voice", VOICE, "--format", fmt)
                        self.assertEqual(status, 0, err)
                        self.assertTrue(out)

    def test_labels_of_a_bad_pho(self):
        with tempfile.TemporaryDirectory() as d:
            path = write(os.path.join(d, "bad.pho"), "_ 100\nzz 100\n")
            status, out, err = run_tool("labels", path, "--voice", VOICE, "--format", "json")
            self.assertEqual(status, 1)
            self.assertEqual(err, "quenda-pho: %s: Fatal error: Unkown recovery for _-zz segment\n" % path)
            status, out, err = run_tool("labels", path, "--voice", os.path.join(d, "none"), "--format", "json")
            self.assertEqual(status, 1)
            self.assertNotIn("Traceback", err)
            self.assertIn("cannot find file", err)


# A voice whose diphones can be told apart in the output: every stored
# sample of diphone k's left part is LEFT[k], of its right part RIGHT[k]; all
# frames voiced, one stored period of P samples per frame.
P = 20
FRAMES = 20
HALF = FRAMES // 2 * P
PAIRS = [("_", "a"), ("a", "b"), ("b", "a"), ("a", "_"), ("_", "b"), ("b", "_"), ("a", "a"), ("_", "_")]
LEFT = [2000 * k + 1000 for k in range(len(PAIRS))]
RIGHT = [v + 1000 for v in LEFT]


def make_marked_voice(path):
    lines = ["rate 16000", "period %d" % P, "coding 1"]
    for k, (left, right) in enumerate(PAIRS):
        lines.append("diphone %s %s half-seg %d voicing 2*%d" % (left, right, HALF, FRAMES))
        lines.append("samples " + " ".join([str(LEFT[k])] * HALF + [str(RIGHT[k])] * (FRAMES * P - HALF)))
    desc = write(path + ".txt", "\n".join(lines) + "\n")
    proc = subprocess.run([DBWRITE, desc, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise AssertionError("quenda-dbwrite: %s" % proc.stderr.decode())
    return path


@needs_library
class TimingsOnAMarkedVoice(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.voice = quenda.Voice(make_marked_voice(os.path.join(self.dir.name, "marked")))
        self.addCleanup(self.voice.close)

    def speak(self, text, **options):
        synth = quenda.Synth(self.voice, smoothing=False, **options)
        self.addCleanup(synth.close)
        speech = synth.speak_pho(text)
        check_timeline(self, speech)
        return speech

    def assert_parts(self, speech):
        """Each part of a diphone (first to boundary, boundary to end) sounds
        where the events put it, to the sample. With marks one period P
        apart, a part from s to e is heard alone from s + 2P to e + P: the
        window of its first mark rises from s + P, and that of its last mark
        (at e) falls until e + 2P; on both sides its neighbours mix in. At
        the end of a pass the rest of the last window is dropped."""
        out = speech.samples
        checked = 0
        for d in speech.diphones:
            k = PAIRS.index((d.left, d.right))
            for s, e, value in ((d.first, d.boundary, LEFT[k]), (d.boundary, d.end, RIGHT[k])):
                if e - s < 2 * P:
                    continue
                last = min(e + P, len(out) - 1)
                if e < len(out) and out[e] == 0:
                    last = e - 1  # a new pass starts at e, from silence
                pure = [out[i] for i in range(s + 2 * P, last + 1)]
                self.assertTrue(all(abs(v - value) <= 1 for v in pure), (d, value, sorted(set(pure))))
                self.assertGreater(abs(out[s + 2 * P - 1] - value), 1, (d, value))
                if last + 1 < len(out):
                    self.assertGreater(abs(out[last + 1] - value), 1, (d, value))
                checked += 1
        return checked

    def test_boundaries_match_the_samples(self):
        for text, options in (("_ 100\na 100\nb 150\na 80\n_ 100\n", {}),
                              ("_ 100\na 100\nb 150\na 80\n_ 100\n", dict(time_ratio=1.6)),
                              ("_ 100\na 100\n#\n;; T = 1.5\nb 150\na 100\n_ 100\n", {})):
            with self.subTest(text=text, options=options):
                speech = self.speak(text, **options)
                self.assertGreaterEqual(self.assert_parts(speech), 6)
                names = [p.name for p in speech.phones if p.count]
                self.assertEqual([n for n in names if n != "_"], ["a", "b", "a"])


if __name__ == "__main__":
    unittest.main()


@needs_library
class UsedFromSeveralThreads(unittest.TestCase):
    """One Synth shared by threads: its calls take turns, and request_flush
    from another thread reaches the call that is speaking, never a freed
    synthesizer (the sanitizer build runs this under AddressSanitizer)."""

    def test_one_synth_shared_by_four_threads_gives_what_it_gives_alone(self):
        texts = [read(p) for p in EXAMPLES]
        alone = [sample_bytes(quenda.Synth(kal16()).speak_pho(t).samples) for t in texts]
        shared = quenda.Synth(kal16())
        results, errors = {}, []

        def work(n):
            try:
                got = []
                for round_ in range(5):
                    for i in range(len(texts)):
                        j = (i + n + round_) % len(texts)
                        got.append((j, sample_bytes(shared.speak_pho(texts[j]).samples)))
                results[n] = got
            except BaseException as e:  # reported by the main thread
                errors.append(e)

        threads = [threading.Thread(target=work, args=(n,)) for n in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])
        for n, got in results.items():
            for j, data in got:
                self.assertEqual(data, alone[j], "thread %d, example %d" % (n, j))

    def test_request_flush_from_another_thread_cancels_the_speaking_call(self):
        passes = 40
        text = (read(HELLO) + b"#\n") * passes
        synth = quenda.Synth(kal16())
        full = len(synth.speak_pho(text).samples)
        stop = threading.Event()

        def requester():
            while not stop.is_set():
                synth.request_flush()

        thread = threading.Thread(target=requester)
        thread.start()
        try:
            lengths = [len(synth.speak_pho(text).samples) for _ in range(30)]
        finally:
            stop.set()
            thread.join()
        self.assertTrue(all(n <= full for n in lengths), lengths)
        self.assertLess(min(lengths), full, "no request reached a speaking call")
        # Once the requests stop, nothing is left over for the next call.
        self.assertEqual(len(synth.speak_pho(text).samples), full)

    def test_a_request_with_nothing_speaking_is_dropped(self):
        text = read(HELLO)
        for continuous in (False, True):
            with self.subTest(continuous=continuous):
                reference = quenda.Synth(kal16(), continuous=continuous)
                full = len(reference.speak_pho(text).samples)
                second = len(reference.speak_pho(text).samples)
                synth = quenda.Synth(kal16(), continuous=continuous)
                synth.speak_pho(text)
                synth.request_flush()
                self.assertEqual(len(synth.speak_pho(text).samples), second)
                fresh = quenda.Synth(kal16(), continuous=continuous)
                fresh.request_flush()
                self.assertEqual(len(fresh.speak_pho(text).samples), full)


@needs_library
class ValuesThatCannotWork(unittest.TestCase):
    def test_are_refused_with_a_clear_message(self):
        inf = float("inf")
        cases = [
            ("output_rate 2**40", lambda: quenda.Synth(kal16(), output_rate=2 ** 40), "output_rate"),
            ("output_rate -1", lambda: quenda.Synth(kal16(), output_rate=-1), "output_rate"),
            ("time_ratio inf", lambda: quenda.Synth(kal16(), time_ratio=inf), "time ratio"),
            ("time_ratio 1e39", lambda: quenda.Synth(kal16(), time_ratio=1e39), "time ratio"),
            ("pitch_ratio inf", lambda: quenda.Synth(kal16(), pitch_ratio=inf), "pitch ratio"),
            ("volume inf", lambda: quenda.Synth(kal16(), volume=inf), "volume ratio"),
            ("a NUL in the voice's path", lambda: quenda.Voice(VOICE + "\0.extra"), "NUL"),
            ("a NUL in a rename", lambda: quenda.Voice(VOICE, rename=[("ax\0y", "AX")]), "NUL"),
            ("a NUL in the comment string", lambda: quenda.Synth(kal16(), comment=";\0x"), "NUL"),
            ("a NUL in a phone name", lambda: quenda.Synth(kal16()).speak([("_\0x", 100)]), "NUL"),
            ("a NUL in a diphone query", lambda: kal16().has_diphone("_", "ax\0"), "NUL"),
        ]
        for what, call, words in cases:
            with self.subTest(what):
                with self.assertRaises(quenda.QuendaError) as cm:
                    call()
                self.assertEqual(cm.exception.code, quenda._lib.ERR_INVALID_ARGUMENT)
                self.assertIn(words, str(cm.exception))
