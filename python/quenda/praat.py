"""Praat's TextGrid and PitchTier text files, read and written.

Both of Praat's text layouts are read: the long one ("xmin = 0", "intervals
[1]:") and the short one (bare values, one a line). Praat reads either as a
stream of values, skipping the labels between them; so does this module,
which is why one reader serves both. Files may be UTF-8 (with or without a
byte-order mark) or UTF-16 with a byte-order mark, as Praat writes them.

Every value remembers the line it came from, so that a bad file can be
reported as FILE:LINE. Errors are raised as PraatError, whose text already
names the file and the line.
"""

import codecs
import math

__all__ = [
    "PraatError", "Interval", "Point", "IntervalTier", "TextTier", "TextGrid",
    "PitchPoint", "PitchTier", "read_textgrid", "read_pitchtier", "write_textgrid",
    "write_pitchtier", "format_time",
]


class PraatError(ValueError):
    """A file that is not a TextGrid or PitchTier this module can read."""

    def __init__(self, path, line, message):
        self.path = path
        self.line = line
        self.message = message
        where = "%s:%d" % (path, line) if line else str(path)
        super().__init__("%s: %s" % (where, message))


class Interval:
    __slots__ = ("xmin", "xmax", "text", "line")

    def __init__(self, xmin, xmax, text, line=0):
        self.xmin, self.xmax, self.text, self.line = xmin, xmax, text, line

    def __repr__(self):
        return "Interval(%r, %r, %r)" % (self.xmin, self.xmax, self.text)


class Point:
    __slots__ = ("time", "mark", "line")

    def __init__(self, time, mark, line=0):
        self.time, self.mark, self.line = time, mark, line

    def __repr__(self):
        return "Point(%r, %r)" % (self.time, self.mark)


class IntervalTier:
    kind = "IntervalTier"

    def __init__(self, name, xmin, xmax, intervals, line=0):
        self.name, self.xmin, self.xmax, self.line = name, xmin, xmax, line
        self.items = intervals

    @property
    def intervals(self):
        return self.items


class TextTier:
    """A point tier (Praat's class name for it is TextTier)."""
    kind = "TextTier"

    def __init__(self, name, xmin, xmax, points, line=0):
        self.name, self.xmin, self.xmax, self.line = name, xmin, xmax, line
        self.items = points

    @property
    def points(self):
        return self.items


class TextGrid:
    def __init__(self, xmin, xmax, tiers, path=None):
        self.xmin, self.xmax, self.tiers, self.path = xmin, xmax, tiers, path

    def tier(self, name):
        for t in self.tiers:
            if t.name == name:
                return t
        return None


class PitchPoint:
    __slots__ = ("time", "hz", "line")

    def __init__(self, time, hz, line=0):
        self.time, self.hz, self.line = time, hz, line

    def __repr__(self):
        return "PitchPoint(%r, %r)" % (self.time, self.hz)


class PitchTier:
    def __init__(self, xmin, xmax, points, path=None):
        self.xmin, self.xmax, self.points, self.path = xmin, xmax, points, path


# ---- Reading ---------------------------------------------------------------

def decode(data, path):
    """The text of a file's bytes: UTF-16 when a byte-order mark says so,
    else UTF-8 (a mark allowed), else Latin-1 as older Praat files are."""
    if data.startswith(codecs.BOM_UTF16_BE) or data.startswith(codecs.BOM_UTF16_LE):
        try:
            return data.decode("utf-16")
        except UnicodeDecodeError as e:
            raise PraatError(path, 0, "not valid UTF-16 text (%s)" % e.reason)
    if data.startswith(codecs.BOM_UTF8):
        data = data[len(codecs.BOM_UTF8):]
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("latin-1")


