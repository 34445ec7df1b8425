"""SSML and text timings: say()'s events, and quenda-say --timings in every
label format, read back (the TextGrid through the package's own reader)."""

import json
import os
import subprocess
import tempfile
import unittest

from support import BUILD, VOICE, needs_library, read, write

import quenda
from quenda import _lib, praat

SAY = os.path.join(BUILD, "tools", "quenda-say", "quenda-say")

PARAGRAPH = ("<speak><p>Quenda reads <emphasis>every</emphasis> word, and "
             "<mark name=\"here\"/>marks its place. <break time=\"300ms\"/>"
             "<prosody rate=\"200%\">Then it speaks twice as fast.</prosody></p>"
             "<p>It costs $3.50 <say-as interpret-as=\"characters\">OK</say-as>?</p></speak>")


def text_library():
    try:
        lib = _lib.get()
    except OSError:
        return False
    if not (hasattr(lib, "quenda_text_speaker_create") and lib.quenda_text_available()):
        return False
    # A build without expat reads no SSML.
    try:
        quenda.Synth(quenda.Voice(VOICE)).say("<speak>a</speak>")
    except quenda.QuendaError:
        return False
    return True


@needs_library
@unittest.skipUnless(text_library(), "the library has no text front end")
class Say(unittest.TestCase):
    def setUp(self):
        self.voice = quenda.Voice(VOICE)
        self.synth = quenda.Synth(self.voice)

    def tearDown(self):
        self.synth.close()
        self.voice.close()

    def test_events_of_a_document(self):
        speech = self.synth.say(PARAGRAPH)
        data = PARAGRAPH.encode("utf-8")
        words = [(w.name, data[w.text_offset:w.text_offset + w.text_length].decode()) for w in speech.words]
        self.assertEqual(words[:4], [("quenda", "Quenda"), ("reads", "reads"), ("every", "every"),
                                     ("word", "word")])
        self.assertIn(("dollars", "$3.50"), words)
        # The mark is at the first sample of the word after it.
        [mark] = speech.marks
        self.assertEqual(mark.name, "here")
        following = [w for w in speech.words if w.first >= mark.first][0]
        self.assertEqual((following.name, following.first), ("marks", mark.first))
        # The phones tile the output; the events are in order.
        phones = speech._of("phone")
        self.assertEqual(phones[0].first, 0)
        for a, b in zip(phones, phones[1:]):
            self.assertEqual(a.end, b.first)
        self.assertEqual(phones[-1].end, len(speech.samples))
        firsts = [e.first for e in speech.events]
        self.assertEqual(firsts, sorted(firsts))
        self.assertEqual(len(speech.sentences), 3)
        # The fast sentence is spoken in about half the time of the same words at the normal rate.
        fast = [w for w in speech.words if w.name in ("then", "speaks", "twice")]
        plain = self.synth.say("Then it speaks twice as fast.").words
        ratio = sum(w.count for w in fast) / float(sum(w.count for w in plain if w.name in ("then", "speaks", "twice")))
        self.assertAlmostEqual(ratio, 0.5, delta=0.08)

    def test_plain_text_keeps_its_pho_and_markup_can_be_plain(self):
        speech = self.synth.say("Hello world.")
        again = quenda.Synth(self.voice, missing="silence").speak_pho(speech.pho)
        self.assertEqual(bytes(again.samples), bytes(speech.samples))
        self.assertEqual([w.name for w in speech.words], ["hello", "world"])
        # Read as text, the tags' letters are words too.
        as_text = self.synth.say("<speak>Hi</speak>", ssml=False)
        self.assertIn("speak", [w.name for w in as_text.words])

    def test_lexicon_words_and_files(self):
        speech = self.synth.say("Quenda said hello.", words={"quenda": "/ˈkwɛndə/", "hello": "y eh1 s"})
        phones = [p.name for p in speech._of("phone")]
        self.assertEqual(phones[1:7], ["k", "w", "eh", "n", "d", "ax"])
        self.assertIn(["y", "eh", "s"], [phones[i:i + 3] for i in range(len(phones))])
        with tempfile.TemporaryDirectory() as d:
            path = write(os.path.join(d, "words.lex"), "# mine\nquenda k w eh1 n d ax0\nnophones\n")
            speech = self.synth.say("Quenda.", lexicon=path)
            self.assertEqual([p.name for p in speech._of("phone")][1:7], ["k", "w", "eh", "n", "d", "ax"])
            self.assertTrue(any("words.lex:3:" in m for _, m in speech.warnings), speech.warnings)

    def test_malformed_ssml_raises_or_is_spoken_leniently(self):
        with self.assertRaises(quenda.QuendaError) as cm:
            self.synth.say("<speak>Hello <b>world</speak>")
        self.assertEqual(cm.exception.code, _lib.ERR_BAD_INPUT)
        self.assertIn("line 1, column 24: mismatched tag", str(cm.exception))
        speech = self.synth.say("<speak>Hello <b>world</speak>", lenient=True)
        self.assertEqual([w.name for w in speech.words], ["hello", "world"])
        self.assertTrue(speech.warnings)


