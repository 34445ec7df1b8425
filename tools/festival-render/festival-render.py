#!/usr/bin/env python3
"""Renders a pho file with Festival's kal diphone voice (or the Festival voice
a Quenda voice was built from, --voice), with exactly the pho's segments,
durations and pitch targets, so that Quenda's rendering of the same file can
be compared with it.

    festival-render.py IN.pho OUT.wav [--voice VOICE] [--rename OLD=NEW ...] [--keep-scheme FILE] [--scheme-only]

VOICE is kal16 (the default), ked16, lp16 or pc16: Festival's kal, ked, lp or
pc diphone voice (the Italian ones call the silence `#`).

The utterance is built from its segments (Festival's Segments input: each
segment with its duration and its F0 targets), not from text, so Festival
chooses nothing but the diphones. The silence `_` is renamed to `pau` unless
--rename says otherwise. Festival needs at least one F0 target and fails on
targets of 600 Hz and above: such input is refused here with a message.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

# Quenda voice: (Festival voice, its silence).
VOICES = {
    "kal16": ("kal_diphone", "pau"),
    "ked16": ("ked_diphone", "pau"),
    "lp16": ("lp_diphone", "#"),
    "pc16": ("pc_diphone", "#"),
}

NAME = re.compile(r"^[A-Za-z0-9_@!:.^+~#$]+$")


def parse_pho(path):
    """(name, duration ms, [(percent, Hz)]) per phone line, as the pho reader
    takes them: comments (;), flush lines (#) and blank lines skipped; the
    ;; T= and ;; F= escapes applied."""
    phones = []
    time_ratio = 1.0
    freq_ratio = 1.0
    with open(path, encoding="latin-1") as f:
        for number, line in enumerate(f, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            if text.startswith(";"):
                m = re.match(r";;\s*([TF])\s*=\s*([-+0-9.eE]+)", text)
                if m:
                    if m.group(1) == "T":
                        time_ratio = float(m.group(2))
                    else:
                        freq_ratio = float(m.group(2))
                continue
            fields = text.replace("(", " ").replace(")", " ").replace(",", " ").split()
            try:
                values = [float(v) for v in fields[1:]]
            except ValueError:
                sys.exit(f"{path}:{number}: not a phone line: {text}")
            if not values or len(values) % 2 != 1:
                sys.exit(f"{path}:{number}: expected a duration and pitch pairs: {text}")
            pairs = [(values[i], values[i + 1] * freq_ratio) for i in range(1, len(values), 2)]
            phones.append((fields[0], values[0] * time_ratio, pairs))
    return phones


def scheme_for(phones, renames, wav_path, festival_voice="kal_diphone"):
    segments = []
    targets = 0
    for name, duration_ms, pairs in phones:
        name = renames.get(name, name)
        if not NAME.match(name):
            sys.exit(f"phone name {name!r} cannot be given to Festival")
        seconds = duration_ms / 1000.0
        items = [name, f"{seconds:.6f}"]
        for percent, hz in pairs:
            if not 0 < hz < 600:
                sys.exit(f"pitch target {hz:g} Hz on {name}: Festival takes targets above 0 and below 600 Hz")
            items.append(f"({percent / 100.0 * seconds:.6f} {hz:.3f})")
            targets += 1
        segments.append("(" + " ".join(items) + ")")
    if targets == 0:
        sys.exit("the pho has no pitch target: Festival cannot render it")
    wav = wav_path.replace("\\", "\\\\").replace('"', '\\"')
    return (
        f"(voice_{festival_voice})\n"
        "(set! utt (Utterance Segments (\n  " + "\n  ".join(segments) + ")))\n"
        "(utt.synth utt)\n"
        f'(utt.save.wave utt "{wav}" \'riff)\n'
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("pho")
    parser.add_argument("wav")
    parser.add_argument("--rename", action="append", default=[], metavar="OLD=NEW",
                        help="phone name map (default _=pau)")
    parser.add_argument("--voice", default="kal16", choices=sorted(VOICES),
                        help="the Quenda voice whose Festival source renders it (default kal16)")
    parser.add_argument("--festival", default="festival")
    parser.add_argument("--keep-scheme", metavar="FILE", help="also write the Scheme script here")
    parser.add_argument("--scheme-only", action="store_true",
                        help="print the Scheme script instead of running Festival")
    args = parser.parse_args()

    festival_voice, silence = VOICES[args.voice]
    renames = {"_": silence}
    for pair in args.rename:
        old, sep, new = pair.partition("=")
        if not sep or not old or not new:
            sys.exit(f"--rename takes OLD=NEW, not {pair!r}")
        renames[old] = new

    phones = parse_pho(args.pho)
    if not phones:
        sys.exit(f"{args.pho}: no phones")
    wav = os.path.abspath(args.wav)
    script = scheme_for(phones, renames, wav, festival_voice)
    if args.scheme_only:
        sys.stdout.write(script)
        return
    if args.keep_scheme:
        with open(args.keep_scheme, "w") as f:
            f.write(script)
    with tempfile.NamedTemporaryFile("w", suffix=".scm", delete=False) as f:
        f.write(script)
        scm = f.name
    try:
        if os.path.exists(wav):
            os.remove(wav)
        result = subprocess.run([args.festival, "-b", scm], capture_output=True, text=True)
    except FileNotFoundError:
        sys.exit(f"{args.festival} is not installed (Debian: apt-get install festival festvox-kallpc16k)")
    finally:
        os.unlink(scm)
    if result.returncode != 0 or not os.path.exists(wav) or "SIOD ERROR" in result.stdout + result.stderr:
        sys.stderr.write(result.stdout + result.stderr)
        sys.exit(f"Festival did not render {args.pho}")


if __name__ == "__main__":
    main()
