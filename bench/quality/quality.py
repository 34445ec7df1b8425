#!/usr/bin/python3
"""Speech quality of every voice against its peers, on sentences written for
this measurement (bench/quality/*-en.txt, *-it.txt).

    bench/quality/quality.py [--build BUILD] [--set heldout|dev] [--jobs N]
                             [--limit N] [--time-limit SECONDS] [--out DIR]
                             [--level DBFS] [--voices kal16,ked16,lp16,pc16]

English sentences are spoken by quenda-say (kal16, ked16; at 1x, 2x and 3x the
speed), by Flite's kal16 (at the same speeds, duration_stretch 1, 0.5, 0.33),
by Festival from the text (kal, ked) and by Festival from quenda-say's own
phones (the same segments, durations and pitch). Every rendering is scaled to
one speech level (--level, default -26 dBFS: the median RMS of the 20 ms
frames within 30 dB of the loudest) and heard by pocketsphinx's batch decoder
(its US English model, every other setting at its default). Word error is
compared pairwise over the same sentences with 95 % bootstrap intervals.

Italian sentences (lp16, pc16) have phones, durations and pitch from
Festival's Italian front end; they are spoken by Quenda and by Festival from
those phones. No recognizer: only the objective figures.

Objective figures, on the renderings as made (not scaled):
- voiceless fricatives relative to vowels (dB, mean power of the middle half
  of each phone), Quenda against Festival's rendering of the same phones,
  which plays the source recordings unchanged but for pitch and timing;
- the same for every unvoiced consonant;
- pause noise: RMS and peak (dBFS) of pauses of 100 ms or more, 30 ms in
  from either end;
- the last sample of every output (a pass that ends at zero ends silent);
- pitch error: mean absolute difference in cents between the F0 measured in
  the middle of voiced phones and the pitch the pho asks for there;
- clicks per voiced second (quenda-db clicks, with the phone labels);
- saturation: the engine's warnings and the samples at full scale.

The set "heldout" is the one figures are reported on; "dev" is for trying
changes. The run is bounded by --time-limit (sentences not reached by then are
left out and the report says so) and shows its progress on standard error.
"""
import argparse
import concurrent.futures
import importlib.util
import json
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MODEL = "/usr/share/pocketsphinx/model/en-us"

_spec = importlib.util.spec_from_file_location(
    "festival_render", os.path.join(ROOT, "tools/festival-render/festival-render.py"))
festival_render = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(festival_render)

FESTIVAL_VOICE = {"kal16": "kal_diphone", "ked16": "ked_diphone", "lp16": "lp_diphone", "pc16": "pc_diphone"}
LANGUAGE = {"kal16": "en", "ked16": "en", "lp16": "it", "pc16": "it"}
SPEEDS = {1: ("1", "1"), 2: ("0.5", "0.5"), 3: ("0.333", "0.33")}  # quenda-say --rate, flite duration_stretch

EN_VOWELS = {"aa", "ae", "ah", "ao", "aw", "ax", "ay", "eh", "er", "ey", "ih", "iy", "ow", "oy", "uh", "uw"}
EN_FRICATIVES = {"f", "th", "s", "sh"}
EN_UNVOICED = EN_FRICATIVES | {"p", "t", "k", "ch", "hh"}
EN_VOICED = EN_VOWELS | {"l", "r", "w", "y", "m", "n", "ng"}
IT_VOWELS_BASE = {"a", "e", "E", "i", "o", "O", "u"}
IT_FRICATIVES = {"f", "s", "S"}
IT_UNVOICED = IT_FRICATIVES | {"p", "t", "k", "tS", "ts"}
IT_SONORANTS = {"l", "r", "m", "n", "L", "J", "w", "j", "nf", "ng"}


def is_vowel(name, language):
    if language == "en":
        return name in EN_VOWELS
    return name.rstrip("1") in IT_VOWELS_BASE


def phone_class(name, language):
    if is_vowel(name, language):
        return "vowel"
    fric = EN_FRICATIVES if language == "en" else IT_FRICATIVES
    unv = EN_UNVOICED if language == "en" else IT_UNVOICED
    if name in fric:
        return "fricative"
    if name in unv:
        return "unvoiced"
    return "other"


