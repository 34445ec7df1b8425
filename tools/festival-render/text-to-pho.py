#!/usr/bin/env python3
"""Writes a pho file for a sentence with Festival's own front end and the
phoneme set of a Quenda voice: segments, durations and F0 targets as Festival
predicts them, pitch positions in percent of each phone, the silence (`pau`,
or `#` in Italian) written as `_`.

    text-to-pho.py [--voice VOICE] "Some text." > sentence.pho

VOICE is kal16 (the default) or ked16 for English, lp16 or pc16 for Italian
(Festival's Italian front end, Debian's festlex-ifd with festvox-italp16k or
festvox-itapc16k).
"""
import os
import subprocess
import sys
import tempfile

# Quenda voice: (Festival voice, its silence, what the pho's comment calls it,
# the text encoding its front end reads: the Italian one reads Latin-1).
VOICES = {
    "kal16": ("kal_diphone", "pau", "the kal voice (English)", "utf-8"),
    "ked16": ("ked_diphone", "pau", "the ked voice (English)", "utf-8"),
    "lp16": ("lp_diphone", "#", "the lp voice (Italian)", "latin-1"),
    "pc16": ("pc_diphone", "#", "the pc voice (Italian)", "latin-1"),
}


def main():
    args = sys.argv[1:]
    # -h or --help where an option may stand (not as the text to speak).
    if args[:1] in (["-h"], ["--help"]) or (args[:1] == ["--voice"] and args[2:3] in (["-h"], ["--help"])):
        print(__doc__.strip())
        return
    voice = "kal16"
    if len(args) == 3 and args[0] == "--voice":
        voice = args[1]
        args = args[2:]
    if len(args) != 1 or voice not in VOICES:
        sys.exit(__doc__.strip())
    festival_voice, silence, described, encoding = VOICES[voice]
    text = args[0].replace("\\", "\\\\").replace('"', '\\"')
    script = f"""(voice_{festival_voice})
(set! utt (utt.synth (Utterance Text "{text}")))
(mapcar (lambda (s)
  (format t "S %s %f %f\\n" (item.name s) (item.feat s "segment_start") (item.feat s "segment_duration"))
  (mapcar (lambda (t0) (format t "T %f %f\\n" (item.feat t0 "pos") (item.feat t0 "f0")))
          (if (item.relation s 'Target) (item.daughters (item.relation s 'Target)) nil)))
  (utt.relation.items utt 'Segment))
"""
    with tempfile.NamedTemporaryFile("w", suffix=".scm", delete=False, encoding=encoding, errors="replace") as f:
        f.write(script)
        scm = f.name
    try:
        out = subprocess.run(["festival", "-b", scm], capture_output=True, check=True).stdout.decode(encoding, "replace")
    finally:
        os.unlink(scm)
    phones = []
    for line in out.splitlines():
        fields = line.split()
        if fields and fields[0] == "S":
            phones.append([fields[1], float(fields[2]), float(fields[3]), []])
        elif fields and fields[0] == "T" and phones:
            phones[-1][3].append((float(fields[1]), float(fields[2])))
    print(f"; {args[0]}")
    print(f"; phones, durations and pitch targets from Festival's front end with {described}")
    for name, start, duration, targets in phones:
        name = "_" if name == silence else name
        pairs = []
        for pos, f0 in targets:
            percent = 0.0 if duration <= 0 else max(0.0, min(100.0, 100.0 * (pos - start) / duration))
            pairs.append(f"{percent:.0f} {f0:.0f}")
        print(" ".join([name, f"{duration * 1000:.0f}"] + pairs))


if __name__ == "__main__":
    main()
