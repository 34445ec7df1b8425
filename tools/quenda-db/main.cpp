// quenda-db: looks at diphone databases and at what is rendered from them.
#include <quenda/quenda.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "click_detect.h"
#include "compare.h"
#include "database/database.h"
#include "db_check.h"
#include "db_quality.h"
#include "pho_text.h"
#include "voice_export.h"
#include "voice_view.h"
#include "wav_file.h"

using namespace quenda::dbtool;

namespace {

constexpr int STATUS_PROBLEMS = 1;
// Also returned when an output file cannot be written or memory runs out.
constexpr int STATUS_USAGE = 2;

// Goes to standard output when help is asked for, and to standard error after a usage error.
const char* USAGE =
    "usage: quenda-db info DB\n"
    "       quenda-db list DB\n"
    "       quenda-db check DB [--phonemes FILE|LIST] [--quality [--worst N] [--wrap-ratio R] [--wrap-floor N]]\n"
    "       quenda-db export DB L-R [L-R ...] -o OUT.wav [--overlap-add] [--spectrogram]\n"
    "       quenda-db clicks WAV [--labels PHO [--db DB] [--silence NAME]] [--threshold DB] [--quiet]\n"
    "       quenda-db compare OURS.wav REF.wav [--labels PHO [--silence NAME]] [--quiet]\n"
    "DB is a database file or a voice's name (kal16), found as quenda finds it.\n"
    "\n"
    "info    header, counts, silence name and information strings\n"
    "list    every index entry in file order: frames, voicing codes, periods, length\n"
    "check   reads every diphone through the reader and verifies the layout; with\n"
    "        --phonemes lists the pairs of those phonemes (and the silence) that are\n"
    "        missing; --quality adds how alike stored periods are within diphones and\n"
    "        at joins, and the periods whose wrap step stands out\n"
    "export  diphones at the stored pitch as a WAV (--overlap-add: with the engine's\n"
    "        two-period window); --spectrogram also writes OUT.png with sox\n"
    "clicks  finds clicks in voiced speech of a 16-bit WAV; --labels names the\n"
    "        diphone of each from the pho that was rendered (--db: join points as the\n"
    "        engine divides phones with that database; otherwise phone centres)\n"
    "compare two renderings of the same phones, over 25 ms frames every 10 ms voiced\n"
    "        in both: log-spectral distance (0-8 kHz, each file's level normalised,\n"
    "        spectra averaged over 200 Hz so that the envelope counts rather than\n"
    "        where the harmonics fall; the unsmoothed figure beside it), mel-cepstral\n"
    "        distance, the lag of OURS's envelope behind REF's, each file's speech\n"
    "        level; --labels lists the phones of the pho where they differ most and\n"
    "        measures the peaks of its pauses (phone --silence, default _)\n"
    "Status: 0 fine, 1 problems found, 2 bad arguments or unreadable input.\n";

// Returns the status so that a command can report and leave in one statement.
int usage_error(const std::string& message)
{
    std::fprintf(stderr, "quenda-db: %s\n%s", message.c_str(), USAGE);
    return STATUS_USAGE;
}

// The command line after the command word, split by parse_args. Options keep their order and may
// repeat.
struct Args {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // name, value ("" for flags)
    bool has(const std::string& name) const
    {
        for (const auto& o : options)
            if (o.first == name)
                return true;
        return false;
    }
    // The last occurrence wins: "--worst 5 --worst 8" gives 8. The fallback is returned when the
    // option was not given at all.
    std::string value(const std::string& name, const std::string& fallback = "") const
    {
        std::string v = fallback;
        for (const auto& o : options)
            if (o.first == name)
                v = o.second;
        return v;
    }
};

// Splits the arguments into options the command knows and positional words, in any mixture. The
// caller passes the two lists of names, so an option belonging to another command is refused as
// unknown. On failure error holds the message and args may be partly filled.
bool parse_args(int argc, char** argv, const std::vector<std::string>& flags, const std::vector<std::string>& valued,
                Args& args, std::string& error)
{
    // The command word is argv[1], so its arguments start at 2.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        bool known = false;
        for (const auto& f : flags)
            if (a == f) {
                args.options.emplace_back(a, "");
                known = true;
            }
        for (const auto& v : valued)
            if (a == v) {
                if (i + 1 >= argc) {
                    error = a + " needs a value";
                    return false;
                }
                // The next word is taken as the value whatever it looks like, so "--threshold -3"
                // works. Advancing i here keeps that word from being read again as an argument.
                args.options.emplace_back(a, argv[++i]);
                known = true;
            }
        if (known)
            continue;
        // A word like "-x" is refused, but one with a second hyphen, such as "-a-b", passes as a
        // possible diphone name. A single "-" is positional too.
        if (a.size() > 1 && a[0] == '-' && a.find('-', 1) == std::string::npos && a != "-") {
            error = "unknown option " + a;
            return false;
        }
        // The test above lets "--foo" through because its second hyphen is at position 1, so
        // double-hyphen words are caught here.
        if (a.rfind("--", 0) == 0) {
            error = "unknown option " + a;
            return false;
        }
        args.positional.push_back(a);
    }
    return true;
}