def voiced_for_pitch(name, language):
    if language == "en":
        return name in EN_VOICED
    return is_vowel(name, language) or name in IT_SONORANTS


# ---------------------------------------------------------------- audio

def read_wav(path):
    with wave.open(path) as w:
        rate = w.getframerate()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
        if w.getnchannels() > 1:
            data = data.reshape(-1, w.getnchannels())[:, 0]
    return data, rate


def frame_rms(x, n):
    frames = len(x) // n
    if frames == 0:
        return np.zeros(0)
    return np.sqrt(np.mean(x[: frames * n].reshape(frames, n) ** 2, axis=1))


def speech_level(x, rate):
    """Median RMS (dBFS) of the 20 ms frames within 30 dB of the loudest."""
    r = frame_rms(x, int(rate * 0.02))
    r = r[r > 0]
    if len(r) == 0:
        return -120.0
    db = 20 * np.log10(r / 32768.0)
    return float(np.median(db[db >= db.max() - 30]))


def write_scaled_raw(x, rate, level, path):
    gain = 10 ** ((level - speech_level(x, rate)) / 20)
    y = np.clip(np.round(x * gain), -32768, 32767).astype("<i2")
    y.tofile(path)


def db(power):
    return 10 * math.log10(max(power, 1e-12) / (32768.0 ** 2))


# ---------------------------------------------------------------- pho

def phones_of(pho_path):
    """[(name, start s, duration s, [(time s, Hz)])] with the pho's ratios applied."""
    out = []
    t = 0.0
    for name, ms, pairs in festival_render.parse_pho(pho_path):
        d = ms / 1000.0
        out.append((name, t, d, [(t + p / 100.0 * d, hz) for p, hz in pairs]))
        t += d
    return out


def pitch_contour(phones):
    pts = [pt for ph in phones for pt in ph[3]]
    if not pts:
        return None
    times = np.array([p[0] for p in pts])
    hz = np.array([p[1] for p in pts])
    return lambda t: np.interp(t, times, hz)


