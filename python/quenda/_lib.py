"""The C library, found and declared for ctypes.

Where the library is looked for, in order:
1. the file (or the folder of libquenda.so.2) that the environment variable
   QUENDA_LIBRARY names;
2. the library folder of the prefix this package was installed into (the
   install writes its place, relative to the package, into _installed.py);
3. a build tree beside the source tree this package lies in (build/);
4. the dynamic loader's own search (libquenda.so.2, then find_library).
"""

import ctypes
import ctypes.util
import os

SONAME = "libquenda.so.2"

c_int = ctypes.c_int
c_char_p = ctypes.c_char_p
c_void_p = ctypes.c_void_p
c_size_t = ctypes.c_size_t
c_float = ctypes.c_float
c_uint64 = ctypes.c_uint64



class Diagnostic(ctypes.Structure):
    _fields_ = [
        ("struct_size", c_size_t),
        ("code", c_int),
        ("detail", c_int),
        ("severity", c_int),
        ("message", c_char_p),
        ("left", c_char_p),
        ("right", c_char_p),
        ("line", c_char_p),
        ("file", c_char_p),
    ]


DIAGNOSTIC_FN = ctypes.CFUNCTYPE(None, c_void_p, ctypes.POINTER(Diagnostic))
READ_AT_FN = ctypes.CFUNCTYPE(ctypes.c_int64, c_void_p, c_uint64, c_void_p, c_size_t)
# The samples arrive as a plain address: they are copied out as bytes.
SINK_FN = ctypes.CFUNCTYPE(c_int, c_void_p, c_void_p, c_size_t)
READ_LINE_FN = ctypes.CFUNCTYPE(c_int, c_void_p, c_void_p, c_int)


# The records may grow at their end in later versions of the library:
# struct_size tells the library the size this module knows, and the library
# reads and writes only that much of each record.
def known_size(record):
    return ctypes.sizeof(record)


def init(lib, name, record):
    """Fills record with the library's defaults through NAME_init_size."""
    getattr(lib, name + "_init_size")(ctypes.byref(record), known_size(record))


class VoiceOptions(ctypes.Structure):
    _fields_ = [
        ("struct_size", c_size_t),
        ("rename", ctypes.POINTER(c_char_p)),
        ("rename_pairs", c_size_t),
        ("clone", ctypes.POINTER(c_char_p)),
        ("clone_pairs", c_size_t),
        ("diagnostic", DIAGNOSTIC_FN),
        ("diagnostic_user", c_void_p),
        ("cache_bytes", c_size_t),
    ]


class DiphoneInfo(ctypes.Structure):
    _fields_ = [
        ("struct_size", c_size_t),
        ("left", c_char_p),
        ("right", c_char_p),
        ("half_segment", ctypes.c_int32),
        ("first_frame", ctypes.c_int32),
        ("frame_count", ctypes.c_int32),
    ]


class Event(ctypes.Structure):
    _fields_ = [
        ("struct_size", c_size_t),
        ("type", c_int),
        ("left", c_char_p),
        ("right", c_char_p),
        ("first_sample", c_uint64),
        ("boundary_sample", c_uint64),
        ("sample_count", c_uint64),
        ("mark_count", ctypes.c_uint32),
        # A text speaker's events.
        ("name", c_char_p),
        ("text_offset", c_uint64),
        ("text_length", c_uint64),
    ]


EVENT_FN = ctypes.CFUNCTYPE(None, c_void_p, ctypes.POINTER(Event))


class SynthOptions(ctypes.Structure):
    _fields_ = [
        ("struct_size", c_size_t),
        ("volume", c_float),
        ("pitch_ratio", c_float),
        ("time_ratio", c_float),
        ("smoothing", c_int),
        ("missing_as_silence", c_int),
        ("output_rate", ctypes.c_uint),
        ("comment", c_char_p),
        ("flush", c_char_p),
        ("diagnostic", DIAGNOSTIC_FN),
        ("diagnostic_user", c_void_p),
        ("sink", SINK_FN),
        ("sink_user", c_void_p),
        ("event", EVENT_FN),
        ("event_user", c_void_p),
    ]


class PitchPoint(ctypes.Structure):
    _fields_ = [("percent", c_float), ("hz", c_float)]


