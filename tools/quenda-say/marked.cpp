/*
 * Speaks one text, plain or SSML, through a quenda text speaker, and on request has the timings of
 * what was spoken written to a file. While the speaker runs, an event callback turns each
 * sentence, word, mark and phone into a tab-separated line and counts the words. After speaking,
 * those lines and the text go into temporary files, and a separate quenda-pho process turns them
 * into the format asked for. The SSML check, the line reader and the format check stand apart:
 * speaking calls none of them, so a caller that wants them must run them first.
 */
#include "marked.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "text/ssml.h"
#include "voice_path.h"

extern char** environ;

namespace quenda::say {

namespace {

struct Collected {
    std::string lines;  // the events, one a line, as quenda-pho reads them
    uint64_t words = 0;
};

// Keeps a name within one field of one line. The backslash is escaped as well, so a name holding a
// real tab comes out as \t while one holding a backslash and a t comes out as \\t, and a reader
// can tell them apart. A null name adds nothing, which leaves the last field empty.
void escape_into(std::string& out, const char* name)
{
    for (const char* c = name; c != nullptr && *c != '\0'; ++c) {
        if (*c == '\\')
            out += "\\\\";
        else if (*c == '\t')
            out += "\\t";
        else if (*c == '\n')
            out += "\\n";
        else
            out += *c;
    }
}

// Called by the speaker with the Collected that speak_marked set as event_user. Event types other
// than the four named here are dropped, with no line and no count.
void on_event(void* user, const quenda_event* e)
{
    Collected& c = *static_cast<Collected*>(user);
    const char* kind = e->type == QUENDA_EVENT_SENTENCE ? "sentence"
                       : e->type == QUENDA_EVENT_WORD   ? "word"
                       : e->type == QUENDA_EVENT_MARK   ? "mark"
                       : e->type == QUENDA_EVENT_PHONE  ? "phone"
                                                        : nullptr;
    if (kind == nullptr)
        return;
    if (e->type == QUENDA_EVENT_WORD)
        ++c.words;
    // The longest case fits: "sentence" is 8 characters, four 64-bit numbers take up to 20 digits
    // each and there are 5 tabs, so 93 characters and the terminator. The name has no such bound,
    // so it is appended separately.
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "%s\t%llu\t%llu\t%llu\t%llu\t", kind,
                  static_cast<unsigned long long>(e->first_sample), static_cast<unsigned long long>(e->sample_count),
                  static_cast<unsigned long long>(e->text_offset), static_cast<unsigned long long>(e->text_length));
    c.lines += numbers;
    escape_into(c.lines, e->name);
    c.lines += '\n';
}

// Replaces whatever the file held. Empty data counts as success.
bool write_file(const std::string& path, const std::string& data)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose comes first in the test so that the file is closed even after a short write. Its
    // result matters too, as buffered data may fail to reach the disk only at that point.
    return std::fclose(f) == 0 && ok;
}

// quenda-pho, which writes the label formats: $QUENDA_PHO, else beside this
// program in the build tree or in the same folder once installed, else on
// the PATH.
std::string find_quenda_pho()
{
    const char* env = std::getenv("QUENDA_PHO");
    if (env != nullptr && env[0] != '\0')
        return env;
    char self[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for the one written below.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        self[n] = '\0';
        std::string dir(self);
        dir = dir.substr(0, dir.rfind('/'));
        // With the program at /b/quenda-say/quenda-say, dir is /b/quenda-say, and the first
        // candidate is /b/quenda-say/../quenda-pho/quenda-pho. The build tree is tried before the
        // installed layout.
        for (const std::string& candidate : {dir + "/../quenda-pho/quenda-pho", dir + "/quenda-pho"}) {
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
    }
    // A bare name with no slash makes posix_spawnp in run() search the PATH.
    return "quenda-pho";
}

// Runs args[0] with the rest as its arguments and waits for it. Returns its exit status, or -1
// when it could not be started or waited for, or was ended by a signal. args must not be empty.
int run(const std::vector<std::string>& args)
{
#ifdef __EMSCRIPTEN__
    // No process of its own to start here.
    std::fprintf(stderr, "quenda-say: this build cannot run %s, which writes the timings\n", args[0].c_str());
    return -1;
#else
    // These pointers lead into the strings of args, which outlive the call, and the list must end
    // with a null pointer.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int e = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (e != 0) {
        std::fprintf(stderr, "quenda-say: cannot run %s: %s\n", argv[0], std::strerror(e));
        return -1;
    }
    int status = 0;
    // A signal handled in this process can interrupt the wait, so EINTR means wait again; giving
    // up there would leave the child unreaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

}  // namespace

