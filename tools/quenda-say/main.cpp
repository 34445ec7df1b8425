// quenda-say: speaks English text. Flite's front end makes phones, durations
// and F0 targets of each sentence; the engine, in this process, speaks them.
#include <quenda/quenda.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "text/front_end.h"
#include "text/phone_mapping.h"
#include "text/sentence_pool.h"
#include "playback.h"
#include "text_input.h"
#include "encoded_output.h"
#include "text/ssml.h"
#include "marked.h"
#include "voice_path.h"

namespace {

using quenda::text::MissingPhones;
using quenda::text::SentencePool;
using quenda::text::SpokenPhone;
using quenda::text::Utterance;
using quenda::text::VoicePhones;

constexpr int STATUS_FAILED = 1;     // the voice, the input or the output failed
constexpr int STATUS_ARGUMENTS = 2;  // bad arguments; nowhere to write

const char* const USAGE =
    "usage: quenda-say [options] [TEXT...]\n"
    "Speaks English text: the TEXT arguments, or the file of -f, or standard input\n"
    "line by line (each line is spoken, and the output flushed, as soon as it is\n"
    "complete).\n"
    "\n"
    "  -o OUT        output; the extension chooses raw, .wav, .au, .aif, .aiff, .flac,\n"
    "                .opus (Ogg Opus), .mp3 or .aac; a\n"
    "                name starting with - is standard output (default: raw samples on\n"
    "                standard output, when it is not a terminal; on a terminal, --play)\n"
    "  --play        play the speech on the sound card (PulseAudio's default output)\n"
    "  -f FILE       read the text from FILE\n"
    "  --format F    wav, raw, au, aif, aiff, flac, opus, mp3 or aac (default: from OUT)\n"
    "  --sample-rate HZ  resample to 8000, 16000, 22050, 24000, 44100 or 48000\n"
    "  --pho         write the pho text instead of audio; quenda VOICE FILE.pho OUT.wav\n"
    "                speaks it to the same bytes\n"
    "  --voice DB    a voice database file, or the name of one in the voices folders\n"
    "                (default: $QUENDA_VOICE, else kal16)\n"
    "  --rate R      time ratio, 0.25 to 4 (2 speaks twice as long; default 1)\n"
    "  --pitch HZ    mean F0 of the intonation, 50 to 400 (default: the voice's pitch)\n"
    "  --range HZ    spread of the intonation, 0 to 100 (default 12)\n"
    "  --volume V    output gain, greater than 0 and at most 10 (default 1)\n"
    "  --list-voices the voices found by name: language, rate, licence, file\n"
    "  --ssml        the text is SSML (it is also when it starts with <speak or <?xml);\n"
    "                malformed SSML is refused with its line and column\n"
    "  --ssml-lenient  SSML, and malformed SSML is spoken with its markup dropped\n"
    "  --text        plain text, even when it starts with <speak\n"
    "  --lexicon FILE  words and their phones, read before the front end's lexicon\n"
    "                (docs/ssml.md); may be given more than once\n"
    "  --timings FILE  write the sentence, word, mark and phone timings to FILE\n"
    "  --timings-format F  json (default), srt, textgrid or audacity\n"
    "  -h, --help    this text\n"
    "\n"
    "English only: an Italian voice speaks the English text with the phones it has.\n"
    "SIGUSR1 cancels the sentence being spoken; the next one follows (SSML, timings\n"
    "and lexicons: the speech ends there).\n"
    "\n"
    "Festival's front end is the alternative: tools/festival-render/text-to-pho.py.\n";

// Filled by parse_options. main still changes two things: play, when no output is named and
// standard output is a terminal, and marked's rate, pitch and range, which are copied in just
// before speak_marked.
struct Options {
    std::string output;  // empty: standard output, when it is not a terminal
    bool output_given = false;
    std::string text_file;
    bool pho = false;
    bool play = false;
    std::string voice;
    double rate = 1.0;
    double pitch = 0;  // 0: the voice's own pitch
    double range = 12;
    double volume = 1.0;
    std::vector<std::string> words;
    std::string format;        // empty: from the output's name
    unsigned sample_rate = 0;  // 0: the voice's
    quenda::say::MarkedOptions marked;  // SSML, lexicons and timings
    bool marked_asked = false;
};

// Does not return, so callers need no return after it. Its calls all come before the voice or a
// file is opened, so nothing has to be undone.
[[noreturn]] void arguments_error(const std::string& message)
{
    std::fprintf(stderr, "quenda-say: %s\n", message.c_str());
    std::fprintf(stderr, "try quenda-say --help\n");
    std::exit(STATUS_ARGUMENTS);
}

// A number of the option within [low, high] (low excluded when open_low).
double number_option(const char* option, const char* text, double low, double high, bool open_low)
{
    // strtod has no result that means bad text, so several tests are needed: end shows whether
    // something was read and whether all of it was, errno shows an overflow, and isfinite refuses
    // inf and nan. "1.5x" fails on the leftover x. errno is cleared first because strtod leaves it
    // alone when it succeeds.
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text, &end);
    bool ok = end != text && *end == '\0' && errno == 0 && std::isfinite(value) &&
              (open_low ? value > low : value >= low) && value <= high;
    if (!ok) {
        char bounds[128];
        if (open_low)
            std::snprintf(bounds, sizeof bounds, "greater than %g and at most %g", low, high);
        else
            std::snprintf(bounds, sizeof bounds, "from %g to %g", low, high);
        arguments_error(std::string(option) + " takes a number " + bounds + ", not '" + text + "'");
    }
    return value;
}