class _Tokens:
    """Praat's values in order: numbers, "strings" and <flags>, each with its
    line; labels, indices in brackets and ! comments are passed over."""

    _NUMBER_START = set("+-.0123456789")

    def __init__(self, text, path):
        self.text = text
        self.path = path
        self.pos = 0
        self.line = 1

    def _skip(self, what):
        t = self.text
        n = len(t)
        while self.pos < n:
            c = t[self.pos]
            if c == "\n":
                self.line += 1
            elif c == "!":
                # A comment up to the end of the line.
                while self.pos < n and t[self.pos] != "\n":
                    self.pos += 1
                continue
            elif c == "[":
                # An index such as "item [1]:" is a label, not a value.
                end = t.find("]", self.pos)
                if end < 0:
                    raise PraatError(self.path, self.line, "unclosed '[' while looking for %s" % what)
                self.line += t.count("\n", self.pos, end)
                self.pos = end + 1
                continue
            elif c in self._NUMBER_START or c == '"' or c == "<":
                return c
            self.pos += 1
        raise PraatError(self.path, self.line, "the file ends where %s was expected" % what)

    def number(self, what="a number"):
        c = self._skip(what)
        line = self.line
        if c == '"':
            raise PraatError(self.path, line, "found a text where %s was expected" % what)
        if c == "<":
            raise PraatError(self.path, line, "found a flag where %s was expected" % what)
        t = self.text
        start = self.pos
        while self.pos < len(t) and not t[self.pos].isspace():
            self.pos += 1
        word = t[start:self.pos]
        try:
            value = float(word)
        except ValueError:
            raise PraatError(self.path, line, "'%s' is not a number (%s expected)" % (word, what))
        if not math.isfinite(value):
            raise PraatError(self.path, line, "'%s' is not a finite number (%s expected)" % (word, what))
        return value, line

    def integer(self, what):
        value, line = self.number(what)
        if value != int(value) or value < 0:
            raise PraatError(self.path, line, "%s must be a whole number, not %r" % (what, value))
        return int(value), line

    def string(self, what="a text in double quotes"):
        c = self._skip(what)
        line = self.line
        if c != '"':
            raise PraatError(self.path, line, "%s expected" % what)
        t = self.text
        self.pos += 1
        out = []
        while True:
            end = t.find('"', self.pos)
            if end < 0:
                raise PraatError(self.path, line, "a text in double quotes is not closed")
            out.append(t[self.pos:end])
            self.line += t.count("\n", self.pos, end)
            self.pos = end + 1
            if self.pos < len(t) and t[self.pos] == '"':
                out.append('"')  # a doubled quote stands for one
                self.pos += 1
                continue
            return "".join(out), line

    def flag(self, what):
        c = self._skip(what)
        line = self.line
        if c != "<":
            raise PraatError(self.path, line, "%s expected" % what)
        end = self.text.find(">", self.pos)
        if end < 0:
            raise PraatError(self.path, line, "unclosed '<'")
        value = self.text[self.pos + 1:end]
        self.pos = end + 1
        return value, line


def _open_tokens(path, expected_class, data=None):
    if data is None:
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as e:
            raise PraatError(path, 0, "cannot read the file (%s)" % (e.strerror or e))
    text = decode(data, path)
    tokens = _Tokens(text, path)
    if not text.lstrip().startswith("File type"):
        raise PraatError(path, 1, 'not a Praat text file (it does not begin with File type = "ooTextFile")')
    file_type, line = tokens.string('the file type ("ooTextFile")')
    if not file_type.startswith("ooTextFile"):
        raise PraatError(path, line, "not a Praat text file (its file type is '%s')" % file_type)
    object_class, line = tokens.string("the object class")
    if object_class != expected_class:
        raise PraatError(path, line, "a %s was expected, this file holds a %s" % (expected_class, object_class))
    return tokens


def read_textgrid(path, data=None):
    """Reads a TextGrid in Praat's long or short text layout."""
    tokens = _open_tokens(path, "TextGrid", data)
    xmin, _ = tokens.number("the grid's start time")
    xmax, line = tokens.number("the grid's end time")
    if not xmax > xmin:
        raise PraatError(path, line, "the grid ends (%s s) before it starts (%s s)" % (xmax, xmin))
    exists, line = tokens.flag("<exists> or <absent>")
    tiers = []
    if exists == "exists":
        count, _ = tokens.integer("the number of tiers")
        for _ in range(count):
            kind, line = tokens.string("a tier class")
            name, _ = tokens.string("a tier name")
            txmin, _ = tokens.number("the tier's start time")
            txmax, _ = tokens.number("the tier's end time")
            size, _ = tokens.integer("the number of items of tier '%s'" % name)
            items = []
            if kind == "IntervalTier":
                for _ in range(size):
                    a, iline = tokens.number("an interval's start time")
                    b, _ = tokens.number("an interval's end time")
                    label, _ = tokens.string("an interval's text")
                    items.append(Interval(a, b, label, iline))
                tiers.append(IntervalTier(name, txmin, txmax, items, line))
            elif kind == "TextTier":
                for _ in range(size):
                    t, pline = tokens.number("a point's time")
                    mark, _ = tokens.string("a point's mark")
                    items.append(Point(t, mark, pline))
                tiers.append(TextTier(name, txmin, txmax, items, line))
            else:
                raise PraatError(path, line, "unknown tier class '%s'" % kind)
    elif exists != "absent":
        raise PraatError(path, line, "<exists> or <absent> expected, not <%s>" % exists)
    return TextGrid(xmin, xmax, tiers, path)