@unittest.skipUnless(os.access(SAY, os.X_OK), "quenda-say is not built")
class SayTimings(unittest.TestCase):
    def run_say(self, *args, text=PARAGRAPH):
        proc = subprocess.run([SAY, "--voice", VOICE] + list(args) + [text], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        return proc.returncode, proc.stdout, proc.stderr.decode("utf-8", "replace")

    def test_every_format_tells_the_same_words(self):
        with tempfile.TemporaryDirectory() as d:
            wav = os.path.join(d, "out.wav")
            outputs = {}
            for fmt, name in (("json", "t.json"), ("textgrid", "t.TextGrid"), ("srt", "t.srt"),
                              ("audacity", "t.txt")):
                path = os.path.join(d, name)
                status, _, err = self.run_say("-o", wav, "--timings", path, "--timings-format", fmt)
                self.assertEqual(status, 0, err)
                outputs[fmt] = read(path)
            doc = json.loads(outputs["json"].decode("utf-8"))
            rate = doc["rate"]
            words = doc["words"]
            self.assertEqual(words[0]["name"], "quenda")
            self.assertEqual(words[0]["text"], "Quenda")
            self.assertEqual(doc["marks"][0]["name"], "here")
            self.assertEqual(doc["marks"][0]["first"], [w for w in words if w["name"] == "marks"][0]["first"])
            # The words match the phone events: each starts where a phone starts and ends where one ends.
            starts = {p["first"] for p in doc["phones"]}
            ends = {p["first"] + p["count"] for p in doc["phones"]}
            for w in words:
                self.assertIn(w["first"], starts, w)
                self.assertIn(w["first"] + w["count"], ends, w)
            self.assertEqual(max(ends), doc["samples"])
            # The audio holds exactly the samples the timings count.
            self.assertEqual((len(read(wav)) - 44) // 2, doc["samples"])
            # The TextGrid, read back as Praat would: the words on their times.
            grid = praat.read_textgrid("t.TextGrid", data=outputs["textgrid"])
            labelled = [iv for iv in grid.tier("words").intervals if iv.text]
            self.assertEqual([iv.text for iv in labelled], [w["name"] for w in words])
            for iv, w in zip(labelled, words):
                self.assertAlmostEqual(iv.xmin, w["first"] / rate, places=9)
                self.assertAlmostEqual(iv.xmax, (w["first"] + w["count"]) / rate, places=9)
            self.assertEqual([p.mark for p in grid.tier("marks").points], ["here"])
            # srt: a cue a word; audacity: a region a word and a point a mark.
            cues = outputs["srt"].decode().strip().split("\n\n")
            self.assertEqual([c.split("\n")[2] for c in cues], [w["name"] for w in words])
            rows = [r.split("\t") for r in outputs["audacity"].decode().strip().split("\n")]
            self.assertEqual(len(rows), len(words) + 1)
            self.assertIn(["%.6f" % (doc["marks"][0]["first"] / rate)] * 2 + ["here"], rows)

    def test_strict_refusal_leaves_no_output_and_lenient_speaks(self):
        with tempfile.TemporaryDirectory() as d:
            wav = os.path.join(d, "out.wav")
            status, _, err = self.run_say("-o", wav, text="<speak>\nHello <emphasis>world</speak>")
            self.assertEqual(status, 1)
            self.assertIn("malformed SSML: line 2, column 24: mismatched tag", err)
            self.assertFalse(os.path.exists(wav))
            status, _, err = self.run_say("--ssml-lenient", "-o", wav, text="<speak>\nHello <emphasis>world</speak>")
            self.assertEqual(status, 0, err)
            self.assertGreater(len(read(wav)), 10000)
            self.assertIn("markup dropped", err)

    def test_a_document_on_standard_input_is_read_whole(self):
        doc = b"<speak>\nHello <mark name=\"x\"/>there.\n</speak>\n"
        proc = subprocess.run([SAY, "--voice", VOICE, "-o", "-", "--timings", "/dev/stderr",
                               "--timings-format", "audacity"], input=doc, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        labels = [line.split("\t")[2] for line in proc.stderr.decode().strip().split("\n")]
        self.assertEqual(labels, ["hello", "x", "there"])
        # Plain lines are still spoken one by one, the markup-like ones too.
        proc = subprocess.run([SAY, "--voice", VOICE, "-o", "-"], input=b"Hello.\n<b>there</b>\n",
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertGreater(len(proc.stdout), 20000)

    def test_timings_of_plain_text_change_no_sample(self):
        with tempfile.TemporaryDirectory() as d:
            a, b = os.path.join(d, "a.wav"), os.path.join(d, "b.wav")
            text = "Plain text, spoken twice."
            self.assertEqual(self.run_say("-o", a, text=text)[0], 0)
            self.assertEqual(self.run_say("-o", b, "--timings", os.path.join(d, "t.json"), text=text)[0], 0)
            self.assertEqual(read(a), read(b))

    def test_bad_options(self):
        for args, message in ((["--timings-format", "xml"], "--timings-format is json, srt, textgrid or audacity"),
                              (["--pho", "--ssml"], "--pho writes plain text's phones"),
                              (["--lexicon", "/nonexistent/lex", "-o", "/dev/null"],
                               "cannot read the lexicon /nonexistent/lex")):
            status, _, err = self.run_say(*args, text="Hi.")
            self.assertNotEqual(status, 0, args)
            self.assertIn(message, err)


if __name__ == "__main__":
    unittest.main()