// Options and words may be mixed: "Hello --rate 2 world" has two words. A lone "-" is a word, and
// so is everything after "--", which lets the text start with a hyphen. Combinations are checked
// after the loop, once all arguments are known.
Options parse_options(int argc, char** argv)
{
    Options o;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
            o.words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            std::fputs(USAGE, stdout);
            std::exit(0);
        }
        if (arg == "--list-voices")
            std::exit(quenda::say::list_voices());
        if (arg == "--play") {
            o.play = true;
            continue;
        }
        if (arg == "--pho") {
            o.pho = true;
            continue;
        }
        if (arg == "--ssml" || arg == "--ssml-lenient" || arg == "--text") {
            // The last of these three options decides how the text is read.
            o.marked.markup = arg == "--text" ? QUENDA_MARKUP_TEXT : QUENDA_MARKUP_SSML;
            o.marked.lenient = arg == "--ssml-lenient";
            o.marked_asked = arg != "--text";
            continue;
        }
        // Every other option takes a value, as the next argument or after "=".
        std::string name = arg, value;
        bool has_value = false;
        size_t equals = arg.find('=');
        // Just the long options are split, at the first "=": --voice=a=b gives the value a=b,
        // while -o=x is an unknown option.
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            has_value = true;
        }
        static const std::set<std::string> valued = {"-o",        "-f",        "--voice",          "--rate",
                                                     "--pitch",   "--range",   "--volume",         "--lexicon",
                                                     "--timings", "--timings-format", "--format", "--sample-rate"};
        // Checked before a value is taken, so that an unknown option is reported as such and not
        // for lacking a value.
        if (valued.count(name) == 0)
            arguments_error("unknown option " + arg);
        if (!has_value) {
            if (i + 1 >= argc)
                arguments_error(name + " needs a value");
            // Taken as it is, even when it starts with a hyphen, which is what makes "-o -" and
            // "-f -" work.
            value = argv[++i];
        }
        if (name == "-o") {
            if (value.empty())
                arguments_error("-o needs an output name");
            o.output = value;
            o.output_given = true;
        } else if (name == "-f") {
            o.text_file = value;
        } else if (name == "--voice") {
            o.voice = value;
        } else if (name == "--rate") {
            o.rate = number_option("--rate", value.c_str(), 0.25, 4, false);
        } else if (name == "--pitch") {
            o.pitch = number_option("--pitch", value.c_str(), 50, 400, false);
        } else if (name == "--range") {
            o.range = number_option("--range", value.c_str(), 0, 100, false);
        } else if (name == "--lexicon") {
            o.marked.lexicons.push_back(value);
            o.marked_asked = true;
        } else if (name == "--timings") {
            if (value.empty())
                arguments_error("--timings needs a file name");
            o.marked.timings = value;
            o.marked_asked = true;
        } else if (name == "--timings-format") {
            if (!quenda::say::timings_format_known(value))
                arguments_error("--timings-format is json, srt, textgrid or audacity, not '" + value + "'");
            o.marked.timings_format = value;
        } else if (name == "--volume") {
            o.volume = number_option("--volume", value.c_str(), 0, 10, true);
        } else if (name == "--format") {
            o.format = value;
        } else if (name == "--sample-rate") {
            // This range keeps the cast in bounds and shuts out 0, which stands for the voice's
            // own rate. check_output_options below decides on the exact rates. The cast drops a
            // fraction: 22050.5 becomes 22050.
            o.sample_rate = static_cast<unsigned>(number_option("--sample-rate", value.c_str(), 1, 48000, false));
        }
    }
    if (!o.text_file.empty() && !o.words.empty())
        arguments_error("give the text either as arguments or with -f, not both");
    std::string bad = quenda::say::check_output_options(o.format, o.sample_rate);
    if (!bad.empty())
        arguments_error(bad);
    if (o.marked.timings_format.empty())
        o.marked.timings_format = "json";
    if (o.pho && o.marked_asked)
        arguments_error("--pho writes plain text's phones: it takes no --ssml, --lexicon or --timings");
    return o;
}

// ---- Output ---------------------------------------------------------------

