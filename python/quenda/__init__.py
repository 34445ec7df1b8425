"""Quenda, the diphone synthesizer, from Python.

    import quenda
    voice = quenda.Voice("voices/kal16")
    synth = quenda.Synth(voice, time_ratio=1.2)
    speech = synth.speak_pho(open("examples/hello.pho").read())
    quenda.write_wav("hello.wav", speech.samples, speech.rate)
    for p in speech.phones:
        print(p.name, p.first, p.last)

A Voice may be shared by any number of threads; a Synth belongs to one
thread at a time (make one per thread). Samples are a numpy int16 array when
numpy can be imported (and QUENDA_NO_NUMPY is not set), else array('h').
Every failure of the library raises QuendaError with its code and the exact
message the library reported.
"""

import array
import collections
import ctypes
import os
import sys
import threading
import weakref

from . import _lib

__all__ = ["QuendaError", "find_voice", "voice_folders", "Voice", "Synth", "Speech", "PhoneTiming", "DiphoneTiming", "Diphone",
           "write_wav", "samples_from_bytes", "numpy_in_use"]

__version__ = "1.0"

if os.environ.get("QUENDA_NO_NUMPY"):
    _np = None
else:
    try:
        import numpy as _np
    except ImportError:
        _np = None


def numpy_in_use():
    """True when samples come back as numpy arrays."""
    return _np is not None


def _encode(text):
    return text.encode("utf-8", "surrogateescape") if isinstance(text, str) else bytes(text)


def _name(text, what):
    """text encoded for the library, which reads it up to its first NUL:
    a name or path holding one is refused rather than cut short."""
    data = _encode(text)
    if b"\0" in data:
        raise _invalid("%s holds a NUL byte: %r" % (what, text))
    return data


def _decode(data):
    return data.decode("utf-8", "surrogateescape") if data is not None else None


class QuendaError(Exception):
    """A failure of the library: code is its (negative) code, message the
    exact text it reported (or the code's description when it reported
    none), warnings what it reported before failing."""

    def __init__(self, code, message, warnings=(), detail=0):
        self.code = code
        self.detail = detail
        self.message = message
        self.warnings = list(warnings)
        super().__init__(code, message)

    def __str__(self):
        return self.message.rstrip("\n")


def _strerror(code):
    try:
        return _decode(_lib.get().quenda_strerror(code))
    except OSError:
        return "error %d" % code


def _invalid(message):
    return QuendaError(_lib.E_INVALID, message)


class _Diagnostics:
    """Collects what the library reports; the first fatal report is the
    message of the failure."""

    def __init__(self):
        self.warnings = []
        self.fatal = None
        self.callback = _lib.DIAGNOSTIC_FN(self._on_report)

    def _on_report(self, user, record):
        r = record.contents
        text = _decode(r.message) if r.message is not None else ""
        if r.severity == _lib.SEVERITY_ERROR and self.fatal is None:
            self.fatal = (r.code, text, r.detail)
        else:
            self.warnings.append((r.code, text))

    def take(self):
        warnings, fatal = self.warnings, self.fatal
        self.warnings, self.fatal = [], None
        return warnings, fatal

    def check(self, code):
        """Raises QuendaError for a negative code; returns the warnings."""
        warnings, fatal = self.take()
        if code < 0:
            message = fatal[1] if fatal is not None else _strerror(code)
            raise QuendaError(code, message, warnings, fatal[2] if fatal is not None else 0)
        return warnings


Diphone = collections.namedtuple("Diphone", "left right half_segment first_frame frame_count")


def find_voice(name, search_path=None):
    """The database file the voice name stands for, or None: a name holding
    a slash, or naming anything that exists, is a path; any other is looked
    up in the folders of search_path (':'-separated; None: the environment's
    QUENDA_VOICE_PATH), the build tree, then the install."""
    lib = _lib.get()
    name = os.fspath(name)
    if b"\0" in _encode(name):
        return None  # no file has that name; opening it says why
    buffer = ctypes.create_string_buffer(4096)
    n = lib.quenda_voice_find(_encode(name), None if search_path is None else _encode(search_path),
                              buffer, len(buffer))
    return _decode(buffer.value) if n > 0 else None


