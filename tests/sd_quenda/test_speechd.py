"""sd_quenda under the real speech-dispatcher, reached through python3-speechd
(the client library screen readers use): index marks in order and the end,
a cancel in the middle with no audio after it, rate, pitch and volume heard
in the audio a PulseAudio null sink played, and the voice list.

Run as a program: it exits with 77 (skipped) when speech-dispatcher,
python3-speechd or PulseAudio is missing."""

import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import speechd_harness  # noqa: E402

try:
    import speechd
except ImportError:
    speechd = None
try:
    import numpy
except ImportError:
    numpy = None

BINARY = os.environ.get("SD_QUENDA", "")
VOICES = os.environ.get("QUENDA_VOICES", "")
RATE = speechd_harness.RATE
SENTENCE = "<speak>The birch canoe slid on the smooth planks, and the boat drifted away.</speak>"
EVENTS = None if speechd is None else (speechd.CallbackType.BEGIN, speechd.CallbackType.END,
                                        speechd.CallbackType.CANCEL, speechd.CallbackType.INDEX_MARK)


def voiced_span(samples, threshold=300):
    """First and last sample louder than threshold, or None."""
    loud = [i for i in range(0, len(samples), 16) if abs(samples[i]) > threshold]
    if not loud:
        return None
    return loud[0], loud[-1]


def median_f0(samples):
    """Median F0 of the voiced frames, by autocorrelation (50..400 Hz)."""
    x = numpy.asarray(samples, dtype=numpy.float64)
    frame, hop = 640, 320
    lo, hi = RATE // 400, RATE // 50
    f0 = []
    level = numpy.sqrt(numpy.mean(x * x)) if len(x) else 0
    for start in range(0, len(x) - frame - hi, hop):
        w = x[start:start + frame + hi]
        seg = w[:frame]
        energy = numpy.dot(seg, seg)
        if energy < (level * level) * frame * 0.5:
            continue
        r = numpy.array([numpy.dot(seg, w[k:k + frame]) for k in range(lo, hi)])
        k = int(numpy.argmax(r))
        if r[k] > 0.5 * energy:
            f0.append(RATE / (lo + k))
    return float(numpy.median(f0)) if f0 else 0.0


def rms(samples):
    x = numpy.asarray(samples, dtype=numpy.float64)
    return float(numpy.sqrt(numpy.mean(x * x)))


