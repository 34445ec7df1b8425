// quenda-build: builds a diphone database from a grouped LPC diphone file or
// from recordings with a diphone index and pitch marks.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "build_error.h"
#include "festival_voice.h"
#include "pair_report.h"
#include "voice_builder.h"

namespace {

using namespace quenda::voicebuild;

// One text for both uses: --help prints it to standard output and ends with status 0, usage_error
// prints it to standard error after the message.
const char* const USAGE =
    "usage: quenda-build [options] -o DATABASE (--group FILE | --index FILE)\n"
    "\n"
    "Sources:\n"
    "  --group FILE         a grouped LPC diphone file (LPC tracks, residuals, middle frames)\n"
    "  --index FILE         a diphone index, lines 'name file start mid end' (seconds)\n"
    "  --wav-dir DIR        folder of the index's WAV files (default: the index's folder)\n"
    "  --wav-ext EXT        extension of the WAV files (default .wav)\n"
    "  --pm-dir DIR         folder of the pitch-mark files (default: the WAV folder)\n"
    "  --pm-ext EXT         extension of the pitch-mark files (default .pm)\n"
    "  --lpc-order N        predictor order for recordings (default 2 + rate / 1000)\n"
    "\n"
    "Database:\n"
    "  -o, --output FILE    the database to write\n"
    "  -p, --period N       stored period in samples (default rate / 100, at most 200)\n"
    "  --silence NAME       the source's silence phoneme (default pau, or the Festival definition's)\n"
    "  --festival-voice F   the source's Festival voice definition (.scm, or 'auto': the\n"
    "                       festvox/*.scm beside the group file's folder): its silence,\n"
    "                       default diphone, alternates and phone classes\n"
    "  --festival-lib DIR   where Festival's phone sets are (default /usr/share/festival)\n"
    "  --rename OLD=NEW     rename a phoneme; repeatable, the first match applies\n"
    "  --voiced LIST        phones (comma-separated) whose frames are all voiced\n"
    "  --unvoiced LIST      phones whose frames are all unvoiced\n"
    "  --auto LIST          phones voiced by the periodicity test (the default)\n"
    "  --voicing FILE       lines 'voiced: aa ae ...', 'unvoiced: ...', 'auto: ...'\n"
    "  --peak N             largest absolute sample of the voice (default 24000); with\n"
    "                       --level, the ceiling that louder periods are turned down to\n"
    "  --level DBFS         the median RMS of the voice's speech frames, in dB against\n"
    "                       full scale (e.g. -20); without it the voice is scaled to --peak\n"
    "  --silence-limit DB   how far above the median RMS of a silence stretch its peaks\n"
    "                       may stand before they are turned down (default 14; 0: never)\n"
    "  --silence-level DBFS turn each silence stretch whose RMS at the output's level\n"
    "                       is above DBFS down to it (pause noise; default: kept)\n"
    "  --unvoiced-gain DB   gain of the unvoiced frames of every phone but the silence,\n"
    "                       to meet the recordings' balance of consonants and vowels (0)\n"
    "  --end-fade MS        make the silence diphone 0 up to its boundary, fading in over MS\n"
    "                       milliseconds after it, so that every pass ends at 0 (default 0: off)\n"
    "  --aliases FILE       lines 'new-pair source-pair'; '*' on one side of the new pair\n"
    "                       makes a fallback rule for absent plain pairs ('w-* uw-*')\n"
    "  --no-cluster-aliases do not fill absent pairs X-Y from X-_Y, X_-Y or X_-_Y\n"
    "  --phonemes LIST      plain phonemes whose every pair (with the silence) must be present\n"
    "  --notice FILE        information strings: sections separated by lines of dashes\n"
    "  --no-level-joins     keep each diphone's own level at its ends\n"
    "  --alignment S        samples a voiced period may move to line up with the one\n"
    "                       before it (default 1; 0: none)\n"
    "  --period-averaging W weight of each neighbour when a voiced period is averaged\n"
    "                       with the aligned periods beside it (default 0: none)\n"
    "  --steady-limit D     average only where the two neighbours differ by at most D\n"
    "                       (relative RMS), fading out by 2D (default 0: everywhere)\n"
    "  --join-blend W       how far the voiced periods where diphones meet move towards\n"
    "                       the phone's typical period (default 0: not at all)\n"
    "  --join-periods N     over how many periods that move fades out (default 3)\n"
    "  --join-excitation W  the excitation's share of that move (default 1; 0: filters only)\n"
    "  --voiced-lead N      periods by which the phone boundary moves later where the\n"
    "                       frames at it are voiced, so that the engine's rendering\n"
    "                       of them is on time (default 1.5)\n"
    "  --unvoiced-lead N    the same where they are unvoiced (default 0.5)\n"
    "  -q, --quiet          no summary\n"
    "  -h, --help           this text\n";

// Ends the process through std::exit, past the catch blocks of main, so callers need no return
// after it. Its calls in main come before build_voice, when no database has been started.
[[noreturn]] void usage_error(const std::string& message)
{
    std::fprintf(stderr, "quenda-build: %s\n%s", message.c_str(), USAGE);
    std::exit(2);
}

// Accepts a decimal number that fills the whole argument and lies within low to high, both
// included; anything else ends the program through usage_error. The option name comes without its
// dashes, which the message adds.
long parse_number(const char* text, const char* option, long low, long high)
{
    // strtol sets errno to ERANGE on overflow but does not clear it on success, so a value left by
    // an earlier call would reject a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // end == text catches an argument without digits, *end catches a tail: "12x" stops at the x
    // and is refused rather than read as 12.
    if (end == text || *end != '\0' || errno == ERANGE || v < low || v > high) {
        usage_error(std::string("--") + option + " needs a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high) + ", not '" + text + "'");
    }
    return v;
}

// The counterpart of parse_number for fractions and exponents, with the same rules. std::to_string
// prints the limits with six decimals, so a range shows as 0.000000 to 1.000000.
double parse_real(const char* text, const char* option, double low, double high)
{
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // The range test is written as a negated "inside" test because strtod accepts "nan", and
    // comparisons with NaN are false: v < low || v > high would let it through. Infinity fails the
    // upper or lower limit.
    if (end == text || *end != '\0' || errno == ERANGE || !(v >= low && v <= high)) {
        usage_error(std::string("--") + option + " needs a number from " + std::to_string(low) + " to " +
                    std::to_string(high) + ", not '" + text + "'");
    }
    return v;
}

// Splits at commas and spaces and drops empty items, so "aa, ae,,b" gives aa, ae and b, and an
// empty text gives an empty list.
std::vector<std::string> split_list(const std::string& text)
{
    std::vector<std::string> out;
    std::string item;
    // The added comma closes the last item, which would otherwise never be pushed.
    for (char c : text + ",") {
        if (c == ',' || c == ' ') {
            if (!item.empty())
                out.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    return out;
}

// The text before the last slash: "rec/dic/a.txt" gives "rec/dic". A bare file name gives ".", the
// current folder.
std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

// Works in stages: read the options, settle the defaults that depend on several of them, apply the
// Festival definition, build in memory, then write. Status 0 means success or --help, 1 a failed
// build or absent pairs, and 2 a usage error, a refused input or lack of memory.
int main(int argc, char** argv)
{
    // Numbering from 1000 keeps these clear of the character codes 'o', 'p', 'q' and 'h', which
    // share the switch below. A new option needs a value here, a row in long_options, a case and a
    // line in USAGE.
    enum {
        GROUP = 1000,
        INDEX,
        WAV_DIR,
        WAV_EXT,
        PM_DIR,
        PM_EXT,
        LPC_ORDER,
        SILENCE,
        RENAME,
        VOICED,
        UNVOICED,
        AUTO,
        VOICING,
        PEAK,
        ALIASES,
        NO_CLUSTER,
        PHONEMES,
        NOTICE,
        NO_LEVEL,
        AVERAGING,
        JOIN_BLEND,
        JOIN_PERIODS,
        JOIN_EXCITATION,
        ALIGNMENT,
        FESTIVAL_VOICE,
        FESTIVAL_LIB,
        VOICED_LEAD,
        UNVOICED_LEAD,
        LEVEL,
        SILENCE_LIMIT,
        SILENCE_LEVEL,
        END_FADE,
        UNVOICED_GAIN,
        STEADY_LIMIT
    };
    // With a null flag pointer getopt_long returns the last column, so --output and -o arrive at
    // the same case. The row of zeros marks the end of the table and must stay last.
    static const option long_options[] = {
        {"group", required_argument, nullptr, GROUP},
        {"index", required_argument, nullptr, INDEX},
        {"wav-dir", required_argument, nullptr, WAV_DIR},
        {"wav-ext", required_argument, nullptr, WAV_EXT},
        {"pm-dir", required_argument, nullptr, PM_DIR},
        {"pm-ext", required_argument, nullptr, PM_EXT},
        {"lpc-order", required_argument, nullptr, LPC_ORDER},
        {"output", required_argument, nullptr, 'o'},
        {"period", required_argument, nullptr, 'p'},
        {"silence", required_argument, nullptr, SILENCE},
        {"rename", required_argument, nullptr, RENAME},
        {"voiced", required_argument, nullptr, VOICED},
        {"unvoiced", required_argument, nullptr, UNVOICED},
        {"auto", required_argument, nullptr, AUTO},
        {"voicing", required_argument, nullptr, VOICING},
        {"peak", required_argument, nullptr, PEAK},
        {"aliases", required_argument, nullptr, ALIASES},
        {"no-cluster-aliases", no_argument, nullptr, NO_CLUSTER},
        {"phonemes", required_argument, nullptr, PHONEMES},
        {"notice", required_argument, nullptr, NOTICE},
        {"no-level-joins", no_argument, nullptr, NO_LEVEL},
        {"period-averaging", required_argument, nullptr, AVERAGING},
        {"join-blend", required_argument, nullptr, JOIN_BLEND},
        {"join-periods", required_argument, nullptr, JOIN_PERIODS},
        {"join-excitation", required_argument, nullptr, JOIN_EXCITATION},
        {"alignment", required_argument, nullptr, ALIGNMENT},
        {"festival-voice", required_argument, nullptr, FESTIVAL_VOICE},
        {"festival-lib", required_argument, nullptr, FESTIVAL_LIB},
        {"level", required_argument, nullptr, LEVEL},
        {"steady-limit", required_argument, nullptr, STEADY_LIMIT},
        {"silence-limit", required_argument, nullptr, SILENCE_LIMIT},
        {"silence-level", required_argument, nullptr, SILENCE_LEVEL},
        {"end-fade", required_argument, nullptr, END_FADE},
        {"unvoiced-gain", required_argument, nullptr, UNVOICED_GAIN},
        {"voiced-lead", required_argument, nullptr, VOICED_LEAD},
        {"unvoiced-lead", required_argument, nullptr, UNVOICED_LEAD},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    BuildOptions options;
    std::string output;
    // The two folder flags record that an option was seen, since the default folders depend on
    // other options that may come later on the command line. silence_given lets the Festival step
    // know that the user has already chosen the silence.
    bool quiet = false, wav_dir_given = false, pm_dir_given = false, silence_given = false;
    std::string festival_voice, festival_lib = "/usr/share/festival";
    // Kept apart from options.voicing until the voicing files have been read, so that the command
    // line wins wherever it stands relative to --voicing.
    std::map<std::string, VoicingMode> command_line_voicing;
    std::vector<std::string> voicing_files;
    try {
        int c;
        // Silences getopt's own messages; the default case of the switch reports the problem
        // instead, together with the usage text.
        opterr = 0;
        // The leading '+' stops parsing at the first argument that is not an option instead of
        // moving it to the end. The options behind it then go unread, and the check after the loop
        // rejects that argument. A colon marks a letter that takes a value.
        while ((c = getopt_long(argc, argv, "+o:p:qh", long_options, nullptr)) != -1) {
            switch (c) {
            case GROUP:
                // Like the other single-valued options, a repeated one replaces the earlier value.
                options.group_file = optarg;
                break;
            case INDEX:
                options.recordings.index = optarg;
                break;
            case WAV_DIR:
                options.recordings.wav_dir = optarg;
                wav_dir_given = true;
                break;
            case WAV_EXT:
                options.recordings.wav_ext = optarg;
                break;
            case PM_DIR:
                options.recordings.pm_dir = optarg;
                pm_dir_given = true;
                break;
            case PM_EXT:
                options.recordings.pm_ext = optarg;
                break;
            case LPC_ORDER:
                // parse_number has already limited the value to 1 to 64, so the narrowing from
                // long loses nothing.
                options.recordings.lpc_order = static_cast<int>(parse_number(optarg, "lpc-order", 1, 64));
                break;
            case 'o':
                output = optarg;
                break;
            case 'p':
                // The upper limit of 200 also keeps the period within the one byte that a database
                // header has for it.
                options.period = static_cast<int>(parse_number(optarg, "period", 1, 200));
                break;
            case SILENCE:
                options.silence = optarg;
                silence_given = true;
                break;
            case FESTIVAL_VOICE:
                festival_voice = optarg;
                break;
            case FESTIVAL_LIB:
                festival_lib = optarg;
                break;
            case RENAME: {
                const std::string pair = optarg;
                const std::size_t eq = pair.find('=');
                // Both sides must have text: "=b", "a=" and "ab" are refused. The split is at the
                // first '=', so "a=b=c" renames a to "b=c".
                if (eq == std::string::npos || eq == 0 || eq + 1 == pair.size())
                    usage_error("--rename needs OLD=NEW, not '" + pair + "'");
                // Kept as a list in command-line order rather than a map, because the first
                // matching rename is the one that applies.
                options.renames.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
                break;
            }
            case VOICED:
                // The three voicing options write to one map, so the last mention of a phone
                // decides: --voiced aa,ae followed by --auto aa leaves aa on Auto and ae on
                // Voiced.
                for (const std::string& p : split_list(optarg))
                    command_line_voicing[p] = VoicingMode::Voiced;
                break;
            case UNVOICED:
                for (const std::string& p : split_list(optarg))
                    command_line_voicing[p] = VoicingMode::Unvoiced;
                break;
            case AUTO:
                for (const std::string& p : split_list(optarg))
                    command_line_voicing[p] = VoicingMode::Auto;
                break;
            case VOICING:
                // Only noted here and read after the loop, so a malformed command line is reported
                // before these files are opened.
                voicing_files.push_back(optarg);
                break;
            case PEAK:
                // 32767 is the largest positive 16-bit sample. The lower limit of 1 keeps out a
                // zero or negative peak.
                options.peak = parse_real(optarg, "peak", 1.0, 32767.0);
                break;
            case ALIASES:
                options.alias_file = optarg;
                break;
            case NO_CLUSTER:
                options.cluster_aliases = false;
                break;
            case PHONEMES:
                // Replaces the whole list, unlike the voicing options, which add up: of two
                // --phonemes options the second counts. A non-empty list also turns on the check
                // for absent pairs after the build.
                options.phonemes = split_list(optarg);
                break;
            case NOTICE:
                options.notice_file = optarg;
                break;
            case NO_LEVEL:
                options.level_joins = false;
                break;
            case AVERAGING:
                options.neighbour_weight = parse_real(optarg, "period-averaging", 0.0, 1.0);
                break;
            case JOIN_BLEND:
                options.join_blend = parse_real(optarg, "join-blend", 0.0, 1.0);
                break;
            case ALIGNMENT:
                options.alignment_limit = parse_real(optarg, "alignment", 0.0, 10.0);
                break;
            case JOIN_EXCITATION:
                options.join_excitation = parse_real(optarg, "join-excitation", 0.0, 1.0);
                break;
            case JOIN_PERIODS:
                options.join_periods = static_cast<int>(parse_number(optarg, "join-periods", 1, 50));
                break;
            case LEVEL:
                options.level_db = parse_real(optarg, "level", -60.0, 0.0);
                // 0 dBFS is itself a valid level, so a separate flag tells a given level from
                // none. has_silence_level does the same for the silence level.
                options.has_level = true;
                break;
            case STEADY_LIMIT:
                options.steady_limit = parse_real(optarg, "steady-limit", 0.0, 2.0);
                break;
            case SILENCE_LIMIT:
                options.silence_limit_db = parse_real(optarg, "silence-limit", 0.0, 60.0);
                break;
            case SILENCE_LEVEL:
                options.silence_level_db = parse_real(optarg, "silence-level", -120.0, 0.0);
                options.has_silence_level = true;
                break;
            case UNVOICED_GAIN:
                options.unvoiced_gain_db = parse_real(optarg, "unvoiced-gain", -40.0, 40.0);
                break;
            case END_FADE:
                options.end_fade_ms = parse_real(optarg, "end-fade", 0.0, 200.0);
                break;
            case VOICED_LEAD:
                options.voiced_lead = parse_real(optarg, "voiced-lead", 0.0, 4.0);
                break;
            case UNVOICED_LEAD:
                options.unvoiced_lead = parse_real(optarg, "unvoiced-lead", 0.0, 4.0);
                break;
            case 'q':
                quiet = true;
                break;
            case 'h':
                // Returns at once, so the required options are not asked for and arguments after
                // it are not looked at. A bad value before it has already ended the program.
                std::fputs(USAGE, stdout);
                return 0;
            default:
                usage_error(optopt ? std::string("unknown or incomplete option '-") + static_cast<char>(optopt) + "'"
                                   : std::string("unknown or incomplete option '") + argv[optind - 1] + "'");
            }
        }
        // After the loop optind points at the first argument that is not an option; there are no
        // positional arguments, so one left over is an error.
        if (optind < argc)
            usage_error(std::string("unexpected argument '") + argv[optind] + "'");
        if (output.empty())
            usage_error("no output database (-o FILE)");
        // The two tests are equal when both sources are missing and when both are given, so one
        // comparison covers both mistakes.
        if (options.group_file.empty() == options.recordings.index.empty())
            usage_error("give exactly one of --group and --index");
        // Must follow the loop, because --index may come after other options, and must precede the
        // pitch-mark default, which copies the result. "--index rec/dic.txt" alone gives "rec" for
        // both folders; adding "--wav-dir wav" makes both "wav".
        if (!wav_dir_given)
            options.recordings.wav_dir = folder_of(options.recordings.index);
        if (!pm_dir_given)
            options.recordings.pm_dir = options.recordings.wav_dir;
        // Files are applied in the order given, so a later file overrides an earlier one for the
        // same phone. The loop over command_line_voicing then overrides both.
        for (const std::string& f : voicing_files) {
            for (const auto& [phone, mode] : read_voicing_file(f))
                options.voicing[phone] = mode;
        }
        for (const auto& [phone, mode] : command_line_voicing)
            options.voicing[phone] = mode;
        // Descriptor 2 is standard error: progress is on when that is a terminal and off when it
        // goes to a file or a pipe.
        options.progress = isatty(2) != 0;

        // Stays empty without --festival-voice. The absent-pair report gets it either way, and the
        // summary tests its definition name to decide whether to describe it.
        FestivalVoice festival;
        if (!festival_voice.empty()) {
            // The automatic search starts from the group file's folder, so it has nothing to go by
            // when the source is an index.
            if (festival_voice == "auto" && options.group_file.empty())
                usage_error("--festival-voice auto needs --group");
            // Has to run before build_voice, because it takes options by reference and puts the
            // definition's silence there unless --silence was given. By now the source is settled,
            // which it needs to look at.
            festival = apply_festival_voice(options, festival_voice, festival_lib, silence_given);
        }
        options.report_absent = !options.phonemes.empty();  // reported below, by phoneme

        BuildResult result = build_voice(options);
        // Absent pairs stop the program before write_voice, so a database already at the output
        // path is left as it was. Without --phonemes report_absent is false and this branch is
        // skipped.
        if (options.report_absent && !result.summary.missing_pairs.empty()) {
            std::fprintf(stderr, "quenda-build: %s",
                         absent_pair_report(result, options, voicing_files, festival).c_str());
            return 1;
        }
        write_voice(result, output);
        if (!quiet) {
            // The summary goes to standard output and failures to standard error, so the two can
            // be redirected separately. Without a Festival definition an empty string takes the
            // place of its line.
            std::printf("quenda-build: wrote %s\n%s%s", output.c_str(),
                        festival.definition.empty() ? "" : describe_festival_voice(festival).c_str(),
                        format_summary(result.summary).c_str());
        }
    } catch (const InputRefused& e) {
        // This handler must stay ahead of the one for BuildError: InputRefused derives from it and
        // handlers are tried in order, so the other way round a refused input would end with
        // status 1.
        std::fprintf(stderr, "quenda-build: %s\n", e.what());
        return 2;
    } catch (const BuildError& e) {
        // Malformed input found while reading the voicing files, the Festival definition or the
        // source ends here. The text already names the file and the place, so just the program
        // name is added.
        std::fprintf(stderr, "quenda-build: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        // std::bad_alloc is not a BuildError and needs its own handler. The message is a fixed
        // text, so no string has to be allocated while memory is short.
        std::fprintf(stderr, "quenda-build: out of memory\n");
        return 2;
    }
    return 0;
}