def voice_folders(search_path=None):
    """The folders a voice name is looked up in, in order."""
    lib = _lib.get()
    buffer = ctypes.create_string_buffer(4096)
    folders = []
    while lib.quenda_voice_folder(None if search_path is None else _encode(search_path), len(folders),
                                  buffer, len(buffer)) > 0:
        folders.append(_decode(buffer.value))
    return folders


class Voice:
    """An open diphone database (read-only; share it between threads).

    path is a database file, or the name of a voice where no file of that
    name exists, found as every program finds it (find_voice). rename and
    clone are lists of (old, new) phoneme pairs (or dicts), applied at open
    as the program's -R and -C lists."""

    def __init__(self, path, rename=None, clone=None):
        lib = _lib.get()
        self._lib = lib
        self._handle = None
        self._synths = weakref.WeakSet()
        self.path = find_voice(path) or os.fspath(path)
        self._diagnostics = _Diagnostics()
        options = _lib.VoiceOptions()
        _lib.init(lib, "quenda_voice_options", options)
        keep = []
        for field, pairs in (("rename", rename), ("clone", clone)):
            if not pairs:
                continue
            pairs = list(pairs.items()) if isinstance(pairs, dict) else list(pairs)
            flat = [_name(n, "a phoneme name") for pair in pairs for n in pair]
            if len(flat) != 2 * len(pairs):
                raise _invalid("%s takes (old, new) pairs" % field)
            arr = (ctypes.c_char_p * len(flat))(*flat)
            keep.append(arr)
            setattr(options, field, ctypes.cast(arr, ctypes.POINTER(ctypes.c_char_p)))
            setattr(options, field + "_pairs", len(pairs))
        options.diagnostic = self._diagnostics.callback
        handle = ctypes.c_void_p()
        code = lib.quenda_voice_open(_name(self.path, "the voice's path"), ctypes.byref(options), ctypes.byref(handle))
        self.warnings = self._diagnostics.check(code)
        self._handle = handle
        self.rate = lib.quenda_voice_rate(handle)
        self.period = lib.quenda_voice_period(handle)
        self.coding = lib.quenda_voice_coding(handle)
        self.version = _decode(lib.quenda_voice_version(handle))
        self.silence = _decode(lib.quenda_voice_silence(handle))
        self.info = tuple(_decode(lib.quenda_voice_info(handle, i))
                          for i in range(lib.quenda_voice_info_count(handle)))
        self.phonemes = tuple(_decode(lib.quenda_voice_phoneme(handle, i))
                              for i in range(lib.quenda_voice_phoneme_count(handle)))
        self._diphones = None

    @property
    def diphones(self):
        """The diphones in index order, as Diphone records."""
        if self._diphones is None:
            info = _lib.DiphoneInfo()
            info.struct_size = _lib.known_size(info)
            out = []
            for i in range(self._lib.quenda_voice_diphone_count(self._ensure())):
                code = self._lib.quenda_voice_diphone(self._handle, i, ctypes.byref(info))
                if code < 0:
                    raise QuendaError(code, _strerror(code))
                out.append(Diphone(_decode(info.left), _decode(info.right), info.half_segment,
                                   info.first_frame, info.frame_count))
            self._diphones = tuple(out)
        return self._diphones

    def has_diphone(self, left, right):
        return bool(self._lib.quenda_voice_has_diphone(self._ensure(), _name(left, "a phone name"),
                                                         _name(right, "a phone name")))

    def _ensure(self):
        if self._handle is None:
            raise _invalid("the voice is closed")
        return self._handle

    def close(self):
        """Closes the voice; every Synth made on it must be closed first."""
        if self._handle is None:
            return
        if len(self._synths):
            raise _invalid("the voice still has %d open synthesizers" % len(self._synths))
        self._lib.quenda_voice_close(self._handle)
        self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None) is not None and not len(self._synths):
            self._lib.quenda_voice_close(self._handle)
            self._handle = None

    def __repr__(self):
        return "Voice(%r, rate=%d)" % (self.path, self.rate)


