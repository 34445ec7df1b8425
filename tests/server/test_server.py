"""quenda-server end to end, on loopback: the server started on a port the
system picks, real clients (Python's urllib and curl), every format decoded
by ffmpeg or sox and compared with what quenda-say makes at 16 kHz."""

import base64
import json
import os
import select
import signal
import socket
import subprocess
import tempfile
import unittest
import urllib.error
import urllib.parse
import urllib.request

from signal_compare import best_lag, decode, snr_db, spectral_distance_db

SERVER = os.environ["QUENDA_SERVER"]
SAY = os.environ["QUENDA_SAY"]
VOICE = os.path.join(os.environ["QUENDA_SOURCE_DIR"], "voices", "kal16")

TEXT = "Hello there. This is a second sentence, a bit longer than the first."
# Long enough that its audio (minutes of it) cannot all wait in the
# socket's buffers: a client that stops reading holds the synthesis.
LONG_TEXT = " ".join("Sentence number %d goes on for a while, and then it ends." % i for i in range(250))

# No proxy between the tests and the loopback server, whatever the machine says.
OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))


class Server:
    def __init__(self, *args):
        self.proc = subprocess.Popen([SERVER, "--port", "0", "--voice", VOICE] + list(args),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.proc.stdout], [], [], 60)
        line = self.proc.stdout.readline().decode() if ready else ""
        if "listening on http://" not in line:
            self.proc.kill()
            raise AssertionError("the server did not start: %r %r" % (line, self.proc.stderr.read()))
        self.url = line.split("listening on ")[1].split()[0].rstrip("/")
        self.port = int(self.url.rsplit(":", 1)[1])

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            out, err = self.proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
        return self.proc.returncode, err.decode()

    def request(self, path, body=None, headers=None, method=None):
        """(status, headers, body bytes) of a request through urllib."""
        data = body if isinstance(body, (bytes, type(None))) else json.dumps(body).encode()
        req = urllib.request.Request(self.url + path, data=data, headers=headers or {}, method=method)
        if data is not None and "Content-Type" not in (headers or {}):
            req.add_header("Content-Type", "application/json")
        try:
            with OPENER.open(req, timeout=120) as r:
                return r.status, r.headers, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()

    def speech(self, **fields):
        return self.request("/v1/audio/speech", dict({"model": "tts-1", "input": TEXT}, **fields))

    def start_stalled(self, text=LONG_TEXT):
        """A raw connection that asks for a long text and reads only the
        response's head: the synthesis runs until the buffers are full, then
        waits for this client. Returns the socket and what it read."""
        s = socket.create_connection(("127.0.0.1", self.port))
        body = json.dumps({"input": text, "response_format": "pcm"}).encode()
        s.sendall(b"POST /v1/audio/speech HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                  b"Content-Length: %d\r\n\r\n" % len(body) + body)
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = s.recv(4096)
            if not chunk:
                break
            head += chunk
        return s, head

    def health(self):
        return json.loads(self.request("/health")[2])


def say(*args):
    return subprocess.run([SAY, "--voice", VOICE] + list(args), stdout=subprocess.PIPE, check=True).stdout


def say_wav(text, *args):
    """quenda-say's WAV file of text (a file: its header has the length)."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "out.wav")
        say("-o", path, *args, text)
        return open(path, "rb").read()


def curl(*args):
    """(status code, body bytes) through curl."""
    with tempfile.NamedTemporaryFile() as out:
        code = subprocess.run(["curl", "-s", "--noproxy", "*", "-o", out.name, "-w", "%{http_code}"] + list(args),
                              stdout=subprocess.PIPE, check=True).stdout.decode()
        return int(code), open(out.name, "rb").read()


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        cls.reference = decode(say_wav(TEXT), 16000, tool="sox")

    @classmethod
    def tearDownClass(cls):
        status, err = cls.server.stop()
        assert status == 0, err

    def test_wav_at_16k_is_what_quenda_say_makes(self):
        status, headers, body = self.server.speech(response_format="wav")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "audio/wav")
        self.assertEqual(headers["Transfer-Encoding"], "chunked")
        # A stream's header: the lengths unknown; the samples those of quenda-say.
        self.assertEqual(body[4:8], b"\xff\xff\xff\xff")
        self.assertEqual(body[44:], say("-o", "-", TEXT))

    def test_every_format_decodes_to_the_16k_output(self):
        # (format, sample_rate field, lag searched, least SNR dB, largest spectral distance dB)
        cases = [
            ("pcm", 16000, 0, None, None),
            ("flac", None, 0, None, None),
            ("mp3", None, 2000, 15, 2.0),
            ("opus", None, 2000, 8, 3.0),
        ]
        if "aac" in self.server.health()["formats"]:
            cases.append(("aac", None, 3000, 12, 2.5))
        for fmt, rate, max_lag, least_snr, largest_distance in cases:
            with self.subTest(format=fmt):
                fields = {"response_format": fmt}
                if rate:
                    fields["sample_rate"] = rate
                status, _, body = self.server.speech(**fields)
                self.assertEqual(status, 200)
                raw = fmt == "pcm"
                decoded = decode(body, 16000, tool="ffmpeg", input_format="s16le" if raw else None,
                                 input_rate=16000 if raw else None)
                if least_snr is None:
                    self.assertEqual(decoded, self.reference)
                    continue
                lag = best_lag(self.reference, decoded, max_lag)
                self.assertGreater(snr_db(self.reference, decoded, lag), least_snr)
                self.assertLess(spectral_distance_db(self.reference, decoded, lag), largest_distance)

    def test_other_rates_match_sox_resampling_the_16k_output(self):
        wav16 = say_wav(TEXT)
        for rate in (8000, 22050, 24000, 44100, 48000):
            with self.subTest(rate=rate):
                status, headers, body = self.server.speech(response_format="wav", sample_rate=rate)
                self.assertEqual(status, 200)
                ours = decode(body, rate, tool="sox")
                theirs = decode(wav16, rate, tool="sox")
                self.assertLess(abs(len(ours) - len(theirs)), rate // 100)
                self.assertGreater(snr_db(theirs, ours, best_lag(theirs, ours, 50)), 45)

    def test_pcm_defaults_to_24k_as_openai_clients_expect(self):
        status, headers, body = self.server.speech(response_format="pcm")
        self.assertEqual(status, 200)
        self.assertIn("rate=24000", headers["Content-Type"])
        self.assertEqual(len(body) // 2, len(decode(say_wav(TEXT), 24000, tool="sox")))

    def test_first_audio_leaves_before_the_text_is_spoken(self):
        s, head = self.server.start_stalled()
        try:
            self.assertIn(b"Transfer-Encoding: chunked", head)
            # Audio has come, and the synthesis of the same request still runs.
            s.settimeout(60)
            self.assertTrue(s.recv(65536))
            self.assertEqual(self.server.health()["running"], 1)
        finally:
            s.close()

    def test_voices(self):
        status, _, body = self.server.request("/v1/voices")
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(body)["voices"],
                         [{"name": "kal16", "languages": ["en-US"], "sample_rate": 16000, "default": True}])
        self.assertEqual(self.server.request("/voices")[2], b"kal16 en_US unknown diphone\n")
        self.assertEqual(self.server.request("/locales")[2], b"en_US\n")

    def test_marytts_process_gives_whole_files(self):
        whole = say("-o", "-", TEXT)
        query = urllib.parse.urlencode({"INPUT_TEXT": TEXT, "INPUT_TYPE": "TEXT", "OUTPUT_TYPE": "AUDIO",
                                        "AUDIO": "WAVE_FILE", "LOCALE": "en_US", "VOICE": "kal16"})
        status, headers, body = self.server.request("/process?" + query)
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "audio/wav")
        # A whole file says its length.
        self.assertEqual(int.from_bytes(body[40:44], "little"), len(whole))
        self.assertEqual(body[44:], whole)
        # The same as a form, posted, through curl.
        code, posted = curl("--data", query, self.server.url + "/process")
        self.assertEqual((code, posted), (200, body))

    def test_timings_give_the_words_in_order_beside_the_audio(self):
        text = "The cat saw the cat."
        status, headers, body = self.server.speech(input=text, response_format="wav", timings=True)
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "application/json")
        answer = json.loads(body)
        audio = base64.b64decode(answer["audio"])
        self.assertEqual(audio[44:], say("-o", "-", text))
        words = answer["words"]
        self.assertEqual([w["word"] for w in words], ["the", "cat", "saw", "the", "cat"])
        for before, after in zip(words, words[1:]):
            self.assertLessEqual(before["end"], after["start"])
        for w in words:
            self.assertLess(w["start"], w["end"])
        self.assertLessEqual(words[-1]["end"], answer["duration"])
        # The phones tile the output: each starts where the one before ended.
        phones = answer["phones"]
        for before, after in zip(phones, phones[1:]):
            self.assertAlmostEqual(before["end"], after["start"], places=6)
        self.assertAlmostEqual(phones[-1]["end"], answer["duration"], places=6)

    def test_ssml_streams_and_gives_its_marks_and_words(self):
        ssml = '<speak>Hello <mark name="here"/> world. <break time="500ms"/> Again.</speak>'
        status, headers, streamed = self.server.speech(input=ssml, ssml=True, response_format="wav")
        self.assertEqual((status, headers["Transfer-Encoding"]), (200, "chunked"))
        status, _, body = self.server.speech(input=ssml, ssml=True, response_format="wav", timings=True)
        self.assertEqual(status, 200)
        answer = json.loads(body)
        self.assertEqual(base64.b64decode(answer["audio"])[44:], streamed[44:])
        words = answer["words"]
        self.assertEqual([w["word"] for w in words], ["hello", "world", "again"])
        # The mark is where the word after it begins; the break parts the sentences.
        self.assertEqual(answer["marks"], [{"mark": "here", "time": words[1]["start"]}])
        self.assertGreaterEqual(words[2]["start"] - words[1]["end"], 0.5)
        # The MaryTTS route reads SSML too: the same speech, as a whole file.
        query = urllib.parse.urlencode({"INPUT_TEXT": ssml, "INPUT_TYPE": "SSML", "AUDIO": "WAVE_FILE"})
        status, _, whole = self.server.request("/process?" + query)
        self.assertEqual((status, whole[44:]), (200, streamed[44:]))

    def test_bad_requests_are_json_errors_naming_the_field(self):
        cases = [
            (b"{not json", 400, "body"),
            ([1, 2], 400, "body"),
            ({}, 400, "input"),
            ({"input": 3}, 400, "input"),
            ({"input": "  "}, 400, "input"),
            ({"input": "x" * 20000}, 400, "input"),
            ({"input": "hi", "voice": "/etc/passwd"}, 400, "voice"),
            ({"input": "hi", "voice": "../voices/kal16"}, 400, "voice"),
            ({"input": "hi", "response_format": "ogg"}, 400, "response_format"),
            ({"input": "hi", "response_format": "vorbis"}, 400, "response_format"),
            ({"input": "hi", "speed": 10}, 400, "speed"),
            ({"input": "hi", "speed": "fast"}, 400, "speed"),
            ({"input": "hi", "pitch": 20}, 400, "pitch"),
            ({"input": "hi", "sample_rate": 12345}, 400, "sample_rate"),
            ({"input": "hi", "timings": "yes"}, 400, "timings"),
            ({"input": "hi", "model": 5}, 400, "model"),
            ({"input": "hi", "colour": "red"}, 400, "colour"),
            ({"input": "hi", "ssml": "yes"}, 400, "ssml"),
            ({"input": "<speak>Hi <mark name='m'> there</speak>", "ssml": True}, 400, "input"),
            (b"x" * 70000, 413, "body"),
        ]
        for body, code, param in cases:
            with self.subTest(body=str(body)[:40]):
                status, headers, answer = self.server.request("/v1/audio/speech", body)
                self.assertEqual(status, code)
                self.assertEqual(headers["Content-Type"], "application/json")
                error = json.loads(answer)["error"]
                self.assertEqual(error["param"], param)
                self.assertTrue(error["message"])
        # A form body (curl -d without a type) beyond cpp-httplib's 8192 bytes.
        code, answer = curl("-d", json.dumps({"input": "x" * 9000}), self.server.url + "/v1/audio/speech")
        self.assertEqual(code, 413)
        self.assertIn("Content-Type: application/json", json.loads(answer)["error"]["message"])
        for path, param in [("/process?AUDIO=WAVE_FILE", "INPUT_TEXT"),
                            ("/process?INPUT_TEXT=hi&AUDIO=MP3", "AUDIO"),
                            ("/process?INPUT_TEXT=hi&LOCALE=de", "LOCALE"),
                            ("/process?INPUT_TEXT=hi&VOICE=nobody", "VOICE"),
                            ("/process?INPUT_TEXT=hi&INPUT_TYPE=RAWMARYXML", "INPUT_TYPE"),
                            ("/process?INPUT_TYPE=SSML&INPUT_TEXT=%3Cspeak%3Ehi", "INPUT_TEXT"),
                            ("/no/such/route", "path")]:
            with self.subTest(path=path):
                code, answer = curl(self.server.url + path)
                self.assertEqual(code, 404 if param == "path" else 400)
                self.assertEqual(json.loads(answer)["error"]["param"], param)

    def test_stock_voice_names_speak_with_the_default_voice(self):
        self.assertEqual(self.server.speech(voice="alloy", response_format="flac")[2],
                         self.server.speech(voice="kal16", response_format="flac")[2])

    def test_speed_and_pitch_change_the_speech(self):
        plain = self.server.speech(response_format="pcm", sample_rate=16000)[2]
        faster = self.server.speech(response_format="pcm", sample_rate=16000, speed=2)[2]
        higher = self.server.speech(response_format="pcm", sample_rate=16000, pitch=160)[2]
        self.assertLess(len(faster), len(plain) * 0.6)
        self.assertNotEqual(higher, plain)


class LimitsTest(unittest.TestCase):
    def test_a_full_queue_answers_503_at_once(self):
        server = Server("--jobs", "1", "--queue", "0")
        try:
            s, _ = server.start_stalled()
            try:
                status, headers, body = server.speech(response_format="wav")
                self.assertEqual(status, 503)
                self.assertEqual(headers["Retry-After"], "1")
                self.assertIn("queue", json.loads(body)["error"]["message"])
                self.assertEqual(server.request("/health")[0], 200)
            finally:
                s.close()
        finally:
            server.stop()

    def test_a_request_waiting_past_its_time_limit_gets_503(self):
        server = Server("--jobs", "1", "--queue", "4", "--time-limit", "0.5")
        try:
            s, _ = server.start_stalled()
            try:
                status, _, body = server.speech(response_format="wav")
                self.assertEqual(status, 503)
                self.assertIn("time limit", json.loads(body)["error"]["message"])
            finally:
                s.close()
        finally:
            server.stop()

    def test_a_stream_past_its_time_limit_is_cut(self):
        server = Server("--time-limit", "0.05")
        try:
            proc = subprocess.run(["curl", "-s", "--noproxy", "*", "-o", "/dev/null",
                                   "-H", "Content-Type: application/json", "-d",
                                   json.dumps({"input": LONG_TEXT, "response_format": "pcm"}),
                                   server.url + "/v1/audio/speech"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            # The stream ends without its last chunk: curl sees it cut (18: partial, 56: receive failed).
            self.assertIn(proc.returncode, (18, 56))
            self.assertEqual(server.request("/health")[0], 200)
        finally:
            status, err = server.stop()
        self.assertIn("time limit", err)

    def test_a_bearer_token_guards_all_but_health(self):
        with tempfile.NamedTemporaryFile("w", suffix=".token") as f:
            f.write("s3cret\n")
            f.flush()
            server = Server("--token-file", f.name)
        try:
            self.assertEqual(server.speech(response_format="wav")[0], 401)
            self.assertEqual(server.speech(response_format="wav")[1]["WWW-Authenticate"], "Bearer")
            self.assertEqual(server.request("/v1/voices", headers={"Authorization": "Bearer wrong"})[0], 401)
            self.assertEqual(server.request("/voices")[0], 401)
            self.assertEqual(server.request("/v1/voices", headers={"Authorization": "Bearer s3cret"})[0], 200)
            self.assertEqual(curl("-H", "Authorization: Bearer s3cret", "-d", json.dumps({"input": "hi"}),
                                  server.url + "/v1/audio/speech")[0], 200)
            self.assertEqual(server.request("/health")[0], 200)
        finally:
            server.stop()

    def test_a_port_in_use_is_refused(self):
        server = Server()
        try:
            proc = subprocess.run([SERVER, "--port", str(server.port), "--voice", VOICE],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            self.assertEqual(proc.returncode, 1)
            self.assertIn(b"cannot listen", proc.stderr)
            self.assertEqual(server.request("/health")[0], 200)
        finally:
            server.stop()

    def test_sigterm_lets_the_requests_in_flight_finish(self):
        server = Server()
        text = " ".join([TEXT] * 10)
        expected = len(say("-o", "-", "--sample-rate", "24000", text))
        curls = [subprocess.Popen(["curl", "-s", "-N", "--noproxy", "*", "--limit-rate", "1M", "-o", "-",
                                   "-d", json.dumps({"input": text, "response_format": "pcm"}),
                                   server.url + "/v1/audio/speech"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE) for _ in range(3)]
        # Each has its first bytes: its request is in flight.
        for c in curls:
            self.assertTrue(c.stdout.read(4096))
        status, err = server.stop()
        self.assertEqual(status, 0, err)
        for c in curls:
            rest = c.stdout.read()
            self.assertEqual(c.wait(), 0)
            self.assertEqual(4096 + len(rest), expected)
        # And nothing listens any more.
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", server.port), timeout=5)


if __name__ == "__main__":
    unittest.main()
