"""Pho phones to and from a Praat TextGrid (and PitchTier); speech timings
to label files.

The pho timeline: each phone is one interval of the phone tier, end to end
from 0 s; each pitch point is a PitchTier point at the phone's start plus its
percent of the phone's length; each flush line is a point of a "flush" point
tier. Reading back, a pitch point belongs to the interval that holds it, a
point on a boundary to the interval that starts there (to the last interval
at the grid's end). Times are written as the shortest text that reads back to
the same double, and a point at 100 % of a phone that is not the last is put
one double before the boundary, so that the way back finds every phone's
32-bit duration and every point's 32-bit percent again.
"""

import decimal
import json
import math
import shlex

from . import praat
from .pho import LINE_SIZE, MAX_PHONE_MS, Flush, Phone, format_float, phone_line, pho_text, to_float32

__all__ = ["ConvertError", "pho_to_grid", "grid_to_pho", "read_map", "labels_textgrid",
           "labels_json", "labels_audacity", "labels_srt", "Timings", "read_timings", "timings_text",
           "timings_textgrid", "timings_json", "timings_audacity", "timings_srt"]

PHONE_TIER = "phones"
FLUSH_TIER = "flush"


class ConvertError(ValueError):
    def __init__(self, path, line, message):
        self.path, self.line, self.message = path, line, message
        where = "%s:%d" % (path, line) if line else str(path)
        super().__init__("%s: %s" % (where, message))


# ---- pho -> TextGrid ---------------------------------------------------------

def _locate(starts, ends, t):
    """Index of the interval that holds time t (boundaries belong to the
    interval that starts there, the grid's end to the last); -1 outside."""
    lo, hi = 0, len(starts)
    if hi == 0 or t < starts[0] or t > ends[-1]:
        return -1
    while lo < hi:
        mid = (lo + hi) // 2
        if ends[mid] <= t:
            lo = mid + 1
        else:
            hi = mid
    return min(lo, len(starts) - 1)


def _percent(t, start, end):
    return to_float32((t - start) / (end - start) * 100.0)


def pho_to_grid(items, path="<pho>"):
    """(TextGrid, PitchTier) of the pho items' own timeline."""
    # The timeline is summed in decimal from each value's shortest text, so
    # that the times read as people wrote them (0.29, not 0.29000000000000004);
    # each time is then the double nearest to its decimal.
    starts, ends, phones, exact = [], [], [], []
    flushes = []
    t = decimal.Decimal(0)
    ctx = decimal.Context(prec=60)
    for item in items:
        if isinstance(item, Flush):
            flushes.append(praat.Point(float(t), "#"))
            continue
        if not item.duration > 0:
            raise ConvertError(path, item.line,
                               "phone '%s' lasts %s ms: a TextGrid interval needs a positive length"
                               % (item.name, format_float(item.duration)))
        length = ctx.divide(decimal.Decimal(format_float(item.duration)), 1000)
        end = ctx.add(t, length)
        starts.append(float(t))
        ends.append(float(end))
        exact.append((t, length))
        phones.append(item)
        t = end
    if not phones:
        raise ConvertError(path, 0, "no phones: a TextGrid needs at least one interval")
    total = ends[-1]
    intervals = [praat.Interval(s, e, p.name) for s, e, p in zip(starts, ends, phones)]
    pitch = []
    last_time = -math.inf
    for i, p in enumerate(phones):
        for percent, hz in p.points:
            where = "pitch point (%s,%s) of phone '%s'" % (format_float(percent), format_float(hz), p.name)
            start, length = exact[i]
            time = float(ctx.add(start, ctx.multiply(ctx.divide(decimal.Decimal(format_float(percent)), 100), length)))
            # Nudge by whole doubles toward the phone's inside until the way
            # back finds this phone and this percent.
            found = False
            for _ in range(4):
                if _locate(starts, ends, time) == i and _percent(time, starts[i], ends[i]) == percent:
                    found = True
                    break
                time = math.nextafter(time, starts[i] if time > starts[i] else ends[i])
            if not found:
                raise ConvertError(path, p.line, "%s lies outside the phone: a PitchTier cannot keep it there" % where)
            if time < last_time:
                raise ConvertError(path, p.line, "%s comes before the point ahead of it: "
                                   "a PitchTier keeps its points in time order" % where)
            last_time = time
            pitch.append(praat.PitchPoint(time, hz))
    tiers = [praat.IntervalTier(PHONE_TIER, 0.0, total, intervals)]
    if flushes:
        tiers.append(praat.TextTier(FLUSH_TIER, 0.0, total, flushes))
    return praat.TextGrid(0.0, total, tiers), praat.PitchTier(0.0, total, pitch)