class PhoneTiming(collections.namedtuple("PhoneTiming", "name first end")):
    """A phone of the output: its samples are first to end - 1 (last)."""
    __slots__ = ()

    @property
    def last(self):
        return self.end - 1

    @property
    def count(self):
        return self.end - self.first


class DiphoneTiming(collections.namedtuple("DiphoneTiming", "left right first boundary end")):
    """A diphone of the output: samples first to end - 1 (last); its left
    phone ends and its right phone begins at boundary."""
    __slots__ = ()

    @property
    def last(self):
        return self.end - 1

    @property
    def count(self):
        return self.end - self.first


class TextEvent(collections.namedtuple("TextEvent", "kind name first count text_offset text_length")):
    """A sentence, word, mark or phone of spoken text (kind), at samples
    first to first + count - 1 of the Speech (a mark: count 0); a word or a
    sentence also has its bytes in the text given (text_offset,
    text_length); name is the word, the mark's name or the phone."""
    __slots__ = ()

    @property
    def end(self):
        return self.first + self.count


_EVENT_KINDS = {2: "phone", 3: "word", 4: "mark", 5: "sentence"}


class Speech:
    """What one call spoke: samples, their rate, and the timing of every
    diphone and phone the engine produced, in sample positions counted from
    the first sample of this call. phones holds every phone of the engine,
    the zero-length silences it adds around passes included; where a flush
    line ends one pass and starts the next, the silence closing the one and
    the silence opening the other are one phone (both are silences, and
    usually of no samples)."""

    def __init__(self, samples, rate, diphones, warnings):
        self.samples = samples
        self.rate = rate
        self.diphones = diphones
        self.phones = _phones_of(diphones)
        self.warnings = warnings
        # Spoken text (Synth.say): its sentences, words, marks and phones.
        self.events = []

    def _of(self, kind):
        return [e for e in self.events if e.kind == kind]

    @property
    def words(self):
        return self._of("word")

    @property
    def marks(self):
        return self._of("mark")

    @property
    def sentences(self):
        return self._of("sentence")

    def __len__(self):
        return len(self.samples)

    def __iter__(self):
        # speech unpacks as samples, phones
        return iter((self.samples, self.phones))

    @property
    def duration(self):
        return len(self.samples) / float(self.rate)

    def spoken(self):
        """The phones that have samples (what a label file shows)."""
        return [p for p in self.phones if p.end > p.first]


def _phones_of(diphones):
    """Phone spans from the diphone sequence: consecutive diphones that join
    (the second starts where the first ends) share a phone, which runs from
    the first's boundary to the second's. A pass starts with the left phone
    of its first diphone; the last diphone of a pass ends its right phone."""
    phones = []
    prev = None
    for d in diphones:
        if prev is None or d.first != prev.end:
            if prev is not None:
                phones.append(PhoneTiming(prev.right, prev.boundary, prev.end))
            phones.append(PhoneTiming(d.left, d.first, d.boundary))
        else:
            phones.append(PhoneTiming(prev.right, prev.boundary, d.boundary))
        prev = d
    if prev is not None:
        phones.append(PhoneTiming(prev.right, prev.boundary, prev.end))
    return phones


def samples_from_bytes(data):
    """Samples in the machine's byte order as numpy int16 or array('h')."""
    if _np is not None:
        return _np.frombuffer(data, dtype=_np.int16).copy()
    out = array.array("h")
    out.frombytes(data)
    return out


def _sample_bytes(samples, big_endian=False):
    """The 16-bit samples as bytes of the given byte order."""
    if _np is not None and isinstance(samples, _np.ndarray):
        return samples.astype(">i2" if big_endian else "<i2").tobytes()
    if not (isinstance(samples, array.array) and samples.typecode == "h"):
        samples = array.array("h", samples)
    if (sys.byteorder == "big") != big_endian:
        samples = array.array("h", samples)
        samples.byteswap()
    return samples.tobytes()


