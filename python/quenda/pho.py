"""Pho text read into phones the way the engine reads it, and written back.

The reader follows the engine's line rules (1023-byte line pieces, comment
and flush strings, the ;; T, F and FLUSH escapes, both forms of pitch pair)
and its arithmetic: durations and frequencies are 32-bit floats, a duration
is the float product of the read value and the time ratio, a frequency that
of the read value and the frequency ratio. So the values held here are the
ones the engine holds, and writing them back with format_float gives text
that the engine reads to the same bits.

What the reader does not model: the silences the engine adds (at the start
of each pass, before a silence line, at flushes and at the end) and the
pitch it draws between targets. Those follow from the phones themselves.
"""

import ctypes
import ctypes.util
import math
import re
import struct

__all__ = ["PhoError", "Phone", "Flush", "read_pho", "read_pho_file", "pho_text",
           "to_float32", "format_float", "strtof"]

LINE_SIZE = 1024          # the engine reads lines in pieces of at most 1023 bytes
NAME_LIMIT = 255
MAX_PHONE_MS = 1000000
_WHITE = b" \t\n\v\f\r"


class PhoError(ValueError):
    """A pho line the engine would refuse; the text names the file and line."""

    def __init__(self, path, line, message):
        self.path, self.line, self.message = path, line, message
        super().__init__("%s:%d: %s" % (path, line, message))


class Phone:
    """One phone line: name, duration in ms (time ratio applied) and pitch
    points as (percent, hz) pairs (frequency ratio applied), in line order."""
    __slots__ = ("name", "duration", "points", "line")

    def __init__(self, name, duration, points=(), line=0):
        self.name = name
        self.duration = duration
        self.points = list(points)
        self.line = line

    def __eq__(self, other):
        return (isinstance(other, Phone) and self.name == other.name and
                _same(self.duration, other.duration) and len(self.points) == len(other.points) and
                all(_same(a, c) and _same(b, d) for (a, b), (c, d) in zip(self.points, other.points)))

    def __repr__(self):
        return "Phone(%r, %r, %r)" % (self.name, self.duration, self.points)

    def as_tuple(self):
        return (self.name, self.duration, list(self.points))


class Flush:
    """A flush line: what comes before it is spoken and flushed as one pass."""
    __slots__ = ("line",)

    def __init__(self, line=0):
        self.line = line

    def __eq__(self, other):
        return isinstance(other, Flush)

    def __repr__(self):
        return "Flush()"


def _same(a, b):
    return struct.pack("<f", a) == struct.pack("<f", b)


# ---- 32-bit floats -----------------------------------------------------------

def to_float32(x):
    """x rounded to the nearest 32-bit float (infinite beyond its range)."""
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def _load_strtof():
    try:
        libc = ctypes.CDLL(ctypes.util.find_library("c") or None)
        fn = libc.strtof
    except (OSError, AttributeError):
        return None
    fn.restype = ctypes.c_float
    fn.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p)]
    return fn


_libc_strtof = _load_strtof()
# The shapes strtof accepts, for systems where the C library cannot be reached.
_FLOAT_RE = re.compile(
    rb"[+-]?(?:0[xX](?:[0-9a-fA-F]+\.?[0-9a-fA-F]*|\.[0-9a-fA-F]+)(?:[pP][+-]?[0-9]+)?"
    rb"|(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?"
    rb"|[iI][nN][fF](?:[iI][nN][iI][tT][yY])?|[nN][aA][nN])")


def strtof(data, pos=0):
    """Reads a float at data[pos:] (bytes) as the C library's strtof does:
    leading white space skipped. Returns (value, end) or None."""
    if _libc_strtof is not None:
        chunk = data[pos:]
        buf = ctypes.create_string_buffer(chunk)
        end = ctypes.c_char_p()
        value = _libc_strtof(buf, ctypes.byref(end))
        used = ctypes.cast(end, ctypes.c_void_p).value - ctypes.addressof(buf)
        if used == 0:
            return None
        return value, pos + used
    p = pos
    while p < len(data) and data[p] in _WHITE:
        p += 1
    m = _FLOAT_RE.match(data, p)
    if not m:
        return None
    word = m.group(0).decode("ascii")
    if "x" in word.lower():
        value = float.fromhex(word)
    else:
        value = float(word)
    return to_float32(value), m.end()


def format_float(value):
    """The shortest decimal text that reads back (by strtof) as the 32-bit
    float value."""
    value = to_float32(value)
    if value == 0:
        return "-0" if math.copysign(1.0, value) < 0 else "0"
    for digits in range(1, 10):
        text = "%.*g" % (digits, value)
        if to_float32(float(text)) == value:
            read = strtof(text.encode("ascii"))
            if read is not None and _same(read[0], value):
                break
    if "e" in text:
        # 1e+06 reads fine, but plain digits are kinder to people and Praat.
        plain = ("%.12f" % value).rstrip("0").rstrip(".")
        if to_float32(float(plain)) == value and len(plain) <= 16:
            text = plain
    return text


# ---- Reading -----------------------------------------------------------------

def _skip_white(b, p):
    n = len(b)
    while p < n and b[p] in _WHITE:
        p += 1
    return p


def _match_pattern(text, pattern):
    """Bytes of text matched by a comment or flush string as the engine
    matches them (a blank takes any run of white space, none included); 0
    when it does not match. An empty string matches nothing."""
    p = 0
    for ch in pattern:
        if ch in _WHITE:
            p = _skip_white(text, p)
        else:
            if ch == ord("%"):
                p = _skip_white(text, p)
            if p >= len(text) or text[p] != ch:
                return 0
            p += 1
    return p