// The whole text must be a number: "12x" and an empty text give false. value is overwritten in
// either case.
bool to_number(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == 0;
}

// A database given by a voice's name is found as every program finds it.
std::unique_ptr<Voice> load(const std::string& name, bool samples, int& status)
{
    // Filled by the search when it succeeds; otherwise the name itself is used as a path, which is
    // how a plain database file is opened.
    char found[PATH_MAX];
    const std::string path = quenda_voice_find(name.c_str(), nullptr, found, sizeof found) > 0 ? found : name;
    std::string error;
    auto voice = open_voice(path, samples, error);
    // status is set only on failure, so callers read it only after a null result. A voice that is
    // returned can still have a null db, when the file was read but the reader refused it; callers
    // have to test that separately.
    if (!voice) {
        std::fprintf(stderr, "quenda-db: %s\n", error.c_str());
        status = STATUS_USAGE;
    }
    return voice;
}

// Prints from the raw header and not from the reader's database, so that info can still describe a
// file the reader refuses.
void print_header(const Voice& voice)
{
    const RawDatabase& raw = voice.raw;
    const RawHeader& h = raw.header;
    std::printf("file: %s (%zu bytes)\n", raw.path.c_str(), raw.bytes.size());
    // The name and size are known even when the header could not be read; nothing below would be.
    if (!raw.header_read)
        return;
    // Bytes outside printable ASCII become '?', so a damaged file cannot send control characters
    // to the terminal.
    std::string magic;
    for (char c : h.magic)
        magic += (c >= 32 && c < 127) ? c : '?';
    // The effective coding is shown, which for old versions can differ from the byte in the file.
    const char* kind = h.effective_coding <= 1   ? "16-bit samples"
                       : h.effective_coding == 3 ? "codebook-coded"
                                                 : "unknown";
    std::printf("magic: %s  version: %s  coding: %d (%s)%s\n", magic.c_str(), h.version.c_str(), h.effective_coding,
                kind, compare_versions(h.version, "2.05") < 0 ? " (the old version overrides the coding byte)" : "");
    std::printf("sample rate: %d Hz  period: %d samples", h.sample_rate, h.period);
    // A period of 0 has no pitch and would divide by zero. At 16000 Hz a period of 160 samples
    // gives 100.00 Hz.
    if (h.period > 0)
        std::printf(" (default pitch %.2f Hz)", static_cast<double>(h.sample_rate) / h.period);
    std::printf("\n");
    std::printf("header: %d diphones, %lld frames (%s form), %lld bytes of waveform data\n", h.diphone_count,
                static_cast<long long>(h.frame_count), h.long_frame_count ? "long" : "short",
                static_cast<long long>(h.wave_size));
}

