#!/usr/bin/env python3
"""The audio on standard output, read through a pipe by the readers people
use, must come out as the very samples of the headerless output; each row
of READS says which format each reader reads that way (the README's table).
A reader that is not installed is left out, and said so.

usage: stream_readers_test.py QUENDA VOICE PHO
"""
import os
import shutil
import subprocess
import sys
import tempfile

QUENDA, VOICE, PHO = sys.argv[1:4]
SYSTEM_PYTHON = "/usr/bin/python3"  # Debian's, which has python3-soundfile

work = tempfile.mkdtemp(prefix="quenda-streams-")


def speak(output):
    return subprocess.run([QUENDA, VOICE, PHO, output], stdout=subprocess.PIPE, check=True).stdout


def praat(fmt):
    """Praat reads no pipe: the stream, saved as it came, then read."""
    script = os.path.join(work, "read.praat")
    with open(script, "w") as f:
        f.write("form Read\n sentence In x\n sentence Out y\nendform\n"
                "Read from file: in$\nSave as raw 16-bit little-endian file: out$\n")
    saved = os.path.join(work, "stream." + fmt)
    out = os.path.join(work, "praat.raw")
    return (["sh", "-c", 'cat > "$1" && praat --run "$2" "$1" "$3" >&2 && cat "$3"', "praat", saved, script, out],
            "praat")


def soundfile_reader():
    code = ("import soundfile, sys\n"
            "data, rate = soundfile.read('/dev/stdin', dtype='int16')\n"
            "sys.stdout.buffer.write(data.astype('<i2').tobytes())\n")
    return [SYSTEM_PYTHON, "-c", code]


def wave_reader():
    code = ("import wave, sys\n"
            "w = wave.open(sys.stdin.buffer)\n"
            "sys.stdout.buffer.write(w.readframes(1 << 30))\n")
    return [sys.executable, "-c", code]


def available(reader):
    if reader == "python3-soundfile":
        return subprocess.run([SYSTEM_PYTHON, "-c", "import soundfile"], capture_output=True).returncode == 0
    if reader == "python wave":
        return True
    return shutil.which(reader.split()[0]) is not None


def command(reader, fmt):
    if reader == "sox":
        return ["sox", "-t", fmt, "-", "-t", "raw", "-e", "signed", "-b", "16", "-L", "-"]
    if reader == "ffmpeg":
        return ["ffmpeg", "-v", "error", "-f", fmt, "-i", "pipe:0", "-f", "s16le", "pipe:1"]
    if reader == "sndfile-convert":
        out = os.path.join(work, "sndfile.wav")
        return ["sh", "-c", 'sndfile-convert -pcm16 /dev/stdin "$1" >&2 && sox "$1" -t raw -', "x", out]
    if reader == "python3-soundfile":
        return soundfile_reader()
    if reader == "python wave":
        return wave_reader()
    if reader == "praat":
        return praat(fmt)[0]
    raise ValueError(reader)


# reader: the formats it reads from a pipe sample for sample, then those it
# refuses or misreads (a reader that starts reading one fails the test, so
# that the README is told).
READS = [
    # reader,            reads,                   refuses or misreads
    ("sox",              ["wav", "aiff", "au"],   []),
    ("ffmpeg",           ["wav", "aiff", "au"],   []),
    ("sndfile-convert",  ["wav", "aiff", "au"],   []),
    ("python3-soundfile", ["wav", "aiff"],        ["au"]),   # it allocates the unknown length
    ("python wave",      ["wav"],                 []),
    ("praat",            ["wav", "au"],           ["aiff"]),  # a saved stream; AIFF needs its count
]
# What a reader may print while reading correctly.
HARMLESS = {("sox", "wav"): "Premature EOF"}

raw = speak("-")
assert len(raw) > 10000, "the program spoke too little"
failures = []
left_out = []
for reader, reads, refuses in READS:
    if not available(reader):
        left_out.append(reader)
        continue
    for fmt in reads + refuses:
        stream = speak("-." + fmt)
        r = subprocess.run(command(reader, fmt), input=stream, capture_output=True)
        err = r.stderr.decode("utf-8", "replace")
        exact = r.returncode == 0 and r.stdout == raw
        if fmt in reads:
            if not exact:
                failures.append("%s does not read %s from a pipe (status %d, %d of %d bytes): %s"
                                % (reader, fmt, r.returncode, len(r.stdout), len(raw), err[-300:]))
            elif err.strip() and HARMLESS.get((reader, fmt), "\0") not in err:
                failures.append("%s reads %s but says: %s" % (reader, fmt, err[-300:]))
        elif exact:
            failures.append("%s now reads %s from a pipe: move it to the formats it reads, and tell the README"
                            % (reader, fmt))
shutil.rmtree(work, ignore_errors=True)
if left_out:
    print("not installed, left out: " + ", ".join(left_out))
for f in failures:
    print("FAIL: " + f)
sys.exit(1 if failures else 0)