def _lines(data):
    """The pieces the engine reads: up to a newline, at most 1023 bytes,
    with the line number each piece starts on."""
    number = 1
    pos = 0
    n = len(data)
    while pos < n:
        end = data.find(b"\n", pos, pos + LINE_SIZE - 1)
        if end < 0:
            end = min(n, pos + LINE_SIZE - 1)
        else:
            end += 1
        piece = data[pos:end]
        yield number, piece
        if piece.endswith(b"\n"):
            number += 1
        pos = end


def _literal(b, p, word):
    """Matches a format's literal word after optional white space."""
    p = _skip_white(b, p)
    if b.startswith(word, p):
        return p + len(word)
    return -1


def read_pho(data, path="<pho>", time_ratio=1.0, freq_ratio=1.0, comment=";", flush="#"):
    """Parses pho text (bytes or str) into a list of Phone and Flush items.
    Raises PhoError for a line the engine would refuse."""
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape")
    comment_b = comment.encode("utf-8", "surrogateescape") if comment is not None else b";"
    flush_b = flush.encode("utf-8", "surrogateescape") if flush is not None else b"#"
    time_ratio = to_float32(time_ratio)
    freq_ratio = to_float32(freq_ratio)
    items = []
    for number, piece in _lines(data):
        nul = piece.find(b"\0")
        line = piece if nul < 0 else piece[:nul]
        start = _skip_white(line, 0)
        text = line[start:]
        shown = line.decode("utf-8", "replace").rstrip("\n")
        if _match_pattern(text, flush_b) > 0:
            items.append(Flush(number))
            continue
        c = _match_pattern(text, comment_b)
        if c > 0:
            after = text[c:]
            second = _match_pattern(after, comment_b)
            if second > 0:
                esc = after[second:]
                for key in (b"T", b"F"):
                    p = _literal(esc, 0, key)
                    p = _literal(esc, p, b"=") if p >= 0 else -1
                    if p >= 0:
                        got = strtof(esc, p)
                        if got is not None:
                            if not math.isfinite(got[0]):
                                raise PhoError(path, number, "the escape's ratio is not finite: %s" % shown)
                            if key == b"T":
                                time_ratio = got[0]
                            else:
                                freq_ratio = got[0]
                            break
                else:
                    p = _literal(esc, 0, b"FLUSH")
                    if p >= 0:
                        q = _skip_white(esc, p)
                        e = q
                        while e < len(esc) and esc[e] not in _WHITE and e - q < 99:
                            e += 1
                        if e > q:
                            flush_b = esc[q:e]
            continue
        if start == len(line):
            continue  # blank
        # name, then the duration
        e = start
        while e < len(line) and line[e] not in _WHITE:
            e += 1
        name = line[start:e]
        if len(name) > NAME_LIMIT:
            raise PhoError(path, number, "a phone name longer than 255 characters")
        got = strtof(line, e)
        if got is None:
            raise PhoError(path, number, "a phone line needs a name and a duration: %s" % shown)
        duration, pos = got
        length = to_float32(duration * time_ratio)
        if not abs(length) <= MAX_PHONE_MS:
            raise PhoError(path, number, "the duration is out of range: %s" % shown)
        points = []
        while True:
            q = _skip_white(line, pos)
            if q >= len(line):
                break
            pair = None
            if line[q] == ord("("):
                a = strtof(line, q + 1)
                if a is not None:
                    p = _literal(line, a[1], b",")
                    b = strtof(line, p) if p >= 0 else None
                    if b is not None:
                        p = _literal(line, b[1], b")")
                        if p < 0:
                            raise PhoError(path, number, "a pitch pair without its closing parenthesis: %s" % shown)
                        pair = (a[0], b[0], _skip_white(line, p))
            if pair is None:
                a = strtof(line, q)
                b = strtof(line, a[1]) if a is not None else None
                if b is None:
                    break
                pair = (a[0], b[0], b[1])
            percent, frequency, pos = pair
            hertz = to_float32(frequency * freq_ratio)
            at = to_float32((percent / 100.0) * length)
            if not math.isfinite(hertz) or not abs(at) <= MAX_PHONE_MS:
                raise PhoError(path, number, "a pitch pair is out of range: %s" % shown)
            points.append((percent, hertz))
        if _skip_white(line, pos) < len(line):
            raise PhoError(path, number, "not a pitch pair: %s" % line[pos:].decode("utf-8", "replace").strip())
        items.append(Phone(name.decode("utf-8", "surrogateescape"), length, points, number))
    return items


def read_pho_file(path, **options):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise PhoError(path, 0, "cannot read the file (%s)" % (e.strerror or e))
    return read_pho(data, path, **options)


# ---- Writing -----------------------------------------------------------------

def phone_line(name, duration, points=()):
    parts = [name, format_float(duration)]
    parts += ["(%s,%s)" % (format_float(p), format_float(h)) for p, h in points]
    return " ".join(parts)


def pho_text(items, header=None):
    """Pho text for Phone and Flush items (or (name, ms, points) tuples)."""
    out = []
    if header:
        out += ["; " + h for h in header.splitlines()]
    for item in items:
        if isinstance(item, Flush):
            out.append("#")
        elif isinstance(item, Phone):
            out.append(phone_line(item.name, item.duration, item.points))
        else:
            name, duration = item[0], item[1]
            out.append(phone_line(name, duration, item[2] if len(item) > 2 else ()))
    return "\n".join(out) + "\n"
