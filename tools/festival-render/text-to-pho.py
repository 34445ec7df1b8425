#!/usr/bin/env python3
"""Writes a pho file for a sentence with Festival's own front end and the kal
voice's phoneme set: segments, durations and F0 targets as Festival predicts
them, pitch positions in percent of each phone, `pau` written as `_`.

    text-to-pho.py "Some text." > sentence.pho
"""
import os
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    text = sys.argv[1].replace("\\", "\\\\").replace('"', '\\"')
    script = f"""(voice_kal_diphone)
(set! utt (utt.synth (Utterance Text "{text}")))
(mapcar (lambda (s)
  (format t "S %s %f %f\\n" (item.name s) (item.feat s "segment_start") (item.feat s "segment_duration"))
  (mapcar (lambda (t0) (format t "T %f %f\\n" (item.feat t0 "pos") (item.feat t0 "f0")))
          (if (item.relation s 'Target) (item.daughters (item.relation s 'Target)) nil)))
  (utt.relation.items utt 'Segment))
"""
    with tempfile.NamedTemporaryFile("w", suffix=".scm", delete=False) as f:
        f.write(script)
        scm = f.name
    try:
        out = subprocess.run(["festival", "-b", scm], capture_output=True, text=True, check=True).stdout
    finally:
        os.unlink(scm)
    phones = []
    for line in out.splitlines():
        fields = line.split()
        if fields and fields[0] == "S":
            phones.append([fields[1], float(fields[2]), float(fields[3]), []])
        elif fields and fields[0] == "T" and phones:
            phones[-1][3].append((float(fields[1]), float(fields[2])))
    print(f"; {sys.argv[1]}")
    print("; phones, durations and pitch targets from Festival's front end with the kal voice")
    for name, start, duration, targets in phones:
        name = "_" if name == "pau" else name
        pairs = []
        for pos, f0 in targets:
            percent = 0.0 if duration <= 0 else max(0.0, min(100.0, 100.0 * (pos - start) / duration))
            pairs.append(f"{percent:.0f} {f0:.0f}")
        print(" ".join([name, f"{duration * 1000:.0f}"] + pairs))


if __name__ == "__main__":
    main()