def measure_f0(x, rate, t, target):
    """F0 near time t by normalised autocorrelation within target/1.4..target*1.4; None if aperiodic."""
    n = int(0.04 * rate)
    c = int(t * rate)
    seg = x[max(0, c - n // 2): c + n // 2]
    if len(seg) < n:
        return None
    seg = seg - seg.mean()
    lo = max(2, int(rate / (target * 1.4)))
    hi = min(len(seg) // 2, int(rate / (target / 1.4)) + 1)
    if hi <= lo + 2:
        return None
    best, best_r = None, 0.0
    rs = []
    for lag in range(lo - 1, hi + 2):
        a, b = seg[:-lag], seg[lag:]
        den = math.sqrt(float(np.dot(a, a)) * float(np.dot(b, b)))
        rs.append(float(np.dot(a, b)) / den if den > 0 else 0.0)
    for i in range(1, len(rs) - 1):
        if rs[i] > best_r and rs[i] >= rs[i - 1] and rs[i] >= rs[i + 1]:
            best_r, best = rs[i], i
    if best is None or best_r < 0.7:
        return None
    y0, y1, y2 = rs[best - 1], rs[best], rs[best + 1]
    den = y0 - 2 * y1 + y2
    shift = 0.5 * (y0 - y2) / den if den != 0 else 0.0
    lag = lo - 1 + best + shift
    return rate / lag


def analyse(wav_path, pho_path, language):
    x, rate = read_wav(wav_path)
    phones = phones_of(pho_path)
    res = {"last_sample": int(x[-1]) if len(x) else 0,
           "full_scale": int(np.sum(np.abs(x) >= 32767)),
           # Steps of more than half the range: 16-bit wrap-arounds (Festival's
           # lp, pc and ked overflow), which make a rendering a poor reference.
           "wraps": int(np.sum(np.abs(np.diff(x)) > 32768)) if len(x) > 1 else 0,
           "level": speech_level(x, rate)}
    power = {"vowel": [], "fricative": [], "unvoiced": []}
    pauses = []
    cents = []
    contour = pitch_contour(phones)
    for name, start, dur, _ in phones:
        a, b = int((start + dur / 4) * rate), int((start + 3 * dur / 4) * rate)
        cls = phone_class(name, language)
        if b > a and cls in power:
            power[cls].append(float(np.mean(x[a:b] ** 2)))
            if cls == "fricative":
                power["unvoiced"].append(power[cls][-1])
        if name == "_" and dur >= 0.1:
            a, b = int((start + 0.03) * rate), int((start + dur - 0.03) * rate)
            seg = x[a:b]
            if len(seg):
                pauses.append((db(float(np.mean(seg ** 2))), 20 * math.log10(max(np.abs(seg).max(), 1) / 32768.0)))
        if contour is not None and voiced_for_pitch(name, language) and dur >= 0.04:
            for t in np.arange(start + dur / 4, start + 3 * dur / 4, 0.01):
                target = float(contour(t))
                f = measure_f0(x, rate, t, target)
                if f:
                    cents.append(1200 * math.log2(f / target))
    for cls, p in power.items():
        res[cls] = db(float(np.mean(p))) if p else None
    res["pauses"] = pauses
    res["cents"] = cents
    return res


# ---------------------------------------------------------------- running

def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, **kw)


def clicks(quenda_db, wav, pho, db_path=None):
    cmd = [quenda_db, "clicks", wav, "--labels", pho] + (["--db", db_path] if db_path else [])
    out = run(cmd).stdout.decode()
    m = re.search(r"clicks=(\d+) voiced_seconds=([0-9.]+)", out)
    return (int(m.group(1)), float(m.group(2))) if m else (0, 0.0)


def words(line):
    return re.sub(r"[^a-z' ]", " ", line.lower()).split()


def distance(ref, hyp):
    row = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        prev, row[0] = row[0], i
        for j, h in enumerate(hyp, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (r != h))
    return row[-1]


def decode(raw_dir, names, work):
    """pocketsphinx's batch decoder on raw 16 kHz files raw_dir/NAME.raw: {name: words}."""
    ctl = os.path.join(work, "ctl-" + os.path.basename(raw_dir))
    hyp = ctl + ".hyp"
    with open(ctl, "w") as f:
        f.write("".join(n + "\n" for n in names))
    run(["pocketsphinx_batch", "-hmm", MODEL + "/en-us", "-lm", MODEL + "/en-us.lm.bin",
         "-dict", MODEL + "/cmudict-en-us.dict", "-adcin", "yes", "-cepdir", raw_dir,
         "-cepext", ".raw", "-ctl", ctl, "-hyp", hyp, "-logfn", "/dev/null"])
    out = {}
    if os.path.exists(hyp):
        for line in open(hyp):
            m = re.match(r"(.*) \((\S+) [-0-9]+\)\s*$", line)
            if m:
                out[m.group(2)] = m.group(1).split()
    return out


def bootstrap(errs_a, errs_b, counts, rounds=4000, seed=1):
    """95 % interval of WER(a) - WER(b), in points, resampling sentences."""
    rng = random.Random(seed)
    n = len(counts)
    diffs = []
    for _ in range(rounds):
        idx = [rng.randrange(n) for _ in range(n)]
        w = sum(counts[i] for i in idx)
        diffs.append(100.0 * (sum(errs_a[i] for i in idx) - sum(errs_b[i] for i in idx)) / w)
    diffs.sort()
    return diffs[int(0.025 * rounds)], diffs[int(0.975 * rounds) - 1]


class Progress:
    def __init__(self, total):
        self.total, self.done, self.start = total, 0, time.time()
        self.lock = threading.Lock()
        self.tty = sys.stderr.isatty()

    def step(self, what):
        with self.lock:
            self.done += 1
            el = time.time() - self.start
            eta = el / self.done * (self.total - self.done)
            msg = f"[{self.done}/{self.total}] {el:5.0f} s, about {eta:4.0f} s left: {what}"
            if self.tty:
                sys.stderr.write("\r\033[K" + msg[:150])
            elif self.done % 20 == 0 or self.done == self.total:
                sys.stderr.write(msg + "\n")
            sys.stderr.flush()

    def finish(self):
        if self.tty:
            sys.stderr.write("\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--set", default="heldout", choices=["heldout", "dev"])
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--limit", type=int, default=0, help="at most N sentences per language")
    ap.add_argument("--time-limit", type=float, default=1200)
    ap.add_argument("--level", type=float, default=-26.0)
    ap.add_argument("--voices", default="kal16,ked16,lp16,pc16")
    ap.add_argument("--speeds", default="1,2,3")
    ap.add_argument("--out", help="folder for the renderings and results (default BUILD/quality/SET)")
    ap.add_argument("--voice-dir", help="folder with the voices to measure (default: voices/ for kal16, BUILD/voices for the others)")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    quenda = os.path.join(build, "quenda")
    say = os.path.join(build, "tools/quenda-say/quenda-say")
    qdb = os.path.join(build, "tools/quenda-db/quenda-db")
    for p in (quenda, say, qdb):
        if not os.access(p, os.X_OK):
            sys.exit(f"quality.py: no {p}: make build first")
    out = os.path.abspath(args.out or os.path.join(build, "quality", args.set))
    if os.path.isdir(out):
        shutil.rmtree(out)
    os.makedirs(out)

    def voice_path(v):
        if args.voice_dir and os.path.exists(os.path.join(args.voice_dir, v)):
            return os.path.join(args.voice_dir, v)
        bundled = os.path.join(ROOT, "voices", v)
        return bundled if os.path.exists(bundled) else os.path.join(build, "voices", v)

    voices = [v for v in args.voices.split(",") if v]
    for v in voices:
        if not os.path.exists(voice_path(v)):
            sys.exit(f"quality.py: no voice {voice_path(v)}: make voices first")
    speeds = [int(s) for s in args.speeds.split(",")]

    def sentences(lang):
        path = os.path.join(HERE, f"{args.set}-{lang}.txt")
        lines = [l.strip() for l in open(path, encoding="utf-8") if l.strip()]
        return lines[: args.limit] if args.limit else lines

    en = sentences("en") if any(LANGUAGE[v] == "en" for v in voices) else []
    it = sentences("it") if any(LANGUAGE[v] == "it" for v in voices) else []

    # Tasks: one per (sentence, system). Each returns its record.
    tasks = []
    for i, text in enumerate(en):
        for v in voices:
            if LANGUAGE[v] != "en":
                continue
            for s in speeds:
                tasks.append(("quenda", v, s, i, text))
            tasks.append(("festival-text", v, 1, i, text))
        for s in speeds:
            tasks.append(("flite", "kal16", s, i, text))
    for i, text in enumerate(it):
        for v in voices:
            if LANGUAGE[v] == "it":
                tasks.append(("quenda", v, 1, i, text))
    deadline = time.time() + args.time_limit
    progress = Progress(len(tasks))
    skipped = [0]
    records = []
    lock = threading.Lock()

    def do(task):
        kind, v, s, i, text = task
        if time.time() > deadline:
            with lock:
                skipped[0] += 1
            progress.step("past the time limit, left out")
            return
        lang = LANGUAGE[v]
        system = f"{kind}-{v}" + (f"-{s}x" if kind != "festival-text" else "")
        if kind == "flite":
            system = f"flite-kal16-{s}x"
        d = os.path.join(out, system)
        os.makedirs(d, exist_ok=True)
        base = os.path.join(d, f"{lang}{i:03d}")
        rec = {"system": system, "voice": v, "speed": s, "lang": lang, "index": i, "text": text}
        if kind == "quenda":
            pho = base + ".pho"
            if lang == "en":
                r = run([say, "--voice", voice_path(v), "--rate", SPEEDS[s][0], "--pho", text])
                open(pho, "wb").write(r.stdout)
            else:
                r = run([os.path.join(ROOT, "tools/festival-render/text-to-pho.py"), "--voice", v, text])
                open(pho, "wb").write(r.stdout)
            r = run([quenda, voice_path(v), pho, base + ".wav"])
            err = r.stderr.decode("utf-8", "replace")
            rec["saturation_warnings"] = len(re.findall(r"[Ss]aturation", err))
            rec.update(analyse(base + ".wav", pho, lang))
            rec["clicks"] = clicks(qdb, base + ".wav", pho, voice_path(v))
            if s == 1 or lang == "en":
                # Festival from the same phones: the source recordings at this
                # prosody (at the faster speeds too, the reference for what
                # the click detector finds in fast speech).
                fsys = f"festival-pho-{v}" + (f"-{s}x" if s != 1 else "")
                fd = os.path.join(out, fsys)
                os.makedirs(fd, exist_ok=True)
                fbase = os.path.join(fd, f"{lang}{i:03d}")
                run([sys.executable, os.path.join(ROOT, "tools/festival-render/festival-render.py"),
                     "--voice", v, pho, fbase + ".wav"])
                if os.path.exists(fbase + ".wav"):
                    frec = {"system": fsys, "voice": v, "speed": s, "lang": lang,
                            "index": i, "text": text}
                    frec.update(analyse(fbase + ".wav", pho, lang))
                    frec["clicks"] = clicks(qdb, fbase + ".wav", pho)
                    with lock:
                        records.append(frec)
        elif kind == "flite":
            run(["flite", "-voice", "kal16", "--setf", f"duration_stretch={SPEEDS[s][1]}",
                 "-t", text, "-o", base + ".wav"])
        else:
            t = text.replace("\\", "\\\\").replace('"', '\\"')
            scm = base + ".scm"
            with open(scm, "w") as f:
                f.write(f'(voice_{FESTIVAL_VOICE[v]})\n(set! utt (utt.synth (Utterance Text "{t}")))\n'
                        f'(utt.save.wave utt "{base}.wav" \'riff)\n')
            run(["festival", "-b", scm])
        if os.path.exists(base + ".wav"):
            if lang == "en":
                x, rate = read_wav(base + ".wav")
                rec.setdefault("level", speech_level(x, rate))
                write_scaled_raw(x, rate, args.level, base + ".raw")
            with lock:
                records.append(rec)
        progress.step(f"{system} {lang}{i:03d}")

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        list(pool.map(do, tasks))
    progress.finish()

    # Recognition, one batch run per English system.
    work = tempfile.mkdtemp(dir=out)
    systems = sorted({r["system"] for r in records if r["lang"] == "en" and not r["system"].startswith("festival-pho")}
                     | {r["system"] for r in records if r["system"].startswith("festival-pho") and r["lang"] == "en"})
    by_sys = {}
    for r in records:
        by_sys.setdefault(r["system"], {})[(r["lang"], r["index"])] = r
    fp_en = [s for s in by_sys if s.startswith("festival-pho") and any(l == "en" for (l, _) in by_sys[s])]
    for s in fp_en:  # scale Festival's same-phone renderings for the recognizer too
        for (lang, i), r in by_sys[s].items():
            p = os.path.join(out, s, f"{lang}{i:03d}")
            x, rate = read_wav(p + ".wav")
            write_scaled_raw(x, rate, args.level, p + ".raw")
    sys.stderr.write(f"recognizing {len(systems)} systems with pocketsphinx_batch\n")

    def rec_sys(s):
        names = sorted(f"{lang}{i:03d}" for (lang, i) in by_sys[s] if lang == "en")
        return s, decode(os.path.join(out, s), names, work)

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        hyps = dict(pool.map(rec_sys, systems))

    refs = {i: words(t) for i, t in enumerate(en)}
    errors = {}
    for s in systems:
        errors[s] = {}
        for i, ref in refs.items():
            key = f"en{i:03d}"
            if key in hyps[s] or (("en", i) in by_sys[s]):
                errors[s][i] = distance(ref, hyps[s].get(key, []))
                by_sys[s][("en", i)]["hyp"] = " ".join(hyps[s].get(key, []))
                by_sys[s][("en", i)]["errors"] = errors[s][i]

    lines = []
    say_line = lines.append
    say_line(f"Quality, set {args.set}: {len(en)} English and {len(it)} Italian sentences; "
             f"recognizer pocketsphinx_batch at its defaults, every rendering at {args.level:g} dBFS")
    if skipped[0]:
        say_line(f"note: {skipped[0]} renderings past the time limit were left out")
    say_line("")
    say_line("Word error (%), with 95 % paired bootstrap intervals of the differences")
    common = None
    for s in systems:
        common = set(errors[s]) if common is None else common & set(errors[s])
    common = sorted(common or [])
    counts = [len(refs[i]) for i in common]
    total = sum(counts) or 1
    wer = {}
    for s in systems:
        wer[s] = 100.0 * sum(errors[s][i] for i in common) / total
        say_line(f"  {s:28s} {wer[s]:5.1f}")
    pairs = []
    for v in voices:
        if LANGUAGE[v] != "en":
            continue
        for sp in speeds:
            pairs.append((f"quenda-{v}-{sp}x", f"flite-kal16-{sp}x"))
        pairs.append((f"quenda-{v}-1x", f"festival-text-{v}"))
        pairs.append((f"quenda-{v}-1x", f"festival-pho-{v}"))
        for sp in speeds:
            if sp != 1:
                pairs.append((f"quenda-{v}-{sp}x", f"festival-pho-{v}-{sp}x"))
    if "kal16" in voices and "ked16" in voices:
        pairs.append(("quenda-ked16-1x", "quenda-kal16-1x"))
        pairs.append(("festival-text-ked16", "festival-pho-ked16"))
    say_line("")
    for a, b in pairs:
        if a in errors and b in errors and common:
            lo, hi = bootstrap([errors[a][i] for i in common], [errors[b][i] for i in common], counts)
            say_line(f"  {a} - {b}: {wer[a] - wer[b]:+5.1f} [{lo:+.1f}, {hi:+.1f}]")

    say_line("")
    say_line("Objective figures (renderings as made)")
    say_line("  system                       fric-vowel dB  unvoiced-vowel  pause RMS / peak dBFS  last!=0  "
             "cents  clicks/vs  sat.warn  fullscale  wraps  level")
    summary = {}
    for s in sorted(by_sys):
        rs = list(by_sys[s].values())
        if not any("pauses" in r for r in rs):
            continue
        def bal(cls):
            v = [r[cls] - r["vowel"] for r in rs if r.get(cls) is not None and r.get("vowel") is not None]
            return float(np.mean(v)) if v else float("nan")
        pauses = [p for r in rs for p in r["pauses"]]
        prms = float(np.median([p[0] for p in pauses])) if pauses else float("nan")
        ppeak = max((p[1] for p in pauses), default=float("nan"))
        cents = [c for r in rs for c in r["cents"]]
        cabs = float(np.mean(np.abs(cents))) if cents else float("nan")
        ck = sum(r["clicks"][0] for r in rs)
        vs = sum(r["clicks"][1] for r in rs)
        nonzero = sum(1 for r in rs if r["last_sample"] != 0)
        sat = sum(r.get("saturation_warnings", 0) for r in rs)
        fs = sum(r["full_scale"] for r in rs)
        wr = sum(r.get("wraps", 0) for r in rs)
        lvl = float(np.median([r["level"] for r in rs]))
        summary[s] = dict(fricative=bal("fricative"), unvoiced=bal("unvoiced"), pause_rms=prms, pause_peak=ppeak,
                          last_nonzero=nonzero, files=len(rs), cents=cabs, clicks=ck / vs if vs else float("nan"),
                          saturation=sat, full_scale=fs, wraps=wr, level=lvl)
        say_line(f"  {s:28s} {bal('fricative'):+8.2f}      {bal('unvoiced'):+8.2f}      {prms:7.1f} / {ppeak:6.1f}"
                 f"       {nonzero:3d}/{len(rs):<3d} {cabs:6.1f}  {summary[s]['clicks']:6.2f}  {sat:6d}  {fs:9d}  {wr:5d}  {lvl:6.1f}")
    say_line("")
    say_line("Quenda against Festival from the same phones (the source recordings)")
    for v in voices:
        q, f = f"quenda-{v}-1x", f"festival-pho-{v}"
        if q in summary and f in summary:
            say_line(f"  {v}: fricatives {summary[q]['fricative'] - summary[f]['fricative']:+.2f} dB, "
                     f"unvoiced {summary[q]['unvoiced'] - summary[f]['unvoiced']:+.2f} dB, "
                     f"pause RMS {summary[q]['pause_rms'] - summary[f]['pause_rms']:+.1f} dB, "
                     f"pitch error {summary[q]['cents']:.1f} against {summary[f]['cents']:.1f} cents")
    report = "\n".join(lines) + "\n"
    sys.stdout.write(report)
    open(os.path.join(out, "report.txt"), "w").write(report)
    with open(os.path.join(out, "results.json"), "w") as f:
        json.dump({"wer": wer, "summary": summary, "records": records}, f, indent=1, default=str)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