def read_pitchtier(path, data=None):
    """Reads a PitchTier in Praat's long or short text layout."""
    tokens = _open_tokens(path, "PitchTier", data)
    xmin, _ = tokens.number("the tier's start time")
    xmax, line = tokens.number("the tier's end time")
    if xmax < xmin:
        raise PraatError(path, line, "the tier ends (%s s) before it starts (%s s)" % (xmax, xmin))
    size, _ = tokens.integer("the number of points")
    points = []
    for _ in range(size):
        t, pline = tokens.number("a point's time")
        hz, hline = tokens.number("a point's frequency")
        points.append(PitchPoint(t, hz, pline))
    return PitchTier(xmin, xmax, points, path)


# ---- Writing ---------------------------------------------------------------

def format_time(value):
    """Seconds as the shortest text that reads back as the same double."""
    text = repr(float(value))
    if text.endswith(".0"):
        text = text[:-2]
    return text


def _quote(text):
    return '"' + text.replace('"', '""') + '"'


def encode_text(text, encoding):
    if encoding in ("utf-16", "utf16", "UTF-16"):
        # Praat writes UTF-16 big-endian with a byte-order mark.
        return codecs.BOM_UTF16_BE + text.encode("utf-16-be", "replace")
    # Names read from pho text keep their bytes, even those that are not UTF-8.
    return text.encode("utf-8", "surrogateescape")


def textgrid_text(grid, short=False):
    f = format_time
    out = ['File type = "ooTextFile"', 'Object class = "TextGrid"', ""]
    if short:
        out += [f(grid.xmin), f(grid.xmax), "<exists>" if grid.tiers else "<absent>"]
        if grid.tiers:
            out.append(str(len(grid.tiers)))
        for tier in grid.tiers:
            out += [_quote(tier.kind), _quote(tier.name), f(tier.xmin), f(tier.xmax), str(len(tier.items))]
            for item in tier.items:
                if tier.kind == "IntervalTier":
                    out += [f(item.xmin), f(item.xmax), _quote(item.text)]
                else:
                    out += [f(item.time), _quote(item.mark)]
        return "\n".join(out) + "\n"
    out += ["xmin = %s " % f(grid.xmin), "xmax = %s " % f(grid.xmax)]
    if not grid.tiers:
        out.append("tiers? <absent> ")
        return "\n".join(out) + "\n"
    out += ["tiers? <exists> ", "size = %d " % len(grid.tiers), "item []: "]
    for n, tier in enumerate(grid.tiers, 1):
        out += ["    item [%d]:" % n,
                "        class = %s " % _quote(tier.kind),
                "        name = %s " % _quote(tier.name),
                "        xmin = %s " % f(tier.xmin),
                "        xmax = %s " % f(tier.xmax)]
        if tier.kind == "IntervalTier":
            out.append("        intervals: size = %d " % len(tier.items))
            for i, item in enumerate(tier.items, 1):
                out += ["        intervals [%d]:" % i,
                        "            xmin = %s " % f(item.xmin),
                        "            xmax = %s " % f(item.xmax),
                        "            text = %s " % _quote(item.text)]
        else:
            out.append("        points: size = %d " % len(tier.items))
            for i, item in enumerate(tier.items, 1):
                out += ["        points [%d]:" % i,
                        "            number = %s " % f(item.time),
                        "            mark = %s " % _quote(item.mark)]
    return "\n".join(out) + "\n"


def pitchtier_text(tier, short=False, hz_format=None):
    f = format_time
    h = hz_format or format_time
    out = ['File type = "ooTextFile"', 'Object class = "PitchTier"', ""]
    if short:
        out += [f(tier.xmin), f(tier.xmax), str(len(tier.points))]
        for p in tier.points:
            out += [f(p.time), h(p.hz)]
        return "\n".join(out) + "\n"
    out += ["xmin = %s " % f(tier.xmin), "xmax = %s " % f(tier.xmax),
            "points: size = %d " % len(tier.points)]
    for i, p in enumerate(tier.points, 1):
        out += ["points [%d]:" % i, "    number = %s " % f(p.time), "    value = %s " % h(p.hz)]
    return "\n".join(out) + "\n"


def write_textgrid(path, grid, short=False, encoding="utf-8"):
    with open(path, "wb") as f:
        f.write(encode_text(textgrid_text(grid, short), encoding))


def write_pitchtier(path, tier, short=False, encoding="utf-8", hz_format=None):
    with open(path, "wb") as f:
        f.write(encode_text(pitchtier_text(tier, short, hz_format), encoding))