class WithDispatcher(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = speechd_harness.Dispatcher(BINARY, VOICES)
        try:
            cls.c = speechd.SSIPClient("quenda-test", socket_path=cls.d.sock)
        except Exception:
            cls.d.close()
            raise
        cls.c.set_data_mode(speechd.DataMode.SSML)
        # The first message also opens the audio path to the sink; every
        # test then finds it playing at once.
        done = threading.Event()
        cls.c.speak("<speak>Ready.</speak>", callback=lambda kind, index_mark=None: done.set(),
                    event_types=(speechd.CallbackType.END, speechd.CallbackType.CANCEL))
        done.wait(60)
        time.sleep(0.5)

    @classmethod
    def tearDownClass(cls):
        cls.c.close()
        cls.d.close()

    def setUp(self):
        self.c.set_rate(0)
        self.c.set_pitch(0)
        self.c.set_volume(100)

    def speak(self, ssml, timeout=60, on_event=None):
        done, events = threading.Event(), []

        def callback(kind, index_mark=None):
            events.append((kind, index_mark, len(self.d.captured())))
            if on_event is not None:
                on_event(kind, index_mark)
            if kind in (speechd.CallbackType.END, speechd.CallbackType.CANCEL):
                done.set()

        self.c.speak(ssml, callback=callback, event_types=EVENTS)
        self.assertTrue(done.wait(timeout), "no end of message: %s\n%s" % (events, self.d.log_tail()))
        return events

    def spoken(self, ssml):
        """The audio played for one message, from its first to its last loud sample."""
        before = len(self.d.captured())
        self.speak(ssml)
        time.sleep(0.4)  # what the sink still holds
        played = self.d.captured()[before:]
        span = voiced_span(played)
        self.assertIsNotNone(span, "nothing was heard")
        return played[span[0]:span[1] + 1]

    def test_every_mark_in_order_then_the_end(self):
        words = ("Screen readers follow the words with index marks so that the listener "
                 "always knows where the speech has got to").split()
        ssml = "<speak>" + " ".join('<mark name="w%d"/>%s' % (i, w) for i, w in enumerate(words)) + ".</speak>"
        events = self.speak(ssml)
        kinds = [e[0] for e in events]
        # The module sends 701 before any mark; on a loaded machine the server
        # can still hand a mark at the very first sample (the first word's)
        # to the client before its begin, so only that one may come first.
        self.assertEqual(kinds.count(speechd.CallbackType.BEGIN), 1, events)
        self.assertLessEqual(kinds.index(speechd.CallbackType.BEGIN), 1, events)
        self.assertEqual(kinds[-1], speechd.CallbackType.END)
        marks = [e[1] for e in events if e[0] == speechd.CallbackType.INDEX_MARK]
        self.assertEqual(marks, ["w%d" % i for i in range(len(words))])
        # Marks arrive as the words are played: the captured audio grows between them.
        positions = [e[2] for e in events if e[0] == speechd.CallbackType.INDEX_MARK]
        self.assertGreater(positions[-1] - positions[0], RATE)

    def test_cancel_in_the_middle(self):
        long_text = "<speak>" + " ".join(["This long paragraph goes on and on, sentence after sentence."] * 15) + \
                    "</speak>"
        cancelled_at = []
        started = threading.Event()

        def on_event(kind, mark):
            if kind == speechd.CallbackType.BEGIN:
                started.set()
            if kind == speechd.CallbackType.CANCEL:
                cancelled_at.append(len(self.d.captured()))

        done, events = threading.Event(), []

        def callback(kind, index_mark=None):
            events.append(kind)
            on_event(kind, index_mark)
            if kind in (speechd.CallbackType.END, speechd.CallbackType.CANCEL):
                done.set()

        self.c.speak(long_text, callback=callback, event_types=EVENTS)
        self.assertTrue(started.wait(30))
        # Cancel once the speech is heard, a second into it.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and voiced_span(self.d.captured()[-RATE // 4:]) is None:
            time.sleep(0.05)
        time.sleep(1.0)
        before_cancel = len(self.d.captured())
        self.c.cancel()
        self.assertTrue(done.wait(10), events)
        self.assertEqual(events[-1], speechd.CallbackType.CANCEL)
        self.assertNotIn(speechd.CallbackType.END, events)
        time.sleep(2.0)
        played = self.d.captured()
        heard = played[max(0, before_cancel - RATE // 2):before_cancel]
        self.assertIsNotNone(voiced_span(heard), "the message was not playing when it was cancelled")
        # What the sink still held when the cancel came may play out; after
        # that, nothing (a quarter of a second of margin).
        after = played[before_cancel + RATE // 4:]
        self.assertGreater(len(after), RATE)
        loud = voiced_span(after, threshold=100)
        self.assertIsNone(loud, "audio %s samples after the cancel" % (loud and loud[0] + RATE // 4))

    def test_pause_and_resume_go_on_from_the_sentence(self):
        text = "<speak>" + " ".join("Sentence number %s is here to be heard in full." % n
                                    for n in ("one", "two", "three", "four")) + "</speak>"
        whole = self.spoken(text)
        kinds, done, paused = [], threading.Event(), threading.Event()
        types = EVENTS + (speechd.CallbackType.PAUSE, speechd.CallbackType.RESUME)

        def callback(kind, index_mark=None):
            kinds.append(kind)
            if kind == speechd.CallbackType.PAUSE:
                paused.set()
            if kind in (speechd.CallbackType.END, speechd.CallbackType.CANCEL):
                done.set()

        before = len(self.d.captured())
        self.c.speak(text, callback=callback, event_types=types)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and voiced_span(self.d.captured()[-RATE // 4:]) is None:
            time.sleep(0.05)
        time.sleep(0.8)
        self.c.pause()
        self.assertTrue(paused.wait(15), kinds)
        time.sleep(0.5)
        quiet_from = len(self.d.captured())
        time.sleep(1.0)
        self.assertIsNone(voiced_span(self.d.captured()[quiet_from:], threshold=100), "speech while paused")
        self.c.resume()
        self.assertTrue(done.wait(30), kinds)
        self.assertEqual(kinds.count(speechd.CallbackType.PAUSE), 1)
        self.assertEqual(kinds[-1], speechd.CallbackType.END)
        time.sleep(0.4)
        played = self.d.captured()[before:]

        def loud_frames(samples):
            return sum(1 for i in range(0, len(samples) - 160, 160)
                       if max(abs(v) for v in samples[i:i + 160]) > 300)

        # Resumed from the mark it paused at: no sentence twice, none left out.
        ratio = loud_frames(played) / loud_frames(whole)
        self.assertTrue(0.92 < ratio < 1.08, "paused and resumed, %.2f of the speech" % ratio)

    def test_rate_pitch_and_volume_are_heard(self):
        plain = self.spoken(SENTENCE)
        self.c.set_rate(50)  # twice as fast
        fast = self.spoken(SENTENCE)
        self.c.set_rate(0)
        self.c.set_pitch(50)  # half an octave up
        high = self.spoken(SENTENCE)
        self.c.set_pitch(0)
        self.c.set_volume(0)  # a quarter of the amplitude
        quiet = self.spoken(SENTENCE)
        duration = len(fast) / len(plain)
        self.assertTrue(0.4 < duration < 0.62, "rate 50 took %.2f of the time" % duration)
        f0_plain, f0_high = median_f0(plain), median_f0(high)
        self.assertTrue(1.25 < f0_high / f0_plain < 1.6, "pitch 50: %.1f Hz against %.1f Hz" % (f0_high, f0_plain))
        self.assertTrue(0.18 < rms(quiet) / rms(plain) < 0.33,
                        "volume 0: level %.3f of the full one" % (rms(quiet) / rms(plain)))

    def test_voice_list(self):
        voices = self.c.list_synthesis_voices()
        self.assertIn(("kal16", "en-US", "none"), voices)
        self.c.set_synthesis_voice("kal16")
        self.assertEqual(self.speak(SENTENCE)[-1][0], speechd.CallbackType.END)


if __name__ == "__main__":
    missing = [what for what, ok in [
        ("python3-speechd", speechd is not None), ("python3-numpy", numpy is not None),
        ("speech-dispatcher, pulseaudio, pulseaudio-utils", speechd_harness.have_tools()),
        ("SD_QUENDA", bool(BINARY) and os.path.exists(BINARY))] if not ok]
    if missing:
        print("skipped: missing " + ", ".join(missing))
        sys.exit(77)
    unittest.main(verbosity=2)