int cmd_info(const Args& args)
{
    if (args.positional.size() != 1)
        return usage_error("info takes one database");
    int status = 0;
    // The samples are not asked for: everything printed here comes from the header, the index and
    // the voicing codes.
    auto voice = load(args.positional[0], false, status);
    if (!voice)
        return status;
    print_header(*voice);
    // The header is already printed by now, so a refused database still shows what could be read
    // before the reasons.
    if (!voice->db) {
        std::printf("the reader cannot open it:\n");
        for (const auto& p : voice->raw.fatal)
            std::printf("  %s\n", p.c_str());
        return STATUS_PROBLEMS;
    }
    const quenda::Database* db = voice->db;
    int aliases = 0;
    for (const auto& n : voice->names)
        aliases += n.alias;
    // Counts over the frames of the database itself, not diphone by diphone, so frames shared
    // through aliases are counted once.
    long voiced_frames = 0;
    for (int i = 0; i < db->frame_count; ++i)
        voiced_frames += voiced(db->voicing[i]);
    std::printf("diphones: %zu names (%zu with their own data, %d aliases)\n", voice->names.size(),
                voice->diphones.size(), aliases);
    std::printf("frames: %d (%ld voiced, %ld unvoiced)\n", db->frame_count, voiced_frames,
                static_cast<long>(db->frame_count) - voiced_frames);
    std::printf("waveform data at byte %d\n", db->wave_offset);
    // The silence name and the information strings may be null, which must not reach a %s.
    std::printf("silence: %s\n", db->silence ? db->silence : "");
    std::printf("information strings: %d\n", db->info_count);
    for (int i = 0; i < db->info_count; ++i)
        std::printf("[%d] %s\n", i, db->info[i] ? db->info[i] : "");
    return 0;
}

int cmd_list(const Args& args)
{
    if (args.positional.size() != 1)
        return usage_error("list takes one database");
    int status = 0;
    auto voice = load(args.positional[0], false, status);
    if (!voice)
        return status;
    // Unlike info, which prints the reasons as part of its answer, they go to standard error here
    // and leave standard output for the table.
    if (!voice->db) {
        for (const auto& p : voice->raw.fatal)
            std::fprintf(stderr, "quenda-db: %s\n", p.c_str());
        return STATUS_PROBLEMS;
    }
    const int period = voice->period();
    const double rate = voice->sample_rate();
    std::printf("%5s %-14s %6s %6s %7s %8s %7s %9s  %s\n", "#", "diphone", "frames", "voiced", "periods", "half_seg",
                "samples", "ms", "codes");
    // Aliases take a number too, so it gives the position in the index, counted from 0.
    int number = 0;
    for (const NamedEntry& e : voice->names) {
        const std::string name = e.left + "-" + e.right;
        if (e.alias) {
            // The index's own source names are shown when there are any; if both are empty but the
            // alias was resolved, the name of the diphone it leads to is used. The temporary
            // strings live until the end of the call, so their c_str() pointers stay valid for
            // printf.
            std::printf("%5d %-14s alias of %s\n", number++, name.c_str(),
                        e.source_left.empty() && e.source_right.empty() && e.diphone >= 0
                            ? (voice->diphones[static_cast<std::size_t>(e.diphone)].left + "-" +
                               voice->diphones[static_cast<std::size_t>(e.diphone)].right)
                                  .c_str()
                            : (e.source_left + "-" + e.source_right).c_str());
            continue;
        }
        const LoadedDiphone& d = voice->diphones[static_cast<std::size_t>(e.diphone)];
        int voiced_count = 0;
        std::string codes;
        for (uint8_t c : d.codes) {
            voiced_count += voiced(c);
            // Each code becomes one character, so code 2 shows as '2' and the string has one
            // character per frame; codes above 9 continue into the characters after '9'.
            codes += static_cast<char>('0' + c);
        }
        // Every frame counts as one stored period here: 12 frames of 160 samples are 1920 samples,
        // or 120.0 ms at 16000 Hz. A rate of 0 prints 0.0 instead of dividing by it.
        const long length = static_cast<long>(d.frame_count) * period;
        std::printf("%5d %-14s %6d %6d %7d %8d %7ld %9.1f  %s%s\n", number++, name.c_str(), d.frame_count, voiced_count,
                    d.period_count, d.half_seg, length, rate > 0 ? 1000.0 * length / rate : 0.0, codes.c_str(),
                    d.load_problem.empty() ? "" : ("  [" + d.load_problem + "]").c_str());
    }
    // A load problem is shown in brackets on its line but does not change the status; check is the
    // command that judges.
    return 0;
}

void print_distribution(const char* what, const Distribution& d)
{
    std::printf("%s: %zu pairs, median %.4f, 95th percentile %.4f, max %.4f\n", what, d.count, d.median, d.p95, d.max);
}