# ---- TextGrid -> pho ---------------------------------------------------------

def read_map(path):
    """A label table: one 'LABEL NAME' a line, # comments, "" quoting (so
    "" is the empty label). Returns {label: name}."""
    table = {}
    try:
        with open(path, "rb") as f:
            text = praat.decode(f.read(), path)
    except OSError as e:
        raise ConvertError(path, 0, "cannot read the file (%s)" % (e.strerror or e))
    for number, line in enumerate(text.splitlines(), 1):
        try:
            words = shlex.split(line, comments=True)
        except ValueError as e:
            raise ConvertError(path, number, "cannot read this line (%s)" % e)
        if not words:
            continue
        if len(words) != 2:
            raise ConvertError(path, number, "a line of the table is LABEL NAME, not %d words" % len(words))
        label, name = words
        if label in table:
            raise ConvertError(path, number, "label '%s' is mapped twice" % label)
        _check_name(name, path, number)
        table[label] = name
    return table


def _check_name(name, path, line):
    if not name or any(c.isspace() for c in name):
        raise ConvertError(path, line, "'%s' cannot be a phone name in pho text (empty or with white space)" % name)
    if len(name.encode("utf-8", "surrogateescape")) > 255:
        raise ConvertError(path, line, "a phone name longer than 255 bytes")


def _phone_tier(grid, tier_name, path):
    tier = grid.tier(tier_name)
    if tier is None:
        intervals = [t for t in grid.tiers if t.kind == "IntervalTier"]
        names = ", ".join("'%s'" % t.name for t in grid.tiers) or "none"
        raise ConvertError(path, 0, "no tier named '%s' (the tiers: %s)%s" % (
            tier_name, names, "; choose one with --tier" if intervals else ""))
    if tier.kind != "IntervalTier":
        raise ConvertError(path, tier.line, "tier '%s' is a point tier, not an interval tier" % tier_name)
    if not tier.intervals:
        raise ConvertError(path, tier.line, "tier '%s' has no intervals" % tier_name)
    prev = None
    for iv in tier.intervals:
        if not iv.xmax > iv.xmin:
            raise ConvertError(path, iv.line, "an empty interval ('%s' from %s s to %s s)" % (
                iv.text, praat.format_time(iv.xmin), praat.format_time(iv.xmax)))
        if prev is not None:
            if iv.xmin < prev.xmax:
                raise ConvertError(path, iv.line, "interval '%s' (from %s s) overlaps the one before it (to %s s)" % (
                    iv.text, praat.format_time(iv.xmin), praat.format_time(prev.xmax)))
            if iv.xmin > prev.xmax:
                raise ConvertError(path, iv.line, "interval '%s' starts at %s s, after a gap from %s s" % (
                    iv.text, praat.format_time(iv.xmin), praat.format_time(prev.xmax)))
        prev = iv
    return tier


