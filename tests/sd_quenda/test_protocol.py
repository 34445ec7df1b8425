"""sd_quenda on its pipes: every message's events exactly once and in order,
marks between the audio blocks, STOP and PAUSE, and malformed input (unknown
commands, bad values, a 10 MB body, binary junk, the input ending inside a
request) answered with an error, never a crash or a hang."""

import os
import tempfile
import time
import unittest

from module_pipe import Module, samples_of, BINARY

LONG = " ".join(["The quick brown fox jumps over the lazy dog again and again."] * 20)


@unittest.skipUnless(BINARY and os.path.exists(BINARY), "SD_QUENDA is not built")
class Protocol(unittest.TestCase):
    def setUp(self):
        self.m = Module()
        self.m.init()

    def tearDown(self):
        self.m.close()
        self.assertEqual(self.m.proc.returncode, 0, b"".join(self.m.errors))

    def alive(self):
        self.m.send("LIST VOICES\n")
        r = self.m.next()
        self.assertEqual(r.code, "200", r.text())
        self.assertIn("200-kal16\ten-US\tnone", r.text())

    def test_each_message_has_its_events_once(self):
        for command, text in [("SPEAK", "<speak>Hello world.</speak>"), ("SPEAK", "plain text, no markup"),
                              ("CHAR", "a"), ("CHAR", "space"), ("KEY", "shift_kp-enter"),
                              ("SOUND_ICON", "message"), ("SPEAK", "<speak></speak>")]:
            got = self.m.speak(text, command)
            codes = [r.code for r in got]
            self.assertEqual(codes[:3], ["202", "200", "701"], (command, text))
            self.assertEqual(codes[-1], "702", (command, text))
            self.assertEqual(codes.count("701") + codes.count("702"), 2, codes)
            self.assertTrue(set(codes[3:-1]) <= {"705", "700"}, codes)
            blocks = [r for r in got if r.code == "705"]
            for b in blocks:
                self.assertEqual((b.head["bits"], b.head["num_channels"], b.head["sample_rate"]), (16, 1, 16000))
                self.assertEqual(b.head["num_samples"], len(b.samples))
            if text != "<speak></speak>":
                self.assertGreater(len(samples_of(got)), 1600, (command, text))

    def test_marks_in_order_between_blocks(self):
        words = "Every word here has a mark before it".split()
        ssml = "<speak>" + " ".join('<mark name="m%d"/>%s' % (i, w) for i, w in enumerate(words)) + \
               '.<mark name="end"/></speak>'
        got = self.m.speak(ssml)
        marks = [r.text()[0][4:] for r in got if r.code == "700"]
        self.assertEqual(marks, ["m%d" % i for i in range(len(words))] + ["end"])
        # Each word's audio lies between its mark and the next.
        between = []
        count = None
        for r in got:
            if r.code == "700":
                if count is not None:
                    between.append(count)
                count = 0
            elif r.code == "705" and count is not None:
                count += len(r.samples)
        self.assertEqual(len(between), len(words))
        self.assertTrue(all(n > 320 for n in between), between)

    def test_stop_ends_at_once_and_the_next_message_is_whole(self):
        alone = samples_of(self.m.speak("Hello there."))
        self.m.send("SPEAK\n%s\n.\n" % LONG)
        self.assertEqual([self.m.next().code, self.m.next().code, self.m.next().code], ["202", "200", "701"])
        self.assertEqual(self.m.next().code, "705")
        self.m.send("STOP\n")
        rest = self.m.until(("703", "702"))
        self.assertEqual(rest[-1].code, "703")
        # Nothing of that message after its STOP: the next reply answers the next request.
        again = self.m.speak("Hello there.")
        self.assertEqual([r.code for r in again][:3], ["202", "200", "701"])
        # The synthesizer carries its last samples and its pitch-mark phase
        # over from one message to the next, so the two may differ by a few
        # samples; a first sentence cut by a stale flush would be far shorter.
        self.assertLessEqual(abs(len(samples_of(again)) - len(alone)), 400)
        # STOP with nothing spoken is no error and gets no reply.
        self.m.send("STOP\n")
        self.alive()

    def test_pause_stops_at_the_next_sentence_mark(self):
        text = "<speak>" + LONG + ' <mark name="__spd_id_0"/>Second sentence. <mark name="__spd_id_1"/>Third.</speak>'
        self.m.send("SPEAK\n%s\n.\n" % text)
        self.assertEqual([self.m.next().code, self.m.next().code, self.m.next().code], ["202", "200", "701"])
        self.m.send("PAUSE\n")
        rest = self.m.until(("702", "703", "704"))
        codes = [r.code for r in rest]
        self.assertEqual(codes[-1], "704", codes)
        self.assertEqual(codes[-2], "700")
        self.assertEqual(rest[-2].text()[0], "700-__spd_id_0")
        self.alive()

    def settings(self, text):
        self.m.send("SET\n%s\n.\n" % text)
        self.assertEqual([self.m.next().code, self.m.next().code], ["203", "203"])

    def test_reading_settings_are_heard(self):
        # Spoken punctuation, spelling and a spoken "capital" each say more.
        cases = [("punctuation_mode", "none", "all", "SPEAK", "<speak>Yes, no; maybe.</speak>"),
                 ("spelling_mode", "off", "on", "SPEAK", "<speak>cat</speak>"),
                 ("cap_let_recogn", "none", "spell", "CHAR", "A")]
        for name, off, on, command, text in cases:
            self.settings("%s=%s" % (name, off))
            plain = len(samples_of(self.m.speak(text, command)))
            self.settings("%s=%s" % (name, on))
            more = len(samples_of(self.m.speak(text, command)))
            self.settings("%s=%s" % (name, off))
            self.assertGreater(more, 1.4 * plain, (name, on))
        # A capital by pitch: the same letter, higher.
        try:
            from test_speechd import median_f0
            import numpy  # noqa: F401
        except ImportError:
            return
        f0 = {}
        for mode in ("none", "icon"):
            self.settings("cap_let_recogn=%s" % mode)
            f0[mode] = median_f0(samples_of(self.m.speak("A", "CHAR")))
        self.assertTrue(1.3 < f0["icon"] / f0["none"] < 1.7, f0)

    def test_speak_while_speaking_is_refused(self):
        self.m.send("SPEAK\n%s\n.\n" % LONG)
        self.assertEqual([self.m.next().code, self.m.next().code, self.m.next().code], ["202", "200", "701"])
        self.m.send("SPEAK\nanother\n.\n")
        got = self.m.until(("301",))
        self.assertNotIn("200", [r.code for r in got])
        self.m.send("STOP\n")
        self.assertEqual(self.m.until(("703", "702"))[-1].code, "703")

    def test_malformed_requests(self):
        cases = [
            (b"BOGUS\n", ["300"]),
            (b"speak\n", ["300"]),
            (b"\n", ["300"]),
            (b"INIT\n", ["300"]),
            (b"SET\nrate=500\n.\n", ["203", "303"]),
            (b"SET\nrate=fast\n.\n", ["203", "303"]),
            (b"SET\nrate\n.\n", ["203", "302"]),
            (b"SET\ncolour=red\n.\n", ["203", "303"]),
            (b"SET\nrate=10\npitch=-10\nvolume=50\nlanguage=en\nvoice=female1\nsynthesis_voice=nobody\n.\n",
             ["203", "203"]),
            (b"AUDIO\naudio_output_method=alsa\n.\n", ["207", "303"]),
            (b"LOGLEVEL\nlog_level=5\n.\n", ["207", "203"]),
            (b"DEBUG SIDEWAYS\n", ["302"]),
            (b"DEBUG ON /nonexistent/folder/log\n", ["303"]),
            (b"SPEAK\n.\n", ["202", "301"]),
            (b"CHAR\na\nb\n.\n", ["202", "305"]),
            (b"KEY\na\nb\n.\n", ["202", "305"]),
            (b"\x00\x01\xfe\xff\x7d junk \x00\n", ["300"]),
            (b"X" * 200000 + b"\n", ["300"]),
            (os.urandom(4096).replace(b"\n", b" ") + b"\n", ["300"]),
        ]
        for data, codes in cases:
            self.m.send(data)
            got = [self.m.next().code for _ in codes]
            self.assertEqual(got, codes, data[:40])
            self.alive()

    def test_junk_messages_are_spoken_or_refused(self):
        bodies = [
            bytes(b for b in range(256) if b != 0x0A),
            b"\xff\xfe\xc3\x28 invalid UTF-8 \xe2\x82",
            b"<speak><mark name=\"unclosed",
            b"<speak>" + b"<s>" * 5000 + b"deep" + b"</s>" * 5000 + b"</speak>",
            b"<speak><mark name=\"" + b"n" * 100000 + b"\"/>long name</speak>",
            b"<speak><prosody rate=\"-999%\" pitch=\"+9999Hz\" volume=\"loud!\">odd values</prosody></speak>",
            b"<speak><say-as interpret-as=\"characters\">\x00\x01</say-as>&#0;&#xFFFFFFFF;&#55296;</speak>",
            b"<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\">]><speak>&a;&a;&a;</speak>",
        ]
        for body in bodies:
            self.m.send(b"SPEAK\n" + body + b"\n.\n")
            self.assertEqual(self.m.next().code, "202")
            r = self.m.next()
            if r.code == "200":
                got = self.m.until(("702", "703", "704"))
                self.assertEqual(got[-1].code, "702", body[:40])
            else:
                self.assertEqual(r.code, "301", body[:40])
            self.alive()

    def test_debug_log(self):
        with tempfile.TemporaryDirectory() as folder:
            log = os.path.join(folder, "module.log")
            self.m.send("DEBUG ON %s\n" % log)
            self.assertEqual(self.m.next().text(), ["200 OK DEBUGGING ON"])
            # Malformed SSML is spoken leniently, with a warning in the log.
            self.assertEqual(self.m.speak("<speak>broken <b>markup</speak>")[-1].code, "702")
            self.m.send("DEBUG OFF\n")
            self.assertEqual(self.m.next().text(), ["200 OK DEBUGGING OFF"])
            with open(log) as f:
                text = f.read()
            self.assertIn("sd_quenda: ", text)
            self.assertIn("SSML", text)

    def test_pause_with_no_sentence_mark_left_ends_the_message(self):
        self.m.send("SPEAK\n<speak>%s</speak>\n.\n" % LONG)
        self.assertEqual([self.m.next().code, self.m.next().code, self.m.next().code], ["202", "200", "701"])
        self.m.send("PAUSE\n")
        codes = [r.code for r in self.m.until(("702", "703", "704"))]
        self.assertEqual(codes[-1], "702")
        self.assertEqual(sum(codes.count(c) for c in ("702", "703", "704")), 1)
        self.alive()

    def test_a_body_of_10_megabytes_is_refused(self):
        body = ("word " * 200 + "\n") * 10500
        self.assertGreater(len(body), 10 * 1000 * 1000)
        started = time.monotonic()
        self.m.send("SPEAK\n")
        self.assertEqual(self.m.next().code, "202")
        self.m.send(body + ".\n")
        self.assertEqual(self.m.next(timeout=60).code, "301")
        self.assertLess(self.m.rss_kib(), 200 * 1024)
        got = self.m.speak("Still here.")
        self.assertEqual(got[-1].code, "702")
        self.assertGreater(time.monotonic() - started, 0)

    def test_memory_stays_flat_over_10000_messages(self):
        def batch(n):
            for i in range(n // 4):
                self.m.send("SET\nrate=%d\npitch=%d\n.\n" % (i % 200 - 100, i % 50))
                self.assertEqual([self.m.next().code, self.m.next().code], ["203", "203"])
                self.assertEqual(self.m.speak('<speak>Hi <mark name="x%d"/>you.</speak>' % i)[-1].code, "702")
                self.m.send("LIST VOICES\n")
                self.assertEqual(self.m.next().code, "200")
                self.assertEqual(self.m.speak("k", "CHAR")[-1].code, "702")
        batch(1000)
        warm = self.m.rss_kib()
        batch(9000)
        grown = self.m.rss_kib() - warm
        # A sanitized build keeps freed memory in quarantine; there the leak
        # checker at the module's exit (tearDown's status) stands for this.
        if not os.environ.get("SD_QUENDA_SANITIZED"):
            self.assertLess(grown, 2048, "resident memory grew by %d KiB over 9,000 messages" % grown)


@unittest.skipUnless(BINARY and os.path.exists(BINARY), "SD_QUENDA is not built")
class SoundIcons(unittest.TestCase):
    def test_an_icon_file_is_played_by_the_server_else_its_name_said(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "bell"), "wb") as f:
                f.write(b"RIFF")
            m = Module('QuendaSoundIconFolder "%s"\n' % folder)
            try:
                m.init()
                got = m.speak("bell", "SOUND_ICON")
                self.assertEqual([r.code for r in got], ["202", "200", "701", "706", "702"])
                self.assertEqual(got[3].text()[0], "706-" + os.path.join(folder, "bell"))
                # No file of that name (nor a path out of the folder): the name is said.
                for name in ("new_message", "../bell"):
                    got = m.speak(name, "SOUND_ICON")
                    self.assertNotIn("706", [r.code for r in got])
                    self.assertGreater(len(samples_of(got)), 1600)
            finally:
                m.close()