// Validates all options before the database is opened, then prints the problems, the missing
// pairs, a summary line and, if asked for, the quality figures.
int cmd_check(const Args& args)
{
    if (args.positional.size() != 1)
        return usage_error("check takes one database");
    std::vector<std::string> phonemes;
    const bool with_list = args.has("--phonemes");
    if (with_list) {
        std::string error;
        // Success is told by error staying empty, not by the list.
        phonemes = read_phoneme_list(args.value("--phonemes"), error);
        if (!error.empty())
            return usage_error(error);
    }
    QualityOptions quality;
    // Scratch for the three numbers below; each is read only after to_number has accepted the
    // text.
    double v;
    if (args.has("--worst")) {
        if (!to_number(args.value("--worst"), v) || v < 0)
            return usage_error("--worst needs a count");
        // The fraction is dropped, so 2.7 lists two entries. 0 is allowed and asks for no entries.
        quality.worst = static_cast<std::size_t>(v);
    }
    if (args.has("--wrap-ratio")) {
        // Written as a negation so that NaN, which compares false with everything, is refused as
        // well.
        if (!to_number(args.value("--wrap-ratio"), v) || !(v > 0))
            return usage_error("--wrap-ratio needs a number above 0");
        quality.wrap_ratio = v;
    }
    if (args.has("--wrap-floor")) {
        if (!to_number(args.value("--wrap-floor"), v) || v < 0)
            return usage_error("--wrap-floor needs a level");
        quality.wrap_floor = static_cast<int>(v);
    }
    int status = 0;
    // The samples are needed here, by the silence check and by the quality figures.
    auto voice = load(args.positional[0], true, status);
    if (!voice)
        return status;
    // A null list means that no pairs are looked for, which differs from an empty list: that one
    // would still have the silence added and looked up.
    const CheckResult result = check_voice(*voice, with_list ? &phonemes : nullptr);
    for (const auto& p : result.problems)
        std::printf("problem: %s\n", p.c_str());
    if (with_list) {
        std::printf("pairs of %zu phonemes: %zu missing\n", result.phonemes.size(), result.missing.size());
        for (const auto& [l, r] : result.missing)
            std::printf("missing: %s-%s\n", l.c_str(), r.c_str());
    }
    // The count at the end adds the missing pairs to the problems, so it can be larger than the
    // number of "problem:" lines. Without a database there are no counts worth printing.
    if (voice->db)
        std::printf("check: %s: %zu diphones read through get_diphone, %zu names, %zu problems\n",
                    result.ok() ? "ok" : "FAILED", static_cast<std::size_t>(result.diphones_loaded),
                    voice->names.size(), result.problems.size() + result.missing.size());
    else
        std::printf("check: FAILED: the reader cannot open the database\n");
    // These figures need the reader's data. They are for information: the status below comes from
    // the check alone, however large the differences are.
    if (args.has("--quality") && voice->db) {
        const QualityReport q = measure_quality(*voice, quality);
        std::printf("\nquality over %zu voiced periods (relative RMS difference: rms(a-b) / rms of both)\n",
                    q.voiced_periods);
        print_distribution("within diphones, consecutive voiced periods", q.within);
        for (const auto& w : q.worst_within)
            std::printf("  %.4f  %s\n", w.value, w.where.c_str());
        print_distribution("at joins, last period of X-Y against first of Y-Z", q.joins);
        std::printf("  (%zu allowed joins with an unvoiced side not compared)\n", q.joins_unvoiced);
        for (const auto& w : q.worst_joins)
            std::printf("  %.4f  %s\n", w.value, w.where.c_str());
        std::printf("wrap steps beyond %.2f times the largest interior step (and at least %d): %zu periods\n",
                    quality.wrap_ratio, quality.wrap_floor, q.wrap_count);
        for (const auto& w : q.worst_wraps)
            std::printf("  %s frame %d: wrap %d, interior max %d (x%.2f)\n", w.diphone.c_str(), w.frame, w.wrap,
                        w.interior, w.ratio);
    }
    return result.ok() ? 0 : STATUS_PROBLEMS;
}