class PhoneRecord(ctypes.Structure):
    _fields_ = [
        ("name", c_char_p),
        ("duration_ms", c_float),
        ("points", ctypes.POINTER(PitchPoint)),
        ("point_count", c_size_t),
    ]


EVENT_DIPHONE = 1
# The library's codes (quenda_types.h).
OK = 0
ERR_INVALID_ARGUMENT = -1
ERR_NO_MEMORY = -2
ERR_IO = -3
ERR_BAD_DATABASE = -4
ERR_UNSUPPORTED = -5
ERR_BAD_INPUT = -6
ERR_MISSING_DIPHONE = -7
ERR_OUTPUT = -8
ERR_UNAVAILABLE = -9
E_INVALID = ERR_INVALID_ARGUMENT
SEVERITY_ERROR = 2

_PROTOTYPES = {
    "quenda_version": (c_int, []),
    "quenda_version_string": (c_char_p, []),
    "quenda_strerror": (c_char_p, [c_int]),
    "quenda_voice_options_init_size": (None, [ctypes.POINTER(VoiceOptions), c_size_t]),
    "quenda_voice_open": (c_int, [c_char_p, ctypes.POINTER(VoiceOptions), ctypes.POINTER(c_void_p)]),
    "quenda_voice_close": (None, [c_void_p]),
    "quenda_voice_find": (c_int, [c_char_p, c_char_p, ctypes.c_char_p, ctypes.c_size_t]),
    "quenda_voice_folder": (c_int, [c_char_p, c_int, ctypes.c_char_p, ctypes.c_size_t]),
    "quenda_voice_rate": (c_int, [c_void_p]),
    "quenda_voice_period": (c_int, [c_void_p]),
    "quenda_voice_coding": (c_int, [c_void_p]),
    "quenda_voice_version": (c_char_p, [c_void_p]),
    "quenda_voice_silence": (c_char_p, [c_void_p]),
    "quenda_voice_info_count": (c_int, [c_void_p]),
    "quenda_voice_info": (c_char_p, [c_void_p, c_int]),
    "quenda_voice_phoneme_count": (c_int, [c_void_p]),
    "quenda_voice_phoneme": (c_char_p, [c_void_p, c_int]),
    "quenda_voice_diphone_count": (c_int, [c_void_p]),
    "quenda_voice_diphone": (c_int, [c_void_p, c_int, ctypes.POINTER(DiphoneInfo)]),
    "quenda_voice_has_diphone": (c_int, [c_void_p, c_char_p, c_char_p]),
    "quenda_synth_options_init_size": (None, [ctypes.POINTER(SynthOptions), c_size_t]),
    "quenda_synth_create": (c_int, [c_void_p, ctypes.POINTER(SynthOptions), ctypes.POINTER(c_void_p)]),
    "quenda_synth_free": (None, [c_void_p]),
    "quenda_synth_output_rate": (ctypes.c_uint, [c_void_p]),
    "quenda_synth_samples": (c_uint64, [c_void_p]),
    "quenda_synth_input_text": (c_int, [c_void_p]),
    "quenda_synth_push_text": (c_int, [c_void_p, c_char_p, c_size_t]),
    "quenda_synth_end_text": (c_int, [c_void_p]),
    "quenda_synth_speak_phones": (c_int, [c_void_p, ctypes.POINTER(PhoneRecord), c_size_t]),
    "quenda_synth_request_flush": (None, [c_void_p]),
    "quenda_format_header": (c_int, [c_int, c_uint64, ctypes.c_uint, ctypes.POINTER(ctypes.c_uint8), c_size_t]),
}

class TextOptions(ctypes.Structure):
    _fields_ = [
        ("struct_size", c_size_t),
        ("rate", c_float),
        ("pitch_hz", c_float),
        ("range_hz", c_float),
        ("diagnostic", DIAGNOSTIC_FN),
        ("diagnostic_user", c_void_p),
    ]


SENTENCE_FN = ctypes.CFUNCTYPE(c_int, c_void_p, ctypes.POINTER(PhoneRecord), c_size_t, c_void_p, c_size_t)


class SpeakerOptions(ctypes.Structure):
    _fields_ = [
        ("struct_size", c_size_t),
        ("markup", c_int),
        ("lenient", c_int),
        ("diphone_events", c_int),
    ]