class _Output:
    """Receives a synthesizer's samples and diphone events. Kept apart from
    the Synth so that its callbacks hold no reference to the Synth, which is
    then freed as soon as it is no longer used."""

    def __init__(self):
        self.chunks = []
        self.events = []
        self.text_events = []
        self.sink = _lib.SINK_FN(self._on_samples)
        self.event = _lib.EVENT_FN(self._on_event)

    def _on_samples(self, user, samples, count):
        try:
            self.chunks.append(ctypes.string_at(samples, count * 2))
            return 0
        except BaseException:
            return 1  # stops the synthesis: the call returns the output failure

    def _on_event(self, user, event):
        e = event.contents
        if e.type == _lib.EVENT_DIPHONE:
            self.events.append((e.left, e.right, e.first_sample, e.boundary_sample, e.sample_count))
        elif e.type in _EVENT_KINDS:
            self.text_events.append(TextEvent(_EVENT_KINDS[e.type], _decode(e.name) if e.name else "",
                                              e.first_sample, e.sample_count, e.text_offset, e.text_length))


class Synth:
    """A synthesizer on a voice, with its settings (as the program's -v, -f,
    -t, -s, -e, -l, -c and -F). Calls from several threads are serialized:
    each speaks whole, one after the other (threads that want to speak at
    the same time make a Synth each; they may share the voice).
    request_flush may come from any thread while a call speaks.

    missing: "error" (a missing diphone is a failure) or "silence" (it is
    replaced by the silence diphone, with a warning).

    Each call speaks as one run of the quenda program on that input would,
    whatever was spoken before. With continuous=True the calls instead make
    one continuous output, as the program's successive input files do: the
    engine's state (its pitch-mark carry, smoothing zones) runs on from one
    call to the next."""

    def __init__(self, voice, volume=1.0, pitch_ratio=1.0, time_ratio=1.0, smoothing=True,
                 missing="error", output_rate=0, comment=None, flush=None, continuous=False):
        # Calls from several threads take turns (_run_lock); request_flush
        # must not wait for them, so the handle, which a call may free and
        # make again, has a lock of its own that no synthesis holds.
        self._run_lock = threading.RLock()
        self._handle_lock = threading.Lock()
        if missing not in ("error", "silence"):
            raise _invalid("missing is \"error\" or \"silence\", not %r" % (missing,))
        # The library takes an unsigned 32-bit rate: a larger one would wrap
        # (2**40 to 0, the voice's own rate) instead of being refused.
        if not isinstance(output_rate, int) or not 0 <= output_rate <= 0xFFFFFFFF:
            raise _invalid("output_rate is 0 (the voice's rate) or from 1000 to 48000 Hz, not %r"
                           % (output_rate,))
        self._lib = voice._lib
        self._handle = None
        self.voice = voice
        self.continuous = continuous
        self._diagnostics = _Diagnostics()
        self._output = _Output()
        options = _lib.SynthOptions()
        _lib.init(self._lib, "quenda_synth_options", options)
        options.volume = volume
        options.pitch_ratio = pitch_ratio
        options.time_ratio = time_ratio
        options.smoothing = 1 if smoothing else 0
        options.missing_as_silence = 1 if missing == "silence" else 0
        options.output_rate = output_rate
        self._strings = (_name(comment, "the comment string") if comment is not None else None,
                         _name(flush, "the flush string") if flush is not None else None)
        options.comment, options.flush = self._strings
        options.diagnostic = self._diagnostics.callback
        options.sink = self._output.sink
        options.event = self._output.event
        self._options = options
        self._used = False
        self._create()
        voice._synths.add(self)
        self.rate = self._lib.quenda_synth_output_rate(self._handle)

    def _create(self):
        handle = ctypes.c_void_p()
        code = self._lib.quenda_synth_create(self.voice._ensure(), ctypes.byref(self._options),
                                             ctypes.byref(handle))
        self._diagnostics.check(code)
        self._handle = handle
        self._used = False
        self._stale = False

    def _ensure(self):
        if self._handle is None:
            raise _invalid("the synthesizer is closed")
        return self._handle

    def _run(self, calls):
        with self._run_lock:
            return self._run_alone(calls)

    def _run_alone(self, calls):
        handle = self._ensure()
        if (self._used and not self.continuous) or self._stale:
            # Each call speaks as a run of the program does, from a new
            # engine state: what was spoken before changes nothing.
            with self._handle_lock:
                self._lib.quenda_synth_free(handle)
                self._handle = None
                self._create()
                handle = self._handle
        self._used = True
        self._stale = False
        output = self._output
        output.chunks, output.events = [], []
        self._diagnostics.take()
        base = self._lib.quenda_synth_samples(handle)
        code = 0
        for call in calls:
            code = call(handle)
            if code < 0:
                break
        data = b"".join(output.chunks)
        events = output.events
        output.chunks, output.events = [], []
        warnings = self._diagnostics.check(code)
        diphones = [DiphoneTiming(_decode(l), _decode(r), f - base, b - base, f - base + n)
                    for l, r, f, b, n in events]
        return Speech(samples_from_bytes(data), self.rate, diphones, warnings)

    @property
    def samples_produced(self):
        """Samples produced since the engine state began (the last call, or
        with continuous=True since the synthesizer was made)."""
        with self._run_lock:
            return self._lib.quenda_synth_samples(self._ensure())

    def speak_pho(self, text):
        """Speaks pho text (str or bytes); returns a Speech."""
        data = _encode(text)
        lib = self._lib
        return self._run([lib.quenda_synth_input_text,
                          lambda h: lib.quenda_synth_push_text(h, data, len(data)),
                          lib.quenda_synth_end_text])

    def speak_pho_file(self, path):
        with open(path, "rb") as f:
            return self.speak_pho(f.read())

    def speak(self, phones):
        """Speaks phones, each (name, duration_ms) or (name, duration_ms,
        [(percent, hz), ...]), as the equivalent pho lines; returns a Speech."""
        records = (_lib.PhoneRecord * max(1, len(phones)))()
        keep = []
        for i, phone in enumerate(phones):
            if len(phone) not in (2, 3):
                raise _invalid("a phone is (name, duration_ms[, points]), not %r" % (phone,))
            name = _name(phone[0], "a phone name")
            points = list(phone[2]) if len(phone) == 3 and phone[2] else []
            arr = (_lib.PitchPoint * max(1, len(points)))(*[_lib.PitchPoint(p, h) for p, h in points])
            keep.append((name, arr))
            records[i].name = name
            records[i].duration_ms = phone[1]
            records[i].points = arr
            records[i].point_count = len(points)
        count = len(phones)
        return self._run([lambda h: self._lib.quenda_synth_speak_phones(h, records, count)])

    def say(self, text, rate=1.0, pitch_hz=0.0, range_hz=12.0, ssml=None, lenient=False, lexicon=None,
            words=None):
        """Speaks English text or SSML through the library's text front end,
        when the library was built with one: rate is its time ratio (2 speaks
        twice as long), pitch_hz the mean pitch (0: the voice's own), range_hz
        its spread. ssml: None reads SSML when the text starts with <speak (or
        <?xml), True always, False never; lenient speaks malformed SSML with
        its markup dropped instead of raising QuendaError. lexicon: a lexicon
        file's path; words: {word: phones}, the voice's phone names or IPA
        between slashes ("/ˈkwɛndə/"), read before the front end's lexicon.
        Phones the voice lacks become silence, with a warning, as in
        quenda-say.

        The Speech holds the events of the text: .events (TextEvent: its
        sentences, words, marks and phones, in order, at their samples),
        .words, .marks and .sentences; for plain text also the pho text
        spoken, as .pho."""
        lib = self._lib
        if not (hasattr(lib, "quenda_text_speaker_create") and lib.quenda_text_available()):
            raise _invalid("this quenda library (%s) has no text front end: speak pho text or "
                           "phones instead" % lib.quenda_path)
        with self._run_lock:
            return self._say_alone(_encode(text), text, rate, pitch_hz, range_hz, ssml, lenient, lexicon,
                                   words)

    def _say_alone(self, data, text, rate, pitch_hz, range_hz, ssml, lenient, lexicon, words):
        lib = self._lib
        options = _lib.TextOptions()
        _lib.init(lib, "quenda_text_options", options)
        options.rate, options.pitch_hz, options.range_hz = rate, pitch_hz, range_hz
        options.diagnostic = self._diagnostics.callback
        speaker_options = _lib.SpeakerOptions()
        _lib.init(lib, "quenda_text_speaker_options", speaker_options)
        speaker_options.markup = (_lib.MARKUP_AUTO if ssml is None else
                                  _lib.MARKUP_SSML if ssml else _lib.MARKUP_TEXT)
        speaker_options.lenient = 1 if lenient else 0
        speaker_options.diphone_events = 1
        output = self._output
        output.chunks, output.events, output.text_events = [], [], []
        self._diagnostics.take()
        speaker = ctypes.c_void_p()
        with _text_lock:  # one front end at a time in this process
            code = lib.quenda_text_speaker_create(self.voice._ensure(), ctypes.byref(self._options),
                                                  ctypes.byref(options), ctypes.byref(speaker_options),
                                                  ctypes.byref(speaker))
            try:
                if code == 0 and lexicon is not None:
                    code = lib.quenda_text_load_lexicon(speaker, _encode(os.fspath(lexicon)))
                for word, phones in (words or {}).items():
                    if code < 0:
                        break
                    ipa = phones.startswith("/") and phones.endswith("/") and len(phones) > 1
                    code = lib.quenda_text_add_word(speaker, _encode(word),
                                                    _encode(phones[1:-1] if ipa else phones),
                                                    _lib.PHONES_IPA if ipa else _lib.PHONES_VOICE)
                if code == 0:
                    code = lib.quenda_text_speak(speaker, data, len(data))
            finally:
                if speaker:
                    lib.quenda_text_speaker_free(speaker)
        chunks, diphone_events, events = output.chunks, output.events, output.text_events
        output.chunks, output.events, output.text_events = [], [], []
        warnings = self._diagnostics.check(code)
        diphones = [DiphoneTiming(_decode(l), _decode(r), f, b, f + n) for l, r, f, b, n in diphone_events]
        speech = Speech(samples_from_bytes(b"".join(chunks)), self.rate, diphones, warnings)
        speech.events = events
        if speaker_options.markup == _lib.MARKUP_TEXT or (ssml is None and not _looks_like_ssml(text)):
            speech.pho = self._pho_of(data, options)
        return speech

    def _pho_of(self, data, options):
        """The pho text of plain text's sentences."""
        lib = self._lib
        chunks = []

        def each(user, phones, count, pho_text, length):
            try:
                chunks.append(ctypes.string_at(pho_text, length))
                return 0
            except BaseException:
                return 1

        callback = _lib.SENTENCE_FN(each)
        options.diagnostic = _lib.DIAGNOSTIC_FN(lambda user, record: None)
        with _text_lock:
            lib.quenda_text_sentences(self.voice._ensure(), data, len(data), ctypes.byref(options), callback, None)
        return _decode(b"".join(chunks))

    def request_flush(self):
        """Asks the call of this synthesizer that is speaking (on another
        thread) to stop producing samples up to its input's next flush line.
        With no call speaking there is nothing to cancel, and the request is
        dropped. Any thread."""
        with self._handle_lock:
            if self._handle is not None:
                self._lib.quenda_synth_request_flush(self._handle)

    def close(self):
        with self._run_lock, self._handle_lock:
            if self._handle is not None:
                self._lib.quenda_synth_free(self._handle)
                self._handle = None
                self.voice._synths.discard(self)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None) is not None:
            self._lib.quenda_synth_free(self._handle)
            self._handle = None


_text_lock = threading.Lock()


def _looks_like_ssml(text):
    t = text.lstrip("\ufeff").lstrip()
    return t.startswith("<speak") or t.startswith("<?xml")

FORMAT_WAV = 1


def write_wav(path, samples, rate):
    """Writes 16-bit mono samples as a WAV file with the header the quenda
    program writes."""
    data = _sample_bytes(samples)
    count = len(data) // 2
    try:
        lib = _lib.get()
    except OSError:
        lib = None
    if lib is not None:
        buf = (ctypes.c_uint8 * 64)()
        size = lib.quenda_format_header(FORMAT_WAV, count, int(rate), buf, 64)
        if size < 0:
            raise QuendaError(size, _strerror(size))
        header = bytes(buf[:size])
        with open(path, "wb") as f:
            f.write(header)
            f.write(data)
        return
    import wave
    with wave.open(os.fspath(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(int(rate))
        w.writeframes(data)


from . import audio, convert, pho, praat  # noqa: E402  (modules of the package)