def grid_to_pho(grid, pitch=None, tier_name=PHONE_TIER, table=None, silence="_", phonemes=None,
                grid_path="<grid>", pitch_path="<pitch>", map_path="<map>"):
    """The pho items (Phone and Flush) for a TextGrid's phone tier, with the
    pitch points of an optional PitchTier. Labels go through table when one
    is given (every label must be in it); an empty label is the silence
    unless the table maps it. With phonemes (a set of names), every name
    must be one of them."""
    tier = _phone_tier(grid, tier_name, grid_path)
    ivs = tier.intervals
    starts = [iv.xmin for iv in ivs]
    ends = [iv.xmax for iv in ivs]
    names = []
    for iv in ivs:
        label = iv.text.strip()
        if table is not None and label in table:
            name = table[label]
        elif table is not None and label:
            raise ConvertError(grid_path, iv.line, "unknown label '%s': it is not in %s" % (label, map_path))
        elif not label:
            name = silence
        else:
            name = label
        _check_name(name, grid_path, iv.line)
        if phonemes is not None and name not in phonemes:
            shown = name if name == label else "%s (from '%s')" % (name, label)
            raise ConvertError(grid_path, iv.line, "unknown label %s: the voice has no phoneme of that name" % (
                "'%s'" % shown if name == label else shown))
        names.append(name)
    points = [[] for _ in ivs]
    if pitch is not None:
        prev_time = -math.inf
        for pt in pitch.points:
            i = _locate(starts, ends, pt.time)
            if i < 0:
                raise ConvertError(pitch_path, pt.line, "pitch point at %s s lies outside the grid's phones (%s s to %s s)" % (
                    praat.format_time(pt.time), praat.format_time(starts[0]), praat.format_time(ends[-1])))
            if pt.time < prev_time:
                raise ConvertError(pitch_path, pt.line, "pitch point at %s s comes before the point ahead of it" % (
                    praat.format_time(pt.time)))
            if not (pt.hz > 0 and math.isfinite(to_float32(pt.hz))):
                raise ConvertError(pitch_path, pt.line, "pitch point at %s s has a frequency of %s Hz" % (
                    praat.format_time(pt.time), pt.hz))
            prev_time = pt.time
            points[i].append((_percent(pt.time, starts[i], ends[i]), to_float32(pt.hz)))
    flushes = []
    ftier = grid.tier(FLUSH_TIER)
    if ftier is not None and ftier.kind == "TextTier":
        for pt in ftier.points:
            i = _locate(starts, ends, pt.time)
            if pt.time == ends[-1]:
                i = len(ivs)
            elif i < 0:
                raise ConvertError(grid_path, pt.line, "flush point at %s s lies outside the grid's phones" % (
                    praat.format_time(pt.time)))
            elif pt.time != starts[i]:
                raise ConvertError(grid_path, pt.line, "flush point at %s s lies inside interval '%s': "
                                   "a flush goes between phones" % (praat.format_time(pt.time), ivs[i].text))
            flushes.append(i)
        flushes.sort()
    items = []
    f = 0
    for i, iv in enumerate(ivs):
        while f < len(flushes) and flushes[f] == i:
            items.append(Flush(iv.line))
            f += 1
        duration = to_float32((iv.xmax - iv.xmin) * 1000.0)
        if not duration <= MAX_PHONE_MS:
            raise ConvertError(grid_path, iv.line, "interval '%s' lasts %s s; a phone lasts at most %d s" % (
                iv.text, praat.format_time(iv.xmax - iv.xmin), MAX_PHONE_MS // 1000))
        phone = Phone(names[i], duration, points[i], iv.line)
        length = len(phone_line(phone.name, phone.duration, phone.points).encode("utf-8", "surrogateescape"))
        if length >= LINE_SIZE - 1:
            raise ConvertError(grid_path, iv.line, "interval '%s' gets %d pitch points, too many for one pho "
                               "line (at most %d characters): thin the PitchTier out first (in Praat, "
                               "Stylize...)" % (iv.text, len(phone.points), LINE_SIZE - 2))
        items.append(phone)
    while f < len(flushes):
        items.append(Flush(0))
        f += 1
    return items


# ---- Speech timings -> label files ----------------------------------------------

def _spans(records, total):
    """(first, end, label) spans of the records with samples, gaps filled
    with empty labels so that the tier covers 0 to total."""
    out = []
    at = 0
    for first, end, label in records:
        if end <= first:
            continue
        if first > at:
            out.append((at, first, ""))
        elif first < at:
            first = at  # never overlap in a TextGrid
            if end <= first:
                continue
        out.append((first, end, label))
        at = end
    if at < total:
        out.append((at, total, ""))
    return out


def _phone_records(speech):
    return [(p.first, p.end, p.name) for p in speech.phones]


def _diphone_records(speech):
    return [(d.first, d.end, "%s-%s" % (d.left, d.right)) for d in speech.diphones]


def labels_textgrid(speech):
    rate = float(speech.rate)
    total = len(speech.samples)
    end = total / rate
    tiers = []
    for name, records in (("phones", _phone_records(speech)), ("diphones", _diphone_records(speech))):
        ivs = [praat.Interval(a / rate, b / rate, label) for a, b, label in _spans(records, total)]
        if not ivs:
            ivs = [praat.Interval(0.0, end, "")]
        tiers.append(praat.IntervalTier(name, 0.0, end, ivs))
    return praat.TextGrid(0.0, end, tiers)


def labels_json(speech):
    rate = speech.rate

    def phone(p):
        return {"name": p.name, "first": p.first, "last": p.last, "count": p.count,
                "start": p.first / rate, "end": p.end / rate}

    def diphone(d):
        return {"left": d.left, "right": d.right, "first": d.first, "boundary": d.boundary, "last": d.last,
                "count": d.count, "start": d.first / rate, "boundary_time": d.boundary / rate,
                "end": d.end / rate}

    doc = {"rate": rate, "samples": len(speech.samples), "phones": [phone(p) for p in speech.phones],
           "diphones": [diphone(d) for d in speech.diphones]}
    return json.dumps(doc, indent=1, ensure_ascii=False) + "\n"


def labels_audacity(speech, level="phones"):
    rate = float(speech.rate)
    records = _phone_records(speech) if level == "phones" else _diphone_records(speech)
    return "".join("%.6f\t%.6f\t%s\n" % (a / rate, b / rate, label)
                   for a, b, label in records if b > a)


def _srt_time(sample, rate):
    ms = (sample * 1000 + rate // 2) // rate
    h, ms = divmod(ms, 3600000)
    m, ms = divmod(ms, 60000)
    s, ms = divmod(ms, 1000)
    return "%02d:%02d:%02d,%03d" % (h, m, s, ms)


def labels_srt(speech, level="phones"):
    rate = int(speech.rate)
    records = _phone_records(speech) if level == "phones" else _diphone_records(speech)
    out = []
    n = 0
    for a, b, label in records:
        if b <= a:
            continue
        n += 1
        out.append("%d\n%s --> %s\n%s\n" % (n, _srt_time(a, rate), _srt_time(b, rate), label))
    return "\n".join(out)


# ---- Text timings -> label files ------------------------------------------------
# The sentences, words, marks and phones of spoken text (Synth.say, or
# quenda-say --timings) in the same label formats.

class Timings:
    """What the label writers need of spoken text: its rate, its length in
    samples, its events (quenda.TextEvent, or the same fields) and,
    optionally, the text the offsets count in (bytes)."""

    def __init__(self, rate, samples, events, text=None):
        self.rate, self.samples, self.events, self.text = rate, samples, events, text

    @classmethod
    def of(cls, speech, text=None):
        return cls(speech.rate, len(speech.samples), speech.events,
                   text.encode("utf-8", "surrogateescape") if isinstance(text, str) else text)

    def of_kind(self, kind):
        return [e for e in self.events if e.kind == kind]


_TIMINGS_HEAD = "quenda-timings"


def _escape(name):
    return name.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def _unescape(name):
    out, i = [], 0
    while i < len(name):
        c = name[i]
        if c == "\\" and i + 1 < len(name):
            out.append({"t": "\t", "n": "\n"}.get(name[i + 1], name[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def timings_text(timings):
    """The events as the lines quenda-say hands to quenda-pho: a head line
    "quenda-timings RATE SAMPLES", then "KIND FIRST COUNT OFFSET LENGTH NAME"
    with tabs between, the name's tab, newline and backslash escaped."""
    lines = ["%s\t%d\t%d\n" % (_TIMINGS_HEAD, timings.rate, timings.samples)]
    for e in timings.events:
        lines.append("%s\t%d\t%d\t%d\t%d\t%s\n" % (e.kind, e.first, e.count, e.text_offset, e.text_length,
                                                   _escape(e.name)))
    return "".join(lines)


def read_timings(path, data, text=None):
    """Timings from the lines of timings_text (bytes or str)."""
    from . import TextEvent  # the package's record
    if isinstance(data, bytes):
        data = data.decode("utf-8", "surrogateescape")
    lines = data.split("\n")
    head = lines[0].split("\t")
    if len(head) != 3 or head[0] != _TIMINGS_HEAD:
        raise ConvertError(path, 1, "not a timings file (its first line is not '%s RATE SAMPLES')" % _TIMINGS_HEAD)
    try:
        rate, samples = int(head[1]), int(head[2])
    except ValueError:
        raise ConvertError(path, 1, "the rate and the length are whole numbers")
    events = []
    for number, line in enumerate(lines[1:], 2):
        if not line:
            continue
        fields = line.split("\t", 5)
        if len(fields) != 6 or fields[0] not in ("sentence", "word", "mark", "phone"):
            raise ConvertError(path, number, "an event is KIND FIRST COUNT OFFSET LENGTH NAME")
        try:
            numbers = [int(f) for f in fields[1:5]]
        except ValueError:
            raise ConvertError(path, number, "the positions are whole numbers")
        events.append(TextEvent(fields[0], _unescape(fields[5]), *numbers))
    return Timings(rate, samples, events, text)


def _word_text(timings, e):
    if timings.text is None or e.text_length == 0:
        return None
    return timings.text[e.text_offset:e.text_offset + e.text_length].decode("utf-8", "surrogateescape")


def timings_textgrid(timings):
    """Tiers "sentences", "words" and "phones" (intervals) and "marks" (points)."""
    rate = float(timings.rate)
    total = timings.samples
    end = total / rate
    tiers = []
    for name, kind in (("sentences", "sentence"), ("words", "word"), ("phones", "phone")):
        records = []
        for e in timings.of_kind(kind):
            label = e.name if kind != "sentence" else (_word_text(timings, e) or "")
            records.append((e.first, e.end, label))
        ivs = [praat.Interval(a / rate, b / rate, label) for a, b, label in _spans(records, total)]
        if not ivs:
            ivs = [praat.Interval(0.0, end, "")]
        tiers.append(praat.IntervalTier(name, 0.0, end, ivs))
    marks = [praat.Point(e.first / rate, e.name) for e in timings.of_kind("mark")]
    tiers.append(praat.TextTier("marks", 0.0, end, marks))
    return praat.TextGrid(0.0, end, tiers)


def timings_json(timings):
    rate = timings.rate

    def span(e, extra):
        d = {"first": e.first, "count": e.count, "start": e.first / rate, "end": e.end / rate}
        d.update(extra)
        return d

    def with_text(e):
        d = {"text_offset": e.text_offset, "text_length": e.text_length}
        t = _word_text(timings, e)
        if t is not None:
            d["text"] = t
        return d

    doc = {"rate": rate, "samples": timings.samples,
           "sentences": [span(e, with_text(e)) for e in timings.of_kind("sentence")],
           "words": [span(e, dict(name=e.name, **with_text(e))) for e in timings.of_kind("word")],
           "marks": [{"name": e.name, "first": e.first, "time": e.first / rate} for e in timings.of_kind("mark")],
           "phones": [span(e, {"name": e.name}) for e in timings.of_kind("phone")]}
    return json.dumps(doc, indent=1, ensure_ascii=False) + "\n"


def timings_audacity(timings, level="words"):
    """Region labels of the words (or phones), point labels of the marks."""
    rate = float(timings.rate)
    kind = "word" if level == "words" else "phone"
    rows = [(e.first, e.end, e.name) for e in timings.of_kind(kind) if e.count > 0]
    rows += [(e.first, e.first, e.name) for e in timings.of_kind("mark")]
    rows.sort(key=lambda r: (r[0], r[1]))
    return "".join("%.6f\t%.6f\t%s\n" % (a / rate, b / rate, label) for a, b, label in rows)


def timings_srt(timings, level="words"):
    """A cue for each word (or sentence, or phone)."""
    rate = int(timings.rate)
    kind = {"words": "word", "sentences": "sentence", "phones": "phone"}[level]
    out = []
    n = 0
    for e in timings.of_kind(kind):
        if e.count <= 0:
            continue
        n += 1
        label = e.name if kind != "sentence" else (_word_text(timings, e) or "")
        out.append("%d\n%s --> %s\n%s\n" % (n, _srt_time(e.first, rate), _srt_time(e.end, rate), label))
    return "\n".join(out)


def phones_text(items, header=None):
    return pho_text(items, header)