// Parses strictly and prints the error, so malformed markup can be refused before any sound is
// made. Lenient mode, plain text and, under AUTO, text that does not look like SSML pass without
// being parsed.
bool ssml_acceptable(const MarkedOptions& options, const std::string& text)
{
    if (options.lenient || options.markup == QUENDA_MARKUP_TEXT ||
        (options.markup == QUENDA_MARKUP_AUTO && !quenda::text::looks_like_ssml(text)))
        return true;
    quenda::text::SsmlOptions o;
    quenda::text::SsmlResult r = quenda::text::read_ssml(text, o);
    if (r.ok)
        return true;
    std::fprintf(stderr, "quenda-say: malformed SSML: %s\n", r.error.c_str());
    return false;
}

// Reads a byte at a time so that nothing after the newline is taken from fd. The newline is kept,
// so a blank line comes back as "\n" and an empty result with *error at 0 means end of input. A
// line over 4096 bytes comes back in pieces over several calls. On a read error *error holds errno
// and the bytes read so far are still returned.
std::string read_line(int fd, int* error)
{
    std::string line;
    *error = 0;
    while (line.size() < 4096) {
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = errno;
            break;
        }
        if (n == 0)
            break;
        line += c;
        if (c == '\n')
            break;
    }
    return line;
}

// The match is exact and case-sensitive. speak_marked passes the format on to quenda-pho without
// calling this.
bool timings_format_known(const std::string& format)
{
    return format == "json" || format == "srt" || format == "textgrid" || format == "audacity";
}

