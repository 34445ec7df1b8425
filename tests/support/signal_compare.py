"""Decoding with real decoders and comparing samples, for the output tests:
ffmpeg or sox turns a file back into 16-bit samples; two sample lists are
aligned (a codec's delay) and compared by signal-to-noise ratio and by the
distance of their spectra."""

import array
import cmath
import math
import shutil
import subprocess
import sys


def decode(data, rate, tool=None, input_format=None, input_rate=None):
    """The samples (array 'h') of encoded bytes, decoded at rate, mono; raw
    input (input_format s16le) is at input_rate."""
    tool = tool or ("ffmpeg" if shutil.which("ffmpeg") else "sox")
    if tool == "ffmpeg":
        cmd = ["ffmpeg", "-hide_banner", "-loglevel", "error"]
        if input_format:
            cmd += ["-f", input_format]
        if input_rate:
            cmd += ["-ar", str(input_rate), "-ac", "1"]
        cmd += ["-i", "pipe:0", "-f", "s16le", "-acodec", "pcm_s16le", "-ac", "1", "-ar", str(rate), "pipe:1"]
    else:
        cmd = ["sox", "-V1"] + (["-t", input_format] if input_format else []) + \
              ["-", "-t", "raw", "-e", "signed", "-b", "16", "-c", "1", "-L", "-", "rate", "-v", str(rate)]
    out = subprocess.run(cmd, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True).stdout
    samples = array.array("h")
    samples.frombytes(out[:len(out) // 2 * 2])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def _dot(a, b, lag, step):
    # sum a[i] * b[i + lag] over i, every step samples
    start = max(0, -lag)
    end = min(len(a), len(b) - lag)
    return sum(a[i] * b[i + lag] for i in range(start, end, step))


def best_lag(reference, other, max_lag):
    """The lag of other against reference (other[i + lag] ~ reference[i])
    that correlates best: coarsely on every 8th sample, then exactly."""
    coarse = max(range(-max_lag, max_lag + 1, 4), key=lambda lag: _dot(reference, other, lag, 8))
    return max(range(coarse - 4, coarse + 5), key=lambda lag: _dot(reference, other, lag, 1))


def snr_db(reference, other, lag=0):
    """Signal-to-noise ratio of other against reference at lag, over the
    reference's length (what other lacks counts as noise)."""
    signal = noise = 0.0
    for i, r in enumerate(reference):
        j = i + lag
        o = other[j] if 0 <= j < len(other) else 0
        signal += r * r
        noise += (r - o) * (r - o)
    return float("inf") if noise == 0 else 10 * math.log10(signal / noise)


def _spectrum(frame):
    n = len(frame)
    window = [0.5 - 0.5 * math.cos(2 * math.pi * k / n) for k in range(n)]
    x = [complex(frame[k] * window[k]) for k in range(n)]
    # An iterative radix-2 FFT: n is a power of two.
    bits = n.bit_length() - 1
    x = [x[int(format(k, "0%db" % bits)[::-1], 2)] for k in range(n)]
    size = 2
    while size <= n:
        w = cmath.exp(-2j * math.pi / size)
        for start in range(0, n, size):
            t = 1
            for k in range(size // 2):
                a, b = x[start + k], x[start + k + size // 2] * t
                x[start + k], x[start + k + size // 2] = a + b, a - b
                t *= w
        size *= 2
    return [abs(v) for v in x[: n // 2]]


def spectral_distance_db(reference, other, lag=0, frame=256, hop=512):
    """The mean distance in dB between the two signals' short-time spectra
    (bands 62.5 Hz wide at 16 kHz), over the frames where the reference is
    not silent; the spectra are floored 60 dB below the loudest bin."""
    frames = []
    for start in range(0, len(reference) - frame, hop):
        ref = reference[start:start + frame]
        if max(abs(v) for v in ref) < 300:
            continue
        oth = [other[start + lag + k] if 0 <= start + lag + k < len(other) else 0 for k in range(frame)]
        frames.append((_spectrum(ref), _spectrum(oth)))
    peak = max(max(r) for r, _ in frames)
    floor = peak / 1000.0
    total = count = 0
    for r, o in frames:
        for a, b in zip(r, o):
            total += abs(20 * math.log10(max(a, floor) / max(b, floor)))
            count += 1
    return total / count
