#!/usr/bin/env python3
"""Measures each voice and prints the quality table of docs/voices.md (or,
with --update FILE, rewrites the table between the FILE's markers
<!-- quality-table --> and <!-- /quality-table -->).

    tools/quenda-build/quality-table.py [--build BUILD] [--update docs/voices.md]

Voices: voices/kal16 and every voice of tools/quenda-build/festival/voices.list
built in BUILD/voices/ (make voices). Each speaks the examples of its language
(examples/*.pho, examples/it/*.pho; the demo's pitch ratio applied). Columns:

- clicks: `quenda-db clicks` per voiced second over all the examples, and the
  same for Festival's own rendering of the same pho with the source voice
  (tools/festival-render/festival-render.py), when Festival is installed;
- within / joins: `quenda-db check --quality`, the median relative RMS
  difference of consecutive voiced periods inside diphones and at joins;
- pause peak: the largest absolute sample inside the pauses (each `_` of
  100 ms or more, less 30 ms at either end), in dBFS, the median over the
  pauses and the largest;
- level: the median RMS of 20 ms frames within 30 dB of the loudest frame of
  each rendering, in dBFS (the median over all such frames).
"""
import argparse
import math
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import wave

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def voices(build):
    out = [("kal16", os.path.join(ROOT, "voices", "kal16"), "en", 1.0)]
    with open(os.path.join(ROOT, "tools", "quenda-build", "festival", "voices.list")) as f:
        for line in f:
            fields = line.split("#")[0].split()
            if len(fields) >= 4:
                out.append((fields[0], os.path.join(build, "voices", fields[0]), fields[2], float(fields[3])))
    return out


def examples(language):
    folder = os.path.join(ROOT, "examples") if language == "en" else os.path.join(ROOT, "examples", language)
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".pho"))


def read_wav(path):
    with wave.open(path, "rb") as w:
        data = w.readframes(w.getnframes())
        return w.getframerate(), struct.unpack("<%dh" % (len(data) // 2), data)


def pauses(pho, rate):
    """(start, end) sample ranges of the pauses of at least 100 ms, less 30 ms a side."""
    out, t = [], 0.0
    with open(pho, encoding="latin-1") as f:
        for line in f:
            fields = line.replace("(", " ").replace(")", " ").replace(",", " ").split()
            if not fields or line.lstrip().startswith((";", "#")):
                continue
            ms = float(fields[1])
            if fields[0] == "_" and ms >= 100:
                out.append((int((t + 30) * rate / 1000), int((t + ms - 30) * rate / 1000)))
            t += ms
    return out


def dbfs(x):
    return 20 * math.log10(max(x, 1e-9) / 32768.0)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def clicks_of(report):
    m = re.search(r"clicks=(\d+) voiced_seconds=([0-9.]+)", report.strip().splitlines()[-1])
    return int(m.group(1)), float(m.group(2))


def measure(name, path, language, ratio, build, tmp):
    quenda = os.path.join(build, "quenda")
    dbtool = os.path.join(build, "tools", "quenda-db", "quenda-db")
    row = {"voice": name}
    q_clicks = q_voiced = f_clicks = f_voiced = 0
    peaks, levels = [], []
    festival = shutil.which("festival") is not None
    for pho in examples(language):
        wav = os.path.join(tmp, name + "-" + os.path.basename(pho) + ".wav")
        cmd = [quenda] + (["-f", str(ratio)] if ratio != 1.0 else []) + [path, pho, wav]
        r = run(cmd)
        if r.returncode != 0:
            sys.exit(f"{' '.join(cmd)} failed: {r.stderr}")
        c, v = clicks_of(run([dbtool, "clicks", wav, "--labels", pho, "--db", path]).stdout)
        q_clicks, q_voiced = q_clicks + c, q_voiced + v
        rate, s = read_wav(wav)
        for a, b in pauses(pho, rate):
            if b > a:
                peaks.append(dbfs(max(abs(x) for x in s[a:b])))
        n = rate // 50
        frames = [math.sqrt(sum(x * x for x in s[i:i + n]) / n) for i in range(0, len(s) - n + 1, n)]
        loud = max(frames)
        levels += [dbfs(f) for f in frames if f > 0 and dbfs(f) >= dbfs(loud) - 30]
        if festival:
            fwav = wav + ".festival.wav"
            # The demo's pitch ratio, as Quenda spoke it.
            scaled = pho
            if ratio != 1.0:
                scaled = os.path.join(tmp, os.path.basename(pho))
                with open(pho, encoding="latin-1") as f, open(scaled, "w", encoding="latin-1") as g:
                    g.write(f";; F={ratio}\n" + f.read())
            r = run([sys.executable, os.path.join(ROOT, "tools", "festival-render", "festival-render.py"), scaled, fwav,
                     "--voice", name])
            if r.returncode == 0:
                c, v = clicks_of(run([dbtool, "clicks", fwav, "--labels", pho, "--silence", "_"]).stdout)
                f_clicks, f_voiced = f_clicks + c, f_voiced + v
            else:
                festival = False
    row["clicks"] = f"{q_clicks / q_voiced:.2f}" if q_voiced else "-"
    row["festival"] = f"{f_clicks / f_voiced:.2f}" if festival and f_voiced else "-"
    q = run([dbtool, "check", path, "--quality"]).stdout
    within = re.search(r"within diphones, consecutive voiced periods: \d+ pairs, median ([0-9.]+)", q)
    joins = re.search(r"at joins, .*?: \d+ pairs, median ([0-9.]+)", q)
    row["within"] = within.group(1) if within else "-"
    row["joins"] = joins.group(1) if joins else "-"
    row["pause"] = f"{statistics.median(peaks):.1f} / {max(peaks):.1f}" if peaks else "-"
    row["level"] = f"{statistics.median(levels):.1f}" if levels else "-"
    return row


def table(rows):
    lines = [
        "| voice | clicks / voiced s | Festival, same pho | periods within diphones | at joins | pause peak dBFS (median / max) | level dBFS |",
        "|---|---|---|---|---|---|---|",
    ]
    for r in rows:
        lines.append(f"| {r['voice']} | {r['clicks']} | {r['festival']} | {r['within']} | {r['joins']} | {r['pause']} | {r['level']} |")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--update", metavar="FILE")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, path, language, ratio in voices(build):
            if not os.path.exists(path):
                print(f"{path} is not built (make voices): left out", file=sys.stderr)
                continue
            rows.append(measure(name, path, language, ratio, build, tmp))
    text = table(rows)
    if not args.update:
        sys.stdout.write(text)
        return
    with open(args.update) as f:
        doc = f.read()
    start, end = "<!-- quality-table -->\n", "<!-- /quality-table -->"
    a, b = doc.find(start), doc.find(end)
    if a < 0 or b < a:
        sys.exit(f"{args.update} has no {start.strip()} ... {end} markers")
    with open(args.update, "w") as f:
        f.write(doc[:a + len(start)] + text + doc[b:])
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