// Returns 0 on success and 1 on failure. *spoke and *samples_out are set once speaking has been
// tried, even if it failed, but stay untouched when the speaker cannot be created or a lexicon
// does not load.
int speak_marked(const quenda_voice* voice, const quenda_synth_options& synth_options, quenda_diagnostic_fn diagnostic,
                 void* diagnostic_user, const MarkedOptions& options, const std::string& text, bool* spoke,
                 uint64_t* samples_out, std::atomic<quenda_text_speaker*>* running)
{
    Collected collected;
    quenda_synth_options so = synth_options;
    // The caller's options are copied so that the event hook can be replaced here without changing
    // theirs.
    so.event = on_event;
    so.event_user = &collected;
    quenda_text_options to;
    quenda_text_options_init(&to);
    to.rate = options.rate;
    to.pitch_hz = options.pitch;
    to.range_hz = options.range;
    to.diagnostic = diagnostic;
    to.diagnostic_user = diagnostic_user;
    quenda_text_speaker_options po;
    quenda_text_speaker_options_init(&po);
    po.markup = options.markup;
    po.lenient = options.lenient ? 1 : 0;
    quenda_text_speaker* speaker = nullptr;
    if (quenda_text_speaker_create(voice, &so, &to, &po, &speaker) != QUENDA_OK)
        return 1;
    // The voices the document names, from the voices folders.
    std::vector<quenda_voice*> voices;
    if (options.markup == QUENDA_MARKUP_SSML ||
        (options.markup == QUENDA_MARKUP_AUTO && quenda::text::looks_like_ssml(text))) {
        quenda::text::SsmlOptions o;
        o.lenient = options.lenient;
        // A set, so a voice named several times in the document is opened once. This parse only
        // gathers names; the speaker gets the original text below.
        std::set<std::string> names;
        for (const quenda::text::SsmlPiece& p : quenda::text::read_ssml(text, o).pieces) {
            if (p.kind == quenda::text::SsmlPieceKind::Voice && !p.name.empty())
                names.insert(p.name);
        }
        for (const std::string& name : names) {
            std::string path = find_voice(name, true);
            quenda_voice* v = nullptr;
            quenda_voice_options vo;
            quenda_voice_options_init(&vo);
            vo.diagnostic = diagnostic;
            vo.diagnostic_user = diagnostic_user;
            // A voice not found: the speaker says so when it is reached.
            if (path.empty() || quenda_voice_open(path.c_str(), &vo, &v) != QUENDA_OK)
                continue;
            // Listed before it is offered to the speaker, so close_voices also closes a voice that
            // the speaker turns down.
            voices.push_back(v);
            if (quenda_text_add_voice(speaker, name.c_str(), v) != QUENDA_OK)
                std::fprintf(stderr,
                             "quenda-say: the voice '%s' speaks at another rate; the voice of --voice "
                             "speaks its text\n",
                             name.c_str());
        }
    }
    // Used after the speaker is freed on both ways out, because the speaker has been given these
    // voices.
    auto close_voices = [&voices]() {
        for (quenda_voice* v : voices)
            quenda_voice_close(v);
    };
    for (const std::string& lexicon : options.lexicons) {
        if (quenda_text_load_lexicon(speaker, lexicon.c_str()) != QUENDA_OK) {
            quenda_text_speaker_free(speaker);
            close_voices();
            return 1;
        }
    }
    // The speaker is published only for the length of the speak call, and withdrawn before it is
    // freed below.
    if (running != nullptr)
        running->store(speaker);
    int code = quenda_text_speak(speaker, text.data(), text.size());
    if (running != nullptr)
        running->store(nullptr);
    // The sample count has to be read before the speaker is freed. It also goes into the header of
    // the events file.
    uint64_t samples = quenda_text_speaker_samples(speaker);
    *samples_out = samples;
    quenda_text_speaker_free(speaker);
    close_voices();
    *spoke = collected.words > 0;
    if (code != QUENDA_OK)
        return 1;
    if (options.timings.empty())
        return 0;

    // The events go to quenda-pho, which writes the format.
    char events_path[] = "/tmp/quenda-say-timings-XXXXXX";
    char text_path[] = "/tmp/quenda-say-text-XXXXXX";
    int events_fd = ::mkstemp(events_path);
    // The second file is tried only if the first was made. A descriptor of -1 then tells the
    // cleanup at the end which paths there are to unlink.
    int text_fd = events_fd < 0 ? -1 : ::mkstemp(text_path);
    // mkstemp has created the files and filled in their names; write_file opens them again by
    // path, so the descriptors are not needed.
    if (events_fd >= 0)
        ::close(events_fd);
    if (text_fd >= 0)
        ::close(text_fd);
    int status = 1;
    char head[96];
    std::snprintf(head, sizeof head, "quenda-timings\t%d\t%llu\n", quenda_voice_rate(voice),
                  static_cast<unsigned long long>(samples));
    // The header line, with the voice's rate and the total samples, has to come ahead of the event
    // lines.
    if (events_fd < 0 || text_fd < 0 || !write_file(events_path, head + collected.lines) ||
        !write_file(text_path, text)) {
        std::fprintf(stderr, "quenda-say: cannot write the timings: %s\n", std::strerror(errno));
    } else {
        std::vector<std::string> args = {find_quenda_pho(),      "timings", events_path, "--format",
                                         options.timings_format, "--text",  text_path,   "-o",
                                         options.timings};
        // run() waits for quenda-pho to end, so the temporary files can be removed straight after.
        // status stays 1 unless quenda-pho exits with 0.
        int r = run(args);
        if (r == 0)
            status = 0;
        else if (r > 0)
            std::fprintf(stderr, "quenda-say: the timings were not written (quenda-pho failed)\n");
    }
    if (events_fd >= 0)
        ::unlink(events_path);
    if (text_fd >= 0)
        ::unlink(text_path);
    return status;
}

}  // namespace quenda::say
