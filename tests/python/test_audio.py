"""Other rates and formats: the package's quenda.audio and quenda-say's
--format and --sample-rate, both through libquenda_audio, decoded back by
ffmpeg or sox."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import support
from support import BUILD, SOURCE, VOICE, read

sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
from signal_compare import best_lag, decode, snr_db, spectral_distance_db  # noqa: E402

import quenda  # noqa: E402

HELLO = os.path.join(SOURCE, "examples", "hello.pho")
SAY = os.path.join(BUILD, "tools", "quenda-say", "quenda-say")
DECODERS = shutil.which("ffmpeg") and shutil.which("sox")


def audio_reason():
    reason = support.library_reason()
    if reason:
        return reason
    try:
        quenda.audio._library()
    except OSError as e:
        return str(e)
    return None if DECODERS else "ffmpeg and sox are needed"


def sample_bytes(samples):
    return quenda._sample_bytes(samples)


@unittest.skipIf(audio_reason() is not None, audio_reason() or "")
class PackageAudio(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.speech = quenda.Synth(quenda.Voice(VOICE)).speak_pho(read(HELLO))
        cls.samples = cls.speech.samples

    def test_lossless_formats_give_the_samples_back(self):
        for fmt in ("wav", "flac", "au", "aiff"):
            with self.subTest(format=fmt):
                data = quenda.audio.encode(self.samples, self.speech.rate, fmt)
                self.assertEqual(sample_bytes(decode(data, 16000, tool="ffmpeg")), sample_bytes(self.samples))
        raw = quenda.audio.encode(self.samples, self.speech.rate, "raw")
        self.assertEqual(raw, sample_bytes(self.samples))

    def test_wav_is_the_header_and_samples_the_package_writes(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "a.wav")
            quenda.write_wav(path, self.samples, self.speech.rate)
            self.assertEqual(quenda.audio.encode(self.samples, self.speech.rate, "wav"), read(path))

    def test_lossy_formats_stay_near_the_samples(self):
        for fmt, least_snr, largest_distance in (("mp3", 12, 2.5), ("opus", 6, 3.5), ("aac", 10, 3.0)):
            if not quenda.audio.available(fmt):
                continue
            with self.subTest(format=fmt):
                decoded = decode(quenda.audio.encode(self.samples, self.speech.rate, fmt), 16000, tool="ffmpeg")
                lag = best_lag(self.samples, decoded, 3000)
                self.assertGreater(snr_db(self.samples, decoded, lag), least_snr)
                self.assertLess(spectral_distance_db(self.samples, decoded, lag), largest_distance)

    def test_save_takes_the_format_from_the_extension_and_resamples(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "hello.flac")
            quenda.audio.save(path, self.samples, self.speech.rate, sample_rate=48000)
            self.assertEqual(read(path)[:4], b"fLaC")
            ours = decode(read(path), 48000, tool="sox")
            wav = quenda.audio.encode(self.samples, self.speech.rate, "wav")
            theirs = decode(wav, 48000, tool="sox")
            self.assertGreater(snr_db(theirs, ours, best_lag(theirs, ours, 50)), 45)

    def test_bad_arguments(self):
        with self.assertRaises(ValueError):
            quenda.audio.encode(self.samples, 16000, "ogg-vorbis")
        with self.assertRaises(ValueError):
            quenda.audio.encode(self.samples, 16000, "wav", sample_rate=11025)
        self.assertEqual(quenda.audio.format_from_path("x/y.MP3"), "mp3")
        self.assertEqual(quenda.audio.format_from_path("x.oga"), "opus")
        self.assertEqual(quenda.audio.format_from_path(".flac"), "raw")


@unittest.skipIf(not (os.path.exists(SAY) and DECODERS and os.path.exists(os.path.join(BUILD, quenda.audio.SONAME))),
                 "quenda-say with the output stage, ffmpeg and sox are needed")
class SayFormats(unittest.TestCase):
    TEXT = "Formats and rates, spoken once."

    def say(self, *args):
        proc = subprocess.run([SAY, "--voice", VOICE] + list(args) + [self.TEXT],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return proc.returncode, proc.stdout, proc.stderr.decode()

    def test_the_extension_or_format_chooses_the_encoder(self):
        with tempfile.TemporaryDirectory() as d:
            self.say("-o", os.path.join(d, "ref.wav"))
            reference = decode(read(os.path.join(d, "ref.wav")), 16000, tool="sox")
            for name, args, magic in (("a.flac", (), b"fLaC"), ("a.opus", (), b"OggS"), ("a.ogg", (), b"OggS"),
                                      ("a.mp3", (), None), ("a.bin", ("--format", "flac"), b"fLaC")):
                with self.subTest(name=name):
                    path = os.path.join(d, name)
                    status, _, err = self.say("-o", path, *args)
                    self.assertEqual(status, 0, err)
                    data = read(path)
                    if magic:
                        self.assertEqual(data[:4], magic)
                    decoded = decode(data, 16000, tool="ffmpeg")
                    if magic == b"fLaC":
                        self.assertEqual(decoded, reference)
                    else:
                        lag = best_lag(reference, decoded, 2000)
                        self.assertLess(spectral_distance_db(reference, decoded, lag), 3.5)

    def test_sample_rate_resamples_into_a_file_with_its_length(self):
        with tempfile.TemporaryDirectory() as d:
            self.say("-o", os.path.join(d, "ref.wav"))
            for rate in (8000, 22050, 44100):
                with self.subTest(rate=rate):
                    path = os.path.join(d, "r.wav")
                    self.assertEqual(self.say("--sample-rate", str(rate), "-o", path)[0], 0)
                    data = read(path)
                    self.assertEqual(int.from_bytes(data[24:28], "little"), rate)
                    self.assertEqual(int.from_bytes(data[40:44], "little"), len(data) - 44)
                    ours = decode(data, rate, tool="sox")
                    theirs = decode(read(os.path.join(d, "ref.wav")), rate, tool="sox")
                    self.assertGreater(snr_db(theirs, ours, best_lag(theirs, ours, 50)), 45)

    def test_ssml_goes_through_the_output_stage_too(self):
        ssml = '<speak>Hello <break time="300ms"/> world.</speak>'
        with tempfile.TemporaryDirectory() as d:
            outputs = {}
            for name, args in (("s.wav", ()), ("s.flac", ()), ("s48.wav", ("--sample-rate", "48000"))):
                path = os.path.join(d, name)
                proc = subprocess.run([SAY, "--voice", VOICE, "--ssml", "-o", path] + list(args) + [ssml],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                outputs[name] = read(path)
            wav = decode(outputs["s.wav"], 16000, tool="sox")
            self.assertEqual(decode(outputs["s.flac"], 16000, tool="ffmpeg"), wav)
            self.assertEqual(int.from_bytes(outputs["s48.wav"][24:28], "little"), 48000)
            ours = decode(outputs["s48.wav"], 48000, tool="sox")
            theirs = decode(outputs["s.wav"], 48000, tool="sox")
            self.assertGreater(snr_db(theirs, ours, best_lag(theirs, ours, 50)), 45)

    def test_streams_on_standard_output(self):
        status, out, _ = self.say("--format", "mp3", "--sample-rate", "24000", "-o", "-")
        self.assertEqual(status, 0)
        self.assertGreater(len(decode(out, 24000, tool="ffmpeg")), 24000)

    def test_bad_values_are_refused(self):
        for args, words in ((("--format", "ogg-vorbis"), "--format"), (("--sample-rate", "11025"), "--sample-rate"),
                            (("--sample-rate", "fast"), "--sample-rate")):
            with self.subTest(args=args):
                status, out, err = self.say("-o", "-", *args)
                self.assertEqual(status, 2)
                self.assertIn(words, err)
                self.assertEqual(out, b"")


if __name__ == "__main__":
    unittest.main()