struct Output {
    // Standard output, a file or the playback stream, as main sets it. main closes it with fclose
    // unless it is standard output.
    FILE* stream = nullptr;
    std::string name;
    bool is_stdout = false;
    int format = QUENDA_FORMAT_RAW;
    // True when the format's byte order is not the host's; sink then swaps each sample on the
    // direct path.
    bool swap = false;
    // Set at the first error and not cleared again. put_bytes and flush do nothing from then on.
    // encoded.failed points here once a stage is opened, so both paths share the flag.
    bool failed = false;
    quenda::say::Encoded encoded;  // output is null on the direct path
};

bool little_endian_host()
{
    // The number 1 has its 1 in the first byte on a little-endian host and in the second on a
    // big-endian one.
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

void write_failed(Output& out)
{
    // The message appears for the first failure only. It uses errno, so this has to be called
    // before another library call can change it.
    if (!out.failed) {
        std::fprintf(stderr, "quenda-say: cannot write %s: %s\n", out.is_stdout ? "standard output" : out.name.c_str(),
                     std::strerror(errno));
    }
    out.failed = true;
}

void put_bytes(Output& out, const void* bytes, size_t size)
{
    // Writes after a failure are dropped here, so callers may go on calling without a test of
    // their own.
    if (out.failed || size == 0)
        return;
    if (std::fwrite(bytes, 1, size, out.stream) != size)
        write_failed(out);
}

void flush(Output& out)
{
    if (!out.failed && std::fflush(out.stream) != 0)
        write_failed(out);
}

// The synthesizer's sink callback, with samples in the host's byte order. They go unchanged to the
// output stage when one is open, else to the stream, with their bytes swapped where the format
// asks for it. The result is 0 while the output works and 1 from the first failure on.
int sink(void* user, const int16_t* samples, size_t count)
{
    Output& out = *static_cast<Output*>(user);
    if (out.encoded.output != nullptr) {
        if (!out.failed && quenda::say::write_samples(out.encoded, samples, count) != 0 && !out.failed)
            write_failed(out);
        return out.failed ? 1 : 0;
    }
    if (!out.swap) {
        put_bytes(out, samples, count * 2);
    } else {
        // samples is const and belongs to the caller, so the swapped copy goes through a block on
        // the stack: 10000 samples go out as 4096, 4096 and 1808.
        int16_t block[4096];
        while (count > 0 && !out.failed) {
            size_t n = count < 4096 ? count : 4096;
            for (size_t i = 0; i < n; ++i) {
                // Unsigned, so that the right shift brings in zeros for negative samples too:
                // 0x8001 becomes 0x0180.
                uint16_t s = static_cast<uint16_t>(samples[i]);
                block[i] = static_cast<int16_t>(static_cast<uint16_t>((s >> 8) | (s << 8)));
            }
            put_bytes(out, block, n * 2);
            samples += n;
            count -= n;
        }
    }
    return out.failed ? 1 : 0;
}

void write_header(Output& out, uint64_t samples, unsigned rate)
{
    uint8_t header[64];
    int size = quenda_format_header(out.format, samples, rate, header, sizeof header);
    // Without a size nothing is written. The bytes land at the stream's current position, which is
    // why finish_header seeks to the start first.
    if (size > 0)
        put_bytes(out, header, static_cast<size_t>(size));
}

// The file's final header: the samples made, or after a failed write (a
// full disk, a size limit) the whole samples the file holds, written in
// place so that it needs no room the disk lacks.
void finish_header(Output& out, uint64_t samples, unsigned rate)
{
    if (out.format == QUENDA_FORMAT_RAW)
        return;
    if (!out.failed) {
        // fseek also sends out what stdio still holds, before the header is rewritten. A stream
        // that cannot seek keeps its first header.
        if (std::fseek(out.stream, 0, SEEK_SET) == 0)
            write_header(out, samples, rate);
        return;
    }
    uint8_t header[64];
    // Made with 0 samples just to learn the header's size, which tells header bytes from sample
    // bytes in the file.
    const int size = quenda_format_header(out.format, 0, rate, header, sizeof header);
    struct stat file;
    if (size <= 0 || ::fstat(::fileno(out.stream), &file) != 0 || file.st_size < size)
        return;
    // Counted from the file's real size, since a failed write may have stored a part. Half a
    // sample at the end is dropped: with a 44-byte header and 1045 bytes in the file, 1001 bytes
    // are left, which make 500 samples.
    const uint64_t held = static_cast<uint64_t>(file.st_size - size) / 2;
    quenda_format_header(out.format, held < samples ? held : samples, rate, header, sizeof header);
    // Written through the descriptor, because out.failed is set and put_bytes would do nothing.
    if (::pwrite(::fileno(out.stream), header, static_cast<size_t>(size), 0) != size)
        std::fprintf(stderr, "quenda-say: cannot write the final header of %s: %s\n", out.name.c_str(),
                     std::strerror(errno));
}

// ---- Cancel -------------------------------------------------------------

// SIGUSR1 cancels the sentence being spoken, as it cancels the pass in
// quenda; the synthesizer reports it ("Input Flush Signal"). With --pho, or
// with nothing being spoken, there is nothing to cancel.
std::atomic<quenda_synth*> current_synth{nullptr};
// SSML is one document: a cancel ends its speech there.
std::atomic<quenda_text_speaker*> current_speaker{nullptr};

// A signal can arrive in the middle of other code, so this does no more than load the two atomics
// and pass on a request. A null pointer means that nothing is being spoken that way. For this
// reason main has to clear current_synth before it frees the synthesizer.
void cancel_signal_handler(int)
{
    if (quenda_synth* synth = current_synth.load())
        quenda_synth_request_flush(synth);
    if (quenda_text_speaker* speaker = current_speaker.load())
        quenda_text_speaker_cancel(speaker);
}

void install_cancel_handler()
{
    struct sigaction action {};
    action.sa_handler = cancel_signal_handler;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART, a signal that arrives while standard input is being waited for would end
    // the read with EINTR.
    action.sa_flags = SA_RESTART;
    struct sigaction previous {};
    // A process started with SIGUSR1 ignored keeps ignoring it.
    if (::sigaction(SIGUSR1, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
        ::sigaction(SIGUSR1, &action, nullptr);
}

// ---- Diagnostics ----------------------------------------------------------

// The engine's messages as they come, each warning text once. A diphone
// that is missing because the voice lacks one of its phones is not reported
// again: the phone was, with its word.
struct Diagnostics {
    std::set<std::string> warned;
    // Leads to the record of missing phones in main's Speaker; null until main has made one.
    const MissingPhones* missing = nullptr;
    std::set<std::string> speaker_missing;  // phones the text speaker reported

    // A diphone replaced by silence because one of its phones was reported.
    bool about_missing_phone(const quenda_diagnostic& r) const
    {
        // Without both names the record cannot be tied to a phone, so it is not held back.
        if (r.left == nullptr || r.right == nullptr)
            return false;
        if (speaker_missing.count(r.left) != 0 || speaker_missing.count(r.right) != 0)
            return true;
        if (missing == nullptr)
            return false;
        return missing->reported.count(r.left) != 0 || missing->reported.count(r.right) != 0;
    }
};

// Callback for the voice, the synthesizer and the marked text; user is main's Diagnostics. The
// order of the tests counts: a missing phone is noted first, so that later warnings about its
// diphones can be dropped, and then repeated texts are dropped. Errors pass both filters and are
// printed each time.
void diagnostic(void* user, const quenda_diagnostic* record)
{
    Diagnostics& d = *static_cast<Diagnostics*>(user);
    const bool fatal = record->severity == QUENDA_SEVERITY_ERROR;
    const char* text = record->message;
    if (record->detail == QUENDA_DETAIL_UNKNOWN_PHONE && record->left != nullptr)
        d.speaker_missing.insert(record->left);
    if (!fatal && record->detail == QUENDA_DETAIL_UNKNOWN_DIPHONE && d.about_missing_phone(*record))
        return;
    // insert tells whether the text is new. For an error the && stops before it, so errors are not
    // stored in warned either.
    if (!fatal && !d.warned.insert(text).second)
        return;
    std::fputs(text, stderr);
    // A message may come with or without its line end; one is added where it is missing, so that
    // the next message starts on its own line.
    size_t n = std::strlen(text);
    if (n == 0 || text[n - 1] != '\n')
        std::fputc('\n', stderr);
}

// ---- Speaking ---------------------------------------------------------------

struct Speaker {
    SentencePool* front_end = nullptr;
    VoicePhones voice;
    MissingPhones missing;
    quenda_synth* synth = nullptr;  // null with --pho
    Output* out = nullptr;
    std::string pho;  // reused buffer
    // Set once an utterance has phones; speak_marked gets a pointer to it as well. When it stays
    // false after a run without errors, main says that there was nothing to say.
    bool spoke = false;
    // Set when the synthesizer refuses an utterance. Failed writes are kept apart, in out->failed.
    bool failed = false;
    std::vector<quenda_phone> records;
    std::vector<quenda_pitch_point> points;

    // Speaks one utterance at once, its phones handed over as records; or
    // prints its pho text and a flush line.
    bool utterance(const Utterance& u)
    {
        // The callback names a phone the voice lacks, together with its word. missing is handed in
        // as well, and diagnostic reads its reported phones later to keep quiet about their
        // diphones.
        std::vector<SpokenPhone> phones =
            quenda::text::map_utterance(u, voice, &missing, [this](const std::string& phone, const std::string& word) {
                std::fprintf(stderr,
                             "quenda-say: the voice has no phone '%s' (in '%s'); its diphones are "
                             "spoken as silence, as quenda -e does%s\n",
                             phone.c_str(), word.c_str(),
                             synth == nullptr ? " (speak this pho text with quenda -e)" : "");
            });
        // Nothing to speak is no failure, and true lets the input go on.
        if (phones.empty())
            return true;
        spoke = true;
        if (synth == nullptr) {
            pho.clear();
            quenda::text::append_pho(pho, phones);
            pho += "#\n";
            put_bytes(*out, pho.data(), pho.size());
            return !out->failed;
        }
        records.clear();
        points.clear();
        // All points are gathered before the next loop takes pointers into them. Taken while
        // points still grows, the pointers would dangle as soon as push_back moves the vector.
        for (const SpokenPhone& p : phones)
            for (const quenda::text::PitchTarget& t : p.points)
                points.push_back({t.percent, t.hz});
        // Index of the next phone's first point. For phones with 2, 0 and 1 points the records
        // point to index 0, to nothing and to index 2.
        size_t first = 0;
        for (const SpokenPhone& p : phones) {
            // The name is not copied here: c_str() points into phones, which has to stay unchanged
            // until the call below returns.
            records.push_back(
                {p.name.c_str(), p.duration_ms, p.points.empty() ? nullptr : points.data() + first, p.points.size()});
            first += p.points.size();
        }
        // A negative result is the synthesizer's failure. It is remembered in failed for the exit
        // status, while the false goes back through main's speak callback.
        if (quenda_synth_speak_phones(synth, records.data(), records.size()) < 0) {
            failed = true;
            return false;
        }
        return !out->failed;
    }
};

// Says once which bound of text_bounds.h changed the text.
void report_bounds(const quenda::text::BoundNotes& notes, quenda::text::BoundNotes& reported)
{
    if (notes.word_cut && !reported.word_cut)
        std::fprintf(stderr, "quenda-say: a word of more than %zu bytes is spoken in pieces of %zu bytes\n",
                     quenda::text::MAX_WORD_BYTES, quenda::text::MAX_WORD_BYTES);
    if (notes.sentence_cut && !reported.sentence_cut)
        std::fprintf(stderr, "quenda-say: a sentence of more than %zu bytes is spoken in pieces of at most %zu bytes\n",
                     quenda::text::MAX_SENTENCE_BYTES, quenda::text::MAX_SENTENCE_BYTES);
    // The flags are added to, not overwritten, so a bound that was reported once stays reported
    // for the rest of the run.
    reported.word_cut = reported.word_cut || notes.word_cut;
    reported.sentence_cut = reported.sentence_cut || notes.sentence_cut;
}

// The whole of an input (SSML is read as one document); 0 or an errno.
int read_all(int fd, std::string& text)
{
    char block[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n == 0)
            return 0;
        if (n < 0) {
            // A signal broke off the read before any byte came, so it is tried again. Other errors
            // are returned, and what was read until then stays in text.
            if (errno == EINTR)
                continue;
            return errno;
        }
        text.append(block, static_cast<size_t>(n));
    }
}

}  // namespace

// Sets up the voice, the playback stream and the input before it creates the output file, so that
// a wrong voice name or a missing text file creates none. Then there are two ways. Marked text is
// handed whole to speak_marked, and that branch finishes the output and returns. Plain text goes
// through TextInput and Speaker, utterance by utterance, to the synthesizer or, with --pho, out as
// text. Returns after the voice is open have to close it themselves.
int main(int argc, char** argv)
{
    Options o = parse_options(argc, argv);
    install_cancel_handler();

    // No output named and a terminal there: play, as --play does.
    if (!o.output_given && !o.pho && ::isatty(STDOUT_FILENO))
        o.play = true;
    if (o.play && (o.output_given || o.pho || !o.format.empty()))
        arguments_error("--play takes no -o, --pho or --format");
    // o.output[0] exists here, because parse_options refuses an empty name after -o.
    const bool to_stdout = !o.play && (!o.output_given || o.output[0] == '-');

    // The voice.
    std::string voice_value = o.voice;
    bool by_name_only = false;
    if (voice_value.empty()) {
        const char* env = std::getenv("QUENDA_VOICE");
        // A QUENDA_VOICE that is set but empty counts as not set.
        voice_value = env != nullptr && env[0] != '\0' ? env : "kal16";
        // The default is looked up in the voices folders only, never as a
        // file of that name in the current folder.
        by_name_only = env == nullptr || env[0] == '\0';
    }
    std::string voice_path = quenda::say::find_voice(voice_value, by_name_only);
    if (voice_path.empty()) {
        std::string where;
        for (const std::string& f : quenda::say::voice_folders())
            where += "\n  " + f;
        if (where.empty())
            where = " (no voices folder found)";
        std::fprintf(stderr, "quenda-say: no voice named '%s' in the voices folders:%s\n", voice_value.c_str(),
                     where.c_str());
        return STATUS_ARGUMENTS;
    }
    // Declared before the voice and kept to the end of main, since the voice and the synthesizer
    // call back into it.
    Diagnostics diagnostics;
    quenda_voice_options voice_options;
    quenda_voice_options_init(&voice_options);
    voice_options.diagnostic = diagnostic;
    voice_options.diagnostic_user = &diagnostics;
    quenda_voice* voice = nullptr;
    if (quenda_voice_open(voice_path.c_str(), &voice_options, &voice) != QUENDA_OK) {
        return STATUS_FAILED;
    }

    // The front end reads English only: say so when the voice is another's.
    std::string language = quenda::say::read_notice(voice_path).language;
    if (!language.empty() && language.find("English") == std::string::npos)
        std::fprintf(stderr, "quenda-say: %s is a voice for %s; the text is read as English\n", voice_value.c_str(),
                     language.c_str());

    // Played, the samples go to the sound server as they come.
    std::FILE* playback = nullptr;
    if (o.play) {
        std::string error;
        // At the rate the output has: the voice's, or --sample-rate's.
        const unsigned play_rate = o.sample_rate != 0 ? o.sample_rate : static_cast<unsigned>(quenda_voice_rate(voice));
        playback = quenda::say::open_playback(play_rate, "quenda-say", &error);
        if (playback == nullptr) {
            std::fprintf(stderr,
                         "quenda-say: %s\n"
                         "save the speech with -o OUT.wav, or play it: quenda-say [options] TEXT -o - | aplay -f "
                         "S16_LE -r %d\n",
                         error.c_str(), quenda_voice_rate(voice));
            quenda_voice_close(voice);
            return STATUS_ARGUMENTS;
        }
    }

    // The voice's phones for lookup by name. speaker.voice.has_phone captures this set by
    // reference, so it has to outlive the speaking.
    std::set<std::string> phonemes;
    for (int i = 0, n = quenda_voice_phoneme_count(voice); i < n; ++i)
        phonemes.insert(quenda_voice_phoneme(voice, i));

    quenda::text::Prosody prosody;
    prosody.rate = o.rate;
    // The voice's own pitch is its rate divided by its period in samples: 16000 Hz and 160 samples
    // give 100 Hz. The cast keeps the fraction, as in 22050 / 200 = 110.25.
    prosody.pitch_hz =
        o.pitch > 0 ? o.pitch : static_cast<double>(quenda_voice_rate(voice)) / quenda_voice_period(voice);
    prosody.range_hz = o.range;
    SentencePool front_end(prosody);

    // The input, opened before the output is created: a missing text file
    // leaves no empty output behind. It is read as it is spoken.
    std::string whole_text;
    int input_fd = -1;
    // True for standard input, which is read when there is no text at all or with "-f -".
    const bool from_lines = o.text_file.empty() ? o.words.empty() : o.text_file == "-";
    if (!o.text_file.empty() && o.text_file != "-") {
        input_fd = ::open(o.text_file.c_str(), O_RDONLY | O_CLOEXEC);
        if (input_fd < 0) {
            std::fprintf(stderr, "quenda-say: cannot read %s: %s\n", o.text_file.c_str(), std::strerror(errno));
            quenda_voice_close(voice);
            return STATUS_FAILED;
        }
    } else if (!o.words.empty()) {
        // The arguments form one text, joined with single spaces whatever stood between them on
        // the command line.
        for (size_t i = 0; i < o.words.size(); ++i) {
            if (i > 0)
                whole_text += ' ';
            whole_text += o.words[i];
        }
    } else {
        input_fd = STDIN_FILENO;
    }
    // SSML, lexicons and timings take the whole input at once: when asked
    // for, or for a text file that starts as SSML does (looked at in place,
    // so that plain text is still read as a stream).
    bool whole_input = false;
    if (input_fd >= 0 && !o.pho) {
        if (o.marked_asked) {
            whole_input = true;
        } else if (input_fd != STDIN_FILENO && o.marked.markup == QUENDA_MARKUP_AUTO) {
            char head[256];
            // pread leaves the file position at 0, so plain text is later read from its first
            // byte. Where it fails, as on a pipe, the input is taken as plain text.
            const ssize_t n = ::pread(input_fd, head, sizeof head, 0);
            whole_input = n > 0 && quenda::text::looks_like_ssml(std::string_view(head, static_cast<size_t>(n)));
        }
    }
    // Standard input cannot be looked at in place: its first line is read (a
    // byte at a time, nothing after it) and tells; when it starts no
    // document, it is spoken first, as the line it is.
    std::string head_line;
    // Left out when an option already settles how to read the text, and for --pho, which takes
    // plain text.
    if (input_fd == STDIN_FILENO && !o.pho && !o.marked_asked && o.marked.markup == QUENDA_MARKUP_AUTO) {
        int error = 0;
        head_line = quenda::say::read_line(STDIN_FILENO, &error);
        if (error != 0) {
            std::fprintf(stderr, "quenda-say: cannot read standard input: %s\n", std::strerror(error));
            quenda_voice_close(voice);
            return STATUS_FAILED;
        }
        whole_input = quenda::text::looks_like_ssml(head_line);
    }
    if (whole_input) {
        std::string rest;
        const int error = read_all(input_fd, rest);
        // The line read ahead is put back in front of the rest. head_line is then emptied, so that
        // the plain path below does not speak it a second time.
        whole_text = head_line + rest;
        head_line.clear();
        const std::string input_name = input_fd == STDIN_FILENO ? "standard input" : o.text_file;
        if (input_fd > STDIN_FILENO)
            ::close(input_fd);
        // From here on -1 says that the text is in whole_text. input_name was taken earlier
        // because it depends on the descriptor.
        input_fd = -1;
        if (error != 0) {
            std::fprintf(stderr, "quenda-say: cannot read %s: %s\n", input_name.c_str(), std::strerror(error));
            quenda_voice_close(voice);
            return STATUS_FAILED;
        }
    }
    // Text from the command line also counts as SSML when it starts like it. A descriptor that is
    // still there means plain text, read as a stream.
    const bool marked = !o.pho && input_fd < 0 &&
                        (o.marked_asked ||
                         (o.marked.markup == QUENDA_MARKUP_AUTO && quenda::text::looks_like_ssml(whole_text)));
    // Done before the output is opened: fopen with "wb" empties an existing file, and refused SSML
    // should not cost the user that file.
    if (marked && !quenda::say::ssml_acceptable(o.marked, whole_text)) {
        quenda_voice_close(voice);
        return STATUS_FAILED;
    }

    Output out;
    // The name serves the messages and, when --format is not given, the choice of the format.
    out.name = o.play ? "the sound card" : o.output_given ? o.output : "-";
    out.is_stdout = to_stdout;
    out.format = o.pho ? QUENDA_FORMAT_RAW : quenda::say::output_format(o.format, out.name);
    // Equal values mean different byte orders. A big-endian format on a little-endian host
    // compares true with true, and a little-endian format on a big-endian host false with false.
    out.swap = quenda_format_big_endian(out.format) == little_endian_host();
    // Audio is written in large blocks; every line still ends with a flush.
    static char output_buffer[1 << 16];
    if (playback != nullptr) {
        out.stream = playback;
    } else if (to_stdout) {
        out.stream = stdout;
        std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    } else {
        out.stream = std::fopen(out.name.c_str(), "wb");
        if (out.stream == nullptr) {
            std::fprintf(stderr, "quenda-say: cannot create %s: %s\n", out.name.c_str(), std::strerror(errno));
            quenda_voice_close(voice);
            return STATUS_FAILED;
        }
        std::setvbuf(out.stream, output_buffer, _IOFBF, sizeof output_buffer);
    }

    Speaker speaker;
    speaker.front_end = &front_end;
    speaker.voice.silence = quenda_voice_silence(voice);
    speaker.voice.has_phone = [&phonemes](const std::string& p) { return phonemes.count(p) != 0; };
    speaker.out = &out;
    // From here on diagnostic can tell which phones were already reported with their word.
    diagnostics.missing = &speaker.missing;

    quenda_synth* synth = nullptr;
    if (o.pho) {
        std::string head = "; pho text of quenda-say: speak it with quenda " + voice_path + " FILE.pho OUT.wav\n";
        // append_pho is given no volume, so a volume other than 1 is written into the comment line
        // as quenda's -v option.
        if (o.volume != 1.0) {
            char v[64];
            std::snprintf(v, sizeof v, "%g", o.volume);
            head = "; pho text of quenda-say: speak it with quenda -v " + std::string(v) + " " + voice_path +
                   " FILE.pho OUT.wav\n";
        }
        put_bytes(out, head.data(), head.size());
    } else {
        quenda_synth_options synth_options;
        quenda_synth_options_init(&synth_options);
        synth_options.volume = static_cast<float>(o.volume);
        // Text never fails on a name: a diphone the voice lacks is silence.
        synth_options.missing_as_silence = 1;
        synth_options.diagnostic = diagnostic;
        synth_options.diagnostic_user = &diagnostics;
        synth_options.sink = sink;
        synth_options.sink_user = &out;
        if (marked) {
            // Without --pitch, o.pitch is still 0 here: the marked path gets that 0, not the pitch
            // worked out for prosody above.
            o.marked.rate = static_cast<float>(o.rate);
            o.marked.pitch = static_cast<float>(o.pitch);
            o.marked.range = static_cast<float>(o.range);
            const unsigned voice_rate = static_cast<unsigned>(quenda_voice_rate(voice));
            const bool staged = quenda::say::needs_output_stage(out.format, o.sample_rate, voice_rate);
            if (!staged)
                write_header(out, QUENDA_LENGTH_UNKNOWN, voice_rate);
            else if (!quenda::say::open_output_stage(out.encoded, out.format, voice_rate, o.sample_rate, out.stream,
                                                     &out.failed))
                write_failed(out);
            // Filled by speak_marked; finish_header needs it for the final length.
            uint64_t samples = 0;
            int failed = quenda::say::speak_marked(voice, synth_options, diagnostic, &diagnostics, o.marked,
                                                   whole_text, &speaker.spoke, &samples, &current_speaker);
            if (staged && out.encoded.output != nullptr &&
                !quenda::say::finish_output_stage(out.encoded, out.stream, !out.is_stdout && !out.failed) &&
                !out.failed)
                write_failed(out);
            // Flushed before the header is rewritten: a failed write shows up here and sets
            // out.failed, and finish_header then counts what the file holds. The second flush
            // sends out the header itself.
            flush(out);
            if (!staged && !out.is_stdout)
                finish_header(out, samples, voice_rate);
            flush(out);
            // A write error can show up as late as the close, and it still has to make the run
            // fail.
            if (!out.is_stdout && std::fclose(out.stream) != 0)
                write_failed(out);
            quenda_voice_close(voice);
            if (failed == 0 && !out.failed && !speaker.spoke)
                std::fprintf(stderr, "quenda-say: the text holds nothing to say\n");
            return failed != 0 || out.failed ? STATUS_FAILED : 0;
        }
        if (quenda_synth_create(voice, &synth_options, &synth) != QUENDA_OK) {
            // A create that failed may still have left an object, which is freed before the voice
            // it was made from.
            if (synth != nullptr)
                quenda_synth_free(synth);
            quenda_voice_close(voice);
            return STATUS_FAILED;
        }
        const unsigned voice_rate = quenda_synth_output_rate(synth);
        if (quenda::say::needs_output_stage(out.format, o.sample_rate, voice_rate)) {
            if (!quenda::say::open_output_stage(out.encoded, out.format, voice_rate, o.sample_rate, out.stream,
                                                &out.failed))
                write_failed(out);
        } else {
            // Sizes that say "read to the end" until the final ones are known, so
            // that a run cut short leaves a file readers read whole.
            write_header(out, QUENDA_LENGTH_UNKNOWN, voice_rate);
        }
        speaker.synth = synth;
        // From here on SIGUSR1 can reach the synthesizer.
        current_synth.store(synth);
    }

    int read_error = 0;
    bool out_of_memory = false;
    try {
        quenda::say::TextInput input(front_end, from_lines);
        quenda::text::BoundNotes reported;
        // The result tells the input whether to go on. A null utterance counts as success.
        auto speak = [&](const Utterance* u, bool) { return u == nullptr || speaker.utterance(*u); };
        // Reports words and sentences that were cut, then flushes, so that a listener on a pipe
        // hears the speech without waiting for the large buffer to fill. False after a failed
        // write.
        auto flush_each = [&]() {
            report_bounds(input.notes(), reported);
            flush(out);
            return !out.failed;
        };
        bool stopped = false;
        // The line read ahead was the first of the input, so it is spoken before the rest is read.
        if (!head_line.empty() && !input.text(head_line, speak, flush_each))
            stopped = true;
        if (input_fd >= 0 && !stopped)
            read_error = input.read(input_fd, speak, flush_each, &stopped);
        else
            input.text(whole_text, speak, flush_each);
    } catch (const std::bad_alloc&) {
        // Caught here and not left to end the program, so that the steps below still finish the
        // header and close the output.
        out_of_memory = true;
        std::fprintf(stderr, "quenda-say: out of memory: the text is not spoken to its end\n");
    }
    // Standard input was not opened here and is left open.
    if (input_fd > STDIN_FILENO)
        ::close(input_fd);

    int status = 0;
    if (synth != nullptr) {
        const bool staged = out.encoded.output != nullptr;
        if (staged) {
            if (!quenda::say::finish_output_stage(out.encoded, out.stream, !out.is_stdout && !out.failed) &&
                !out.failed)
                write_failed(out);
        }
        // A failed write has to be known before finish_header, which chooses its way by
        // out.failed.
        flush(out);
        // Left out for the output stage, which sees to its own header, and for standard output and
        // playback, where the start cannot be written again.
        if (!staged && !out.is_stdout && playback == nullptr)
            finish_header(out, quenda_synth_samples(synth), quenda_synth_output_rate(synth));
        // Cleared before the free, as a signal arriving later would otherwise reach a synthesizer
        // that is gone.
        current_synth.store(nullptr);
        quenda_synth_free(synth);
    }
    flush(out);
    // The close sends out the last bytes and can fail like a write, so its result counts for the
    // status.
    if (!out.is_stdout && std::fclose(out.stream) != 0)
        write_failed(out);
    quenda_voice_close(voice);

    // A file's descriptor is closed by now; its number just chooses the name in the message.
    if (read_error != 0) {
        std::fprintf(stderr, "quenda-say: cannot read %s: %s\n",
                     input_fd == STDIN_FILENO ? "standard input" : o.text_file.c_str(), std::strerror(read_error));
        status = STATUS_FAILED;
    }
    if (speaker.failed || out.failed || out_of_memory)
        status = STATUS_FAILED;
    // An empty text is told to the user but is no failure: the status stays 0.
    if (status == 0 && !speaker.spoke) {
        std::fprintf(stderr, "quenda-say: the text holds nothing to say\n");
    }
    return status;
}