// Turns the names into diphone indices first and renders them only when all are usable, so a wrong
// name leaves no partial WAV.
int cmd_export(const Args& args)
{
    // The first word is the database and the rest are diphones, hence at least two.
    if (args.positional.size() < 2)
        return usage_error("export takes a database and at least one diphone");
    const std::string out = args.value("-o");
    // An option that was not given and one given as an empty text both arrive here as "".
    if (out.empty())
        return usage_error("export needs -o OUT.wav");
    int status = 0;
    auto voice = load(args.positional[0], true, status);
    if (!voice)
        return status;
    if (!voice->db) {
        for (const auto& p : voice->raw.fatal)
            std::fprintf(stderr, "quenda-db: %s\n", p.c_str());
        return STATUS_PROBLEMS;
    }
    std::vector<int> sequence;
    // Missing or unloadable diphones are noted and the loop goes on, so one run reports all of
    // them. A word that is no diphone name at all ends the command at once as a bad argument.
    bool failed = false;
    for (std::size_t i = 1; i < args.positional.size(); ++i) {
        std::string left, right;
        const std::string& name = args.positional[i];
        if (!split_diphone_name(*voice, name, left, right)) {
            std::fprintf(stderr, "quenda-db: %s: write a diphone as LEFT-RIGHT\n", name.c_str());
            return STATUS_USAGE;
        }
        const int index = voice->find(left, right);
        if (index < 0) {
            std::fprintf(stderr, "quenda-db: %s-%s is not in the database\n", left.c_str(), right.c_str());
            failed = true;
            continue;
        }
        const LoadedDiphone& d = voice->diphones[static_cast<std::size_t>(index)];
        if (!d.loaded) {
            std::fprintf(stderr, "quenda-db: %s-%s cannot be loaded: %s\n", left.c_str(), right.c_str(),
                         d.load_problem.c_str());
            failed = true;
            continue;
        }
        // Order and repetitions are kept: naming a diphone twice puts it into the output twice.
        sequence.push_back(index);
    }
    if (failed)
        return STATUS_PROBLEMS;
    const std::vector<int16_t> samples = export_samples(*voice, sequence, args.has("--overlap-add"));
    if (!write_wav(out, voice->sample_rate(), samples)) {
        std::fprintf(stderr, "quenda-db: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
        return STATUS_USAGE;
    }
    std::printf("%s: %zu samples (%.1f ms) at %d Hz\n", out.c_str(), samples.size(),
                1000.0 * static_cast<double>(samples.size()) / voice->sample_rate(), voice->sample_rate());
    // Done after the WAV, since the picture is made from that file. A failure here gives status 1,
    // while a WAV that cannot be written gives 2.
    if (args.has("--spectrogram")) {
        const std::string png = spectrogram_path(out);
        std::string error;
        if (!write_spectrogram(out, png, error)) {
            std::fprintf(stderr, "quenda-db: no spectrogram: %s\n", error.c_str());
            return STATUS_PROBLEMS;
        }
        std::printf("%s: spectrogram\n", png.c_str());
    }
    return 0;
}

// Reads the WAV, then the optional database, then the optional labels, and hands them to
// detect_clicks. The order of the last two matters, because the labels depend on the database.
int cmd_clicks(const Args& args)
{
    if (args.positional.size() != 1)
        return usage_error("clicks takes one WAV file");
    ClickOptions options;
    double v;
    if (args.has("--threshold")) {
        // Any number is accepted, negative ones included: the threshold is relative to the
        // surrounding median, not an absolute level.
        if (!to_number(args.value("--threshold"), v))
            return usage_error("--threshold needs a number of dB");
        options.threshold_db = v;
    }
    WavData wav;
    std::string error;
    if (!read_wav(args.positional[0], wav, error)) {
        std::fprintf(stderr, "quenda-db: %s\n", error.c_str());
        return STATUS_USAGE;
    }
    Labels labels;
    bool with_labels = false;
    // Declared outside the block below because the labels need it later, both for the silence name
    // and for the join points.
    std::unique_ptr<Voice> voice;
    if (args.has("--db")) {
        int status = 0;
        // Only the index is asked for; the samples play no part in dividing phones.
        voice = load(args.value("--db"), false, status);
        if (!voice)
            return status;
        if (!voice->db) {
            for (const auto& p : voice->raw.fatal)
                std::fprintf(stderr, "quenda-db: %s\n", p.c_str());
            return STATUS_PROBLEMS;
        }
    }
    if (args.has("--labels")) {
        std::vector<PhoPhone> phones;
        if (!read_pho_file(args.value("--labels"), phones, error)) {
            std::fprintf(stderr, "quenda-db: %s\n", error.c_str());
            return STATUS_USAGE;
        }
        // An explicit --silence comes first, then the silence name of the database, then "_".
        const std::string silence = args.value("--silence", voice ? voice->silence() : "_");
        // A null voice makes the joins fall at the phone centres.
        labels = labels_from_pho(phones, silence, voice.get());
        with_labels = true;
    }
    ClickReport report;
    // Without labels the clicks are still found, but have no diphone to be named after.
    if (!detect_clicks(wav.samples, wav.rate, options, with_labels ? &labels : nullptr, report, error)) {
        std::fprintf(stderr, "quenda-db: %s: %s\n", args.positional[0].c_str(), error.c_str());
        return STATUS_USAGE;
    }
    // --quiet drops the heading and the list of clicks; the summary line below is printed either
    // way.
    if (!args.has("--quiet")) {
        std::printf("%s: %.3f s at %d Hz, %d frames, %d voiced (%.3f s)\n", args.positional[0].c_str(), report.duration,
                    report.rate, report.frames, report.voiced_frames, report.voiced_seconds);
        for (const Click& c : report.clicks)
            std::printf("  %8.3f s  %+6.1f dB  %s\n", c.time, c.level_db, c.where.c_str());
    }
    // One line of key=value fields, convenient for scripts. inside and near_join stay separate
    // from the total, which is the number of clicks found.
    std::printf("clicks=%zu voiced_seconds=%.3f clicks_per_voiced_second=%.2f inside=%d near_join=%d\n",
                report.clicks.size(), report.voiced_seconds, report.per_voiced_second(), report.inside,
                report.at_joins);
    // Clicks do not affect the status; a script has to read the count from the line above.
    return 0;
}

// The order of the two files matters: the first is measured against the second, and a positive lag
// means that the first comes later.
int cmd_compare(const Args& args)
{
    if (args.positional.size() != 2)
        return usage_error("compare takes two WAV files");
    WavData ours, reference;
    std::string error;
    for (std::size_t i = 0; i < 2; ++i) {
        if (!read_wav(args.positional[i], i == 0 ? ours : reference, error)) {
            std::fprintf(stderr, "quenda-db: %s: %s\n", args.positional[i].c_str(), error.c_str());
            return STATUS_USAGE;
        }
    }
    // compare_renderings takes a single rate for both signals, so a difference has to be caught
    // before the call; nothing is resampled.
    if (ours.rate != reference.rate) {
        std::fprintf(stderr, "quenda-db: %s is at %d Hz, %s at %d Hz\n", args.positional[0].c_str(), ours.rate,
                     args.positional[1].c_str(), reference.rate);
        return STATUS_USAGE;
    }
    std::vector<PhoPhone> phones;
    const bool with_labels = args.has("--labels");
    // The file is read only when --labels was given, because the && stops at the first false
    // operand.
    if (with_labels && !read_pho_file(args.value("--labels"), phones, error)) {
        std::fprintf(stderr, "quenda-db: %s\n", error.c_str());
        return STATUS_USAGE;
    }
    CompareReport r;
    CompareOptions options;
    // The default already in the options serves as the fallback, so it is defined in one place.
    options.silence = args.value("--silence", options.silence);
    // Without --labels a null pointer is passed, not the empty list, so that no phones or pauses
    // are looked for.
    if (!compare_renderings(ours.samples, reference.samples, ours.rate, options, with_labels ? &phones : nullptr, r,
                            error)) {
        std::fprintf(stderr, "quenda-db: %s: %s\n", args.positional[0].c_str(), error.c_str());
        return STATUS_USAGE;
    }
    if (!args.has("--quiet")) {
        std::printf("%s against %s: %.3f s at %d Hz, %d frames, %d voiced in both\n", args.positional[0].c_str(),
                    args.positional[1].c_str(), r.duration, r.rate, r.frames, r.voiced_both);
        std::printf(
            "log-spectral distance: median %.2f dB, 95th percentile %.2f dB (spectra over 200 Hz bands; "
            "unsmoothed %.2f / %.2f)\n",
            r.lsd_median, r.lsd_p95, r.raw_lsd_median, r.raw_lsd_p95);
        std::printf("mel-cepstral distance: median %.2f dB, mean %.2f dB\n", r.mcd_median, r.mcd_mean);
        std::printf("envelope lag: %+.1f ms (%s)\n", r.lag_ms,
                    r.lag_ms >= 0 ? "the first comes later" : "the first comes earlier");
        std::printf("speech level (median frame RMS): %.1f dBFS against %.1f dBFS\n", r.level_db[0], r.level_db[1]);
        // Without pauses the peaks are NaN, so they are left out here and again in the summary
        // line.
        if (with_labels && r.pauses > 0)
            std::printf("pause peaks (median over %d pauses): %.1f dBFS against %.1f dBFS\n", r.pauses,
                        r.pause_peak_db[0], r.pause_peak_db[1]);
        if (with_labels) {
            std::printf("phones that differ most (mean log-spectral / mel-cepstral distance):\n");
            // The list comes sorted with the largest mean distances first and is already cut to
            // the number set in the options.
            for (const PhoneDistance& p : r.worst)
                std::printf("  %8.3f s  %-6s %6.2f dB %6.2f dB  (%d frames)\n", p.start, p.name.c_str(), p.lsd, p.mcd,
                            p.frames);
        }
    }
    // The line is left open, as the pause figures may follow before the newline that ends it.
    std::printf(
        "voiced_frames=%d lsd_median=%.2f lsd_p95=%.2f raw_lsd_median=%.2f raw_lsd_p95=%.2f mcd_median=%.2f "
        "mcd_mean=%.2f lag_ms=%.2f level_db=%.2f ref_level_db=%.2f",
        r.voiced_both, r.lsd_median, r.lsd_p95, r.raw_lsd_median, r.raw_lsd_p95, r.mcd_median, r.mcd_mean, r.lag_ms,
        r.level_db[0], r.level_db[1]);
    if (with_labels && r.pauses > 0)
        std::printf(" pause_peak_db=%.2f ref_pause_peak_db=%.2f", r.pause_peak_db[0], r.pause_peak_db[1]);
    std::printf("\n");
    return 0;
}

// Picks the option lists by command, parses, and only then dispatches, so a mistyped option is
// reported before any file is opened.
int run(int argc, char** argv)
{
    if (argc < 2)
        return usage_error("no command");
    const std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        std::printf("%s", USAGE);
        return 0;
    }
    Args args;
    std::string error;
    bool parsed = false;
    // Neither command has options, so anything that looks like one is refused.
    if (command == "info" || command == "list")
        parsed = parse_args(argc, argv, {}, {}, args, error);
    else if (command == "check")
        parsed = parse_args(argc, argv, {"--quality"}, {"--phonemes", "--worst", "--wrap-ratio", "--wrap-floor"}, args,
                            error);
    else if (command == "export")
        parsed = parse_args(argc, argv, {"--overlap-add", "--spectrogram"}, {"-o"}, args, error);
    else if (command == "clicks")
        parsed = parse_args(argc, argv, {"--quiet"}, {"--labels", "--db", "--silence", "--threshold"}, args, error);
    else if (command == "compare")
        parsed = parse_args(argc, argv, {"--quiet"}, {"--labels", "--silence"}, args, error);
    else
        return usage_error("unknown command " + command);
    if (!parsed)
        return usage_error(error);
    if (command == "info")
        return cmd_info(args);
    if (command == "list")
        return cmd_list(args);
    if (command == "check")
        return cmd_check(args);
    if (command == "export")
        return cmd_export(args);
    if (command == "compare")
        return cmd_compare(args);
    // Unknown commands have returned above, so only clicks can be left here.
    return cmd_clicks(args);
}

}  // namespace

int main(int argc, char** argv)
{
    // Inputs are bounded where they are read; what is derived from them can
    // still outgrow the machine.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // A fixed text through fprintf, which builds no string when memory has just run out.
        std::fprintf(stderr, "quenda-db: out of memory\n");
        return STATUS_USAGE;
    }
}