@unittest.skipUnless(BINARY and os.path.exists(BINARY), "SD_QUENDA is not built")
class VoiceElement(unittest.TestCase):
    def test_voice_names_the_modules_voices(self):
        with tempfile.TemporaryDirectory() as folder:
            for name in ("kal16", "second"):
                os.symlink(os.path.join(os.environ["QUENDA_VOICES"], "kal16"), os.path.join(folder, name))
            m = Module(voices=folder)
            try:
                m.init()
                log = os.path.join(folder, "log")
                m.send("DEBUG ON %s\n" % log)
                self.assertEqual(m.next().code, "200")
                for name in ("second", "nobody"):
                    got = m.speak('<speak>One <voice name="%s">two</voice> three.</speak>' % name)
                    self.assertEqual(got[-1].code, "702")
                m.send("DEBUG OFF\n")
                self.assertEqual(m.next().code, "200")
                with open(log) as f:
                    text = f.read()
                self.assertNotIn("no voice named 'second'", text)
                self.assertIn("no voice named 'nobody'", text)
            finally:
                m.close()


@unittest.skipUnless(BINARY and os.path.exists(BINARY), "SD_QUENDA is not built")
class EndOfInput(unittest.TestCase):
    def test_input_ending_inside_a_request(self):
        for tail in [b"SPEAK\nhalf a mess", b"SPEAK\nwhole line\n", b"SET\nrate=1\n", b"LIST VOI",
                     b"SPEAK\n" + b"\x00\xff" * 1000]:
            m = Module()
            m.init()
            m.send(tail)
            m.proc.stdin.close()
            rest = []
            try:
                while True:
                    rest.append(m.next(timeout=30).code)
            except EOFError:
                pass
            self.assertEqual(m.proc.wait(timeout=30), 1, tail[:20])
            self.assertEqual(rest[-1], "300", (tail[:20], rest))
            m.close()

    def test_input_ending_while_speaking(self):
        m = Module()
        m.init()
        m.send("SPEAK\n%s\n.\n" % LONG)
        self.assertEqual([m.next().code, m.next().code], ["202", "200"])
        m.proc.stdin.close()
        self.assertEqual(m.proc.wait(timeout=30), 1)
        m.close()

    def test_no_voice_fails_at_init(self):
        m = Module(voices="/nonexistent")
        m.send("INIT\n")
        r = m.next()
        self.assertEqual(r.code, "399")
        self.assertIn("no Quenda voice in /nonexistent", r.text()[0])
        self.assertEqual(m.proc.wait(timeout=30), 1)
        m.close()


if __name__ == "__main__":
    unittest.main()