MARKUP_AUTO, MARKUP_TEXT, MARKUP_SSML = 0, 1, 2
PHONES_VOICE, PHONES_IPA = 0, 1
EVENT_PHONE, EVENT_WORD, EVENT_MARK, EVENT_SENTENCE = 2, 3, 4, 5

# The text front end's calls, in libraries built with it; used only when the
# loaded library has them.
_OPTIONAL = {
    "quenda_text_available": (c_int, []),
    "quenda_text_options_init_size": (None, [ctypes.POINTER(TextOptions), c_size_t]),
    "quenda_text_sentences": (c_int, [c_void_p, c_char_p, c_size_t, ctypes.POINTER(TextOptions),
                                      SENTENCE_FN, c_void_p]),
    "quenda_text_speaker_options_init_size": (None, [ctypes.POINTER(SpeakerOptions), c_size_t]),
    "quenda_text_speaker_create": (c_int, [c_void_p, c_void_p, ctypes.POINTER(TextOptions),
                                           ctypes.POINTER(SpeakerOptions), ctypes.POINTER(c_void_p)]),
    "quenda_text_speaker_free": (None, [c_void_p]),
    "quenda_text_speak": (c_int, [c_void_p, c_char_p, c_size_t]),
    "quenda_text_speaker_cancel": (None, [c_void_p]),
    "quenda_text_add_word": (c_int, [c_void_p, c_char_p, c_char_p, c_int]),
    "quenda_text_load_lexicon": (c_int, [c_void_p, c_char_p]),
}


def _candidates():
    env = os.environ.get("QUENDA_LIBRARY")
    if env:
        # The library file, or the folder that holds it.
        yield (os.path.join(env, SONAME) if os.path.isdir(env) else env), "QUENDA_LIBRARY"
        return
    here = os.path.dirname(os.path.abspath(__file__))
    try:
        from . import _installed  # written by the install
        yield os.path.normpath(os.path.join(here, _installed.LIBDIR, SONAME)), "the install prefix"
    except ImportError:
        pass
    source = os.path.dirname(os.path.dirname(here))
    for sub in ("build", os.path.join("build", "lib"), os.path.join("build", "src")):
        path = os.path.join(source, sub, SONAME)
        if os.path.exists(path):
            yield path, "the build tree"
    yield SONAME, "the loader"
    found = ctypes.util.find_library("quenda")
    if found:
        yield found, "the loader"


TEXT_SONAME = "libquenda_text.so.2"


def _attach_text(lib, path):
    """Gives lib the text front end's calls: its own when it has them, else
    those of libquenda_text beside it (built where Flite is installed)."""
    source = lib
    if not hasattr(lib, "quenda_text_sentences"):
        folder = os.path.dirname(path)
        candidate = os.path.join(folder, TEXT_SONAME) if folder else TEXT_SONAME
        try:
            source = ctypes.CDLL(candidate)
        except OSError:
            return
    for name, (restype, argtypes) in _OPTIONAL.items():
        if hasattr(source, name):
            fn = getattr(source, name)
            fn.restype = restype
            fn.argtypes = argtypes
            if source is not lib:
                setattr(lib, name, fn)


class LibraryNotFound(OSError):
    pass


def load():
    tried = []
    for path, origin in _candidates():
        if origin != "the loader" and not os.path.exists(path):
            tried.append("%s (%s: no such file)" % (path, origin))
            continue
        try:
            lib = ctypes.CDLL(path)
        except OSError as e:
            tried.append("%s (%s: %s)" % (path, origin, e))
            continue
        try:
            for name, (restype, argtypes) in _PROTOTYPES.items():
                fn = getattr(lib, name)
                fn.restype = restype
                fn.argtypes = argtypes
        except AttributeError as e:
            tried.append("%s (%s: %s)" % (path, origin, e))
            continue
        _attach_text(lib, path)
        lib.quenda_path = path
        return lib
    raise LibraryNotFound("the quenda library (%s) was not found; tried: %s. "
                          "Set QUENDA_LIBRARY to its path." % (SONAME, "; ".join(tried)))


_lib = None


def get():
    global _lib
    if _lib is None:
        _lib = load()
    return _lib
