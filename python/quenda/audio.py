"""Other rates and formats for the package's samples, through
libquenda_audio (beside libquenda): resampled by libsoxr to 8000, 16000,
22050, 24000, 44100 or 48000 Hz, and encoded as wav, raw, au, aif, aiff,
flac, opus (Ogg Opus), mp3 or (when built with FFmpeg's libraries) aac,
block by block.

    speech = synth.say("Hello")
    quenda.audio.save("hello.mp3", speech.samples, speech.rate)
    data = quenda.audio.encode(speech.samples, speech.rate, "opus", sample_rate=48000)
"""

import ctypes
import os
import sys

from . import _lib

SONAME = "libquenda_audio.so.2"
FORMATS = ("raw", "wav", "au", "aif", "aiff", "flac", "opus", "mp3", "aac")
RATES = (8000, 16000, 22050, 24000, 44100, 48000)

WRITE_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)


class OutputOptions(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("format", ctypes.c_int),
        ("input_rate", ctypes.c_uint),
        ("rate", ctypes.c_uint),
        ("bitrate", ctypes.c_uint),
        ("write", WRITE_FN),
        ("write_user", ctypes.c_void_p),
    ]


_PROTOTYPES = {
    "quenda_output_format_named": (ctypes.c_int, [ctypes.c_char_p]),
    "quenda_output_format_from_path": (ctypes.c_int, [ctypes.c_char_p]),
    "quenda_output_format_available": (ctypes.c_int, [ctypes.c_int]),
    "quenda_output_options_init_size": (None, [ctypes.POINTER(OutputOptions), ctypes.c_size_t]),
    "quenda_output_open": (ctypes.c_int, [ctypes.POINTER(OutputOptions), ctypes.POINTER(ctypes.c_void_p)]),
    "quenda_output_write": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]),
    "quenda_output_finish": (ctypes.c_int, [ctypes.c_void_p]),
    "quenda_output_samples": (ctypes.c_uint64, [ctypes.c_void_p]),
    "quenda_output_rate": (ctypes.c_uint, [ctypes.c_void_p]),
    "quenda_output_free": (None, [ctypes.c_void_p]),
}

_audio = None


def _library():
    """libquenda_audio, from the folder libquenda came from (or the loader)."""
    global _audio
    if _audio is None:
        engine = _lib.get()
        folder = os.path.dirname(getattr(engine, "quenda_path", ""))
        candidates = ([os.path.join(folder, SONAME)] if folder else []) + [SONAME]
        errors = []
        for path in candidates:
            try:
                lib = ctypes.CDLL(path)
            except OSError as e:
                errors.append(str(e))
                continue
            for name, (restype, argtypes) in _PROTOTYPES.items():
                fn = getattr(lib, name)
                fn.restype = restype
                fn.argtypes = argtypes
            _audio = lib
            break
        else:
            raise OSError("libquenda_audio (%s) was not found: %s" % (SONAME, "; ".join(errors)))
    return _audio


def available(fmt):
    """True when this build can make the format (aac needs FFmpeg's libraries)."""
    return bool(_library().quenda_output_format_available(_format_code(fmt)))


def format_from_path(path):
    """The format name a file name's extension chooses ("raw" for others)."""
    return FORMATS[_library().quenda_output_format_from_path(os.fsencode(path))]


def _format_code(fmt):
    code = _library().quenda_output_format_named(fmt.encode()) if isinstance(fmt, str) else -1
    if code < 0:
        raise ValueError("format must be one of %s, not %r" % (", ".join(FORMATS), fmt))
    return code


def encode(samples, rate, fmt="wav", sample_rate=None, bitrate=0):
    """The bytes of samples (16-bit, at rate) in format fmt, resampled to
    sample_rate when it is given. A wav, au or aiff result has its length in
    its header."""
    from . import _sample_bytes, QuendaError, _strerror
    lib = _library()
    code = _format_code(fmt)
    if sample_rate is not None and sample_rate not in RATES:
        raise ValueError("sample_rate must be one of %s, not %r" % (", ".join(map(str, RATES)), sample_rate))
    data = _sample_bytes(samples, big_endian=sys.byteorder == "big")
    pieces = []

    def on_write(user, bytes_, size):
        pieces.append(ctypes.string_at(bytes_, size))
        return 0

    write = WRITE_FN(on_write)
    options = OutputOptions()
    lib.quenda_output_options_init_size(ctypes.byref(options), ctypes.sizeof(options))
    options.format = code
    options.input_rate = int(rate)
    options.rate = int(sample_rate or 0)
    options.bitrate = int(bitrate)
    options.write = write
    output = ctypes.c_void_p()
    status = lib.quenda_output_open(ctypes.byref(options), ctypes.byref(output))
    if status < 0:
        raise QuendaError(status, _strerror(status))
    try:
        buf = ctypes.create_string_buffer(data, len(data))
        status = lib.quenda_output_write(output, buf, len(data) // 2)
        if status >= 0:
            status = lib.quenda_output_finish(output)
        if status < 0:
            raise QuendaError(status, _strerror(status))
        count = lib.quenda_output_samples(output)
        out_rate = lib.quenda_output_rate(output)
    finally:
        lib.quenda_output_free(output)
    result = b"".join(pieces)
    if 1 <= code <= 4:
        header = (ctypes.c_uint8 * 64)()
        size = _lib.get().quenda_format_header(code, count, out_rate, header, 64)
        result = bytes(header[:size]) + result[size:]
    return result


def save(path, samples, rate, fmt=None, sample_rate=None, bitrate=0):
    """Writes samples to path in fmt (default: from the extension)."""
    data = encode(samples, rate, fmt or format_from_path(path), sample_rate, bitrate)
    with open(path, "wb") as f:
        f.write(data)
