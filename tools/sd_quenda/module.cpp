/*
 * Answers the requests that the protocol reader hands over and speaks messages through the Quenda
 * library on a worker thread. speak() turns a request into a Job and leaves it in job_ for
 * worker(); speak_job() runs the library, whose samples return through sink() and whose marks
 * return through event(), and both leave as protocol events on out_fd_. out_mutex_ guards the
 * output together with active_, busy_ and have_job_, so testing that state and writing what
 * depends on it are one step. Whoever clears active_ writes the closing event: stop() 703,
 * speak_job() 702, emit_mark() 704. INIT must succeed before a message is accepted.
 */
#include "module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace quenda::sd {

namespace {

// The first block of a message goes out early, so that playing starts at
// once; later ones are larger (speech-dispatcher's own modules send at most
// 10,000 bytes a block).
constexpr size_t FIRST_BLOCK = 512;
// Both limits count samples, not bytes: 4000 samples are 8000 bytes before escaping, or a quarter
// of a second at 16000 Hz, while the first 512 are 32 ms.
constexpr size_t BLOCK = 4000;

// A pipe may take less than was offered, so this goes on from where the last write ended and
// restarts one that a signal interrupted. On false, part of the data may already be out.
bool write_all(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A missing path or a directory gives false; a symbolic link counts as what it points to.
bool is_file(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Module::Module(const Config& config, int out_fd) : config_(config), out_fd_(out_fd)
{
    // Started in the body rather than in the initializer list, because the worker uses members
    // declared after thread_ and these must be constructed first.
    thread_ = std::thread([this] { worker(); });
}

Module::~Module()
{
    // The worker may still write to the debug file through log(), so it is joined before the file
    // is closed.
    shutdown();
    if (debug_file_ != nullptr)
        std::fclose(debug_file_);
}

// May run more than once, as on QUIT and again in the destructor: stop() does nothing without an
// active message, and a joined thread is no longer joinable.
void Module::shutdown()
{
    stop();
    {
        // closing_ is set under the lock the worker waits with, so the change cannot fall between
        // its test and its sleep and leave the join below hanging.
        std::unique_lock<std::mutex> lock(out_mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
}

void Module::log(const char* format, ...)
{
    // Held from the choice of the file to the flush, so DEBUG OFF cannot close the file in the
    // middle of a line and lines of the two threads do not mix.
    std::lock_guard<std::mutex> lock(log_mutex_);
    FILE* f = debug_file_ != nullptr ? debug_file_ : stderr;
    va_list ap;
    va_start(ap, format);
    std::fputs("sd_quenda: ", f);
    std::vfprintf(f, format, ap);
    std::fputc('\n', f);
    std::fflush(f);
    va_end(ap);
}

// The caller holds out_mutex_. The first failed write is remembered and all later output is
// dropped, since the stream may have broken off inside an event.
void Module::send_locked(const std::string& text)
{
    if (output_failed_)
        return;
    if (!write_all(out_fd_, text.data(), text.size()))
        output_failed_ = true;
}

// For callers that do not hold out_mutex_; the mutex is not recursive, so code that already has it
// must use send_locked().
void Module::send(const std::string& text)
{
    std::lock_guard<std::mutex> lock(out_mutex_);
    send_locked(text);
}

// ---- Requests -------------------------------------------------------------

void Module::body_begins(const Request& request)
{
    switch (request.command) {
    case Command::Set:
        send("203 OK RECEIVING SETTINGS\n");
        break;
    case Command::Audio:
        send("207 OK RECEIVING AUDIO SETTINGS\n");
        break;
    case Command::Loglevel:
        send("207 OK RECEIVING LOGLEVEL SETTINGS\n");
        break;
    default:
        send("202 OK RECEIVING MESSAGE\n");
        break;
    }
}

void Module::request(Request& request)
{
    switch (request.command) {
    case Command::Init:
        if (initialized_)
            send("300 ERR UNKNOWN COMMAND\n");
        else
            init();
        break;
    case Command::Speak:
    case Command::Char:
    case Command::Key:
    case Command::SoundIcon:
        speak(request);
        break;
    case Command::Stop:
        stop();
        break;
    case Command::Pause:
        pause();
        break;
    case Command::Set:
        set(request);
        break;
    case Command::Audio:
        audio(request);
        break;
    case Command::Loglevel:
        send(request.bad_syntax ? "302 ERROR BAD SYNTAX\n" : "203 OK LOGLEVEL SET\n");
        break;
    case Command::Debug:
        debug(request.line);
        break;
    case Command::ListVoices:
        list_voices();
        break;
    case Command::Quit:
        // The worker is joined before the reply, so a 703 for an open message comes first and
        // nothing of that message can follow the 210.
        shutdown();
        send("210 OK QUIT\n");
        quit_ = true;
        break;
    case Command::Unknown:
        send("300 ERR UNKNOWN COMMAND\n");
        break;
    }
}

void Module::end_of_input(bool mid_request)
{
    if (mid_request)
        send("300 ERR INCOMPLETE REQUEST\n");
    shutdown();
}

void Module::init()
{
    std::string problem;
    if (!quenda_text_available()) {
        problem = "Quenda was built without its English text front end";
    } else {
        catalog_.scan(config_);
        if (catalog_.voices().empty()) {
            problem = "no Quenda voice in";
            for (const std::string& f : config_.voice_folders)
                problem += " " + f;
            if (config_.voice_folders.empty())
                problem += " (no QuendaVoiceFolder)";
        }
    }
    if (!problem.empty()) {
        send("399-" + problem + "\n399 ERR CANT INIT MODULE\n");
        log("%s", problem.c_str());
        // Makes finished() true, so the main loop ends after this request, with exit status 1.
        init_failed_ = true;
        return;
    }
    initialized_ = true;
    const VoiceInfo* v = catalog_.default_voice();
    char line[256];
    std::snprintf(line, sizeof line, "299-Quenda: %zu voice%s, default %s (%s)\n299 OK LOADED SUCCESSFULLY\n",
                  catalog_.voices().size(), catalog_.voices().size() == 1 ? "" : "s", v->name.c_str(),
                  v->language.c_str());
    send(line);
}

// A refused pair does not stop the others: with three pairs of which the second is bad, the first
// and third still take effect and the reply is 303. A message already being spoken keeps the copy
// of the settings it was given.
void Module::set(Request& request)
{
    bool bad = false;
    for (const auto& [name, value] : request.parameters) {
        if (!apply_setting(settings_, name, value))
            bad = true;
    }
    if (request.bad_syntax)
        send("302 ERROR BAD SYNTAX\n");
    else if (bad)
        send("303 ERROR INVALID PARAMETER OR VALUE\n");
    else
        send("203 OK SETTINGS RECEIVED\n");
}

void Module::audio(Request& request)
{
    // Audio goes to speech-dispatcher, which plays it: the only method here.
    bool ok = !request.bad_syntax;
    // One pair other than audio_output_method=server refuses the whole request; a body without
    // pairs is accepted.
    for (const auto& [name, value] : request.parameters) {
        if (name != "audio_output_method" || value != "server")
            ok = false;
    }
    send(ok ? "203 OK AUDIO INITIALIZED\n" : "303 ERROR INVALID PARAMETER OR VALUE\n");
}

void Module::list_voices()
{
    if (!initialized_ || catalog_.voices().empty()) {
        send("304 CANT LIST VOICES\n");
        return;
    }
    // Collected into one string and sent under one lock, so that an audio block from the worker
    // cannot land between two lines of the list.
    std::string out;
    for (const VoiceInfo& v : catalog_.voices())
        out += "200-" + v.name + "\t" + v.language + "\tnone\n";
    out += "200 OK VOICE LIST SENT\n";
    send(out);
}

void Module::debug(const std::string& line)
{
    if (line == "DEBUG OFF" || line == "DEBUG OFF ") {
        {
            std::lock_guard<std::mutex> lock(log_mutex_);
            if (debug_file_ != nullptr)
                std::fclose(debug_file_);
            debug_file_ = nullptr;
        }
        send("200 OK DEBUGGING OFF\n");
        return;
    }
    if (line.rfind("DEBUG ON ", 0) == 0) {
        std::string file = line.substr(9);
        while (!file.empty() && file.back() == ' ')
            file.pop_back();
        // The new file is opened before the old one is given up: if this fails, logging goes on
        // where it went before.
        FILE* f = file.empty() ? nullptr : std::fopen(file.c_str(), "a");
        if (f == nullptr) {
            send("303 CANT OPEN CUSTOM DEBUG FILE\n");
            return;
        }
        {
            std::lock_guard<std::mutex> lock(log_mutex_);
            if (debug_file_ != nullptr)
                std::fclose(debug_file_);
            debug_file_ = f;
        }
        send("200 OK DEBUGGING ON\n");
        return;
    }
    send("302 ERROR BAD SYNTAX\n");
}

// Everything that can be refused or prepared is done before out_mutex_ is taken, so the worker's
// output is not held up by it. The job is then handed over in one locked step.
void Module::speak(Request& request)
{
    if (!initialized_ || request.too_large || request.text.empty()) {
        if (request.too_large)
            log("a message of more than %zu bytes is refused (QuendaMaxMessage)", config_.max_message);
        send("301 ERROR CANT SPEAK\n");
        return;
    }
    if (request.command != Command::Speak && request.text_lines > 1) {
        send("305 DATA MORE THAN ONE LINE\n");
        return;
    }
    Job job;
    // A copy, because the worker reads it while this thread may already be handling the next SET.
    job.settings = settings_;
    switch (request.command) {
    case Command::Char:
        job.script = char_script(request.text, settings_);
        break;
    case Command::Key:
        job.script = key_script(request.text, settings_);
        break;
    case Command::SoundIcon: {
        std::string path = config_.sound_icon_folder.empty() ? std::string()
                                                             : config_.sound_icon_folder + "/" + request.text;
        // The name must be a plain file name within the icon folder. With a slash in it, or with
        // no such file, it is spoken instead: "new-mail" is read as "new mail".
        if (!path.empty() && request.text.find('/') == std::string::npos && is_file(path)) {
            job.script.push_back({Piece::Icon, path, 1.0f});
        } else {
            std::string said;
            for (char c : request.text)
                said.push_back(c == '_' || c == '-' ? ' ' : c);
            job.script.push_back({Piece::Text, said, 1.0f});
        }
        break;
    }
    default:
        // Spelling and spoken punctuation work on the text itself: the
        // message then goes through the module's own reading of its markup
        // (text and marks); otherwise the library reads the SSML.
        if (settings_.spelling || settings_.punctuation != Punctuation::None) {
            job.script = read_ssml(request.text);
            apply_reading(job.script, settings_);
        } else {
            job.ssml = std::move(request.text);
        }
        break;
    }
    std::unique_lock<std::mutex> lock(out_mutex_);
    if (active_) {
        send_locked("301 ERROR CANT SPEAK\n");
        return;
    }
    // The previous message has sent its last event; its synthesis may still
    // be winding down after a STOP.
    changed_.wait(lock, [this] { return !busy_; });
    // Cleared only now that busy_ is false. Cleared earlier, a stopped job that is still winding
    // down would take itself for running and write its sound into the new message.
    stop_requested_ = false;
    pause_requested_ = false;
    active_ = true;
    // Set here and not by the worker, so that a following speak() waits even if the worker has not
    // yet woken up to take the job.
    busy_ = true;
    have_job_ = true;
    job_ = std::move(job);
    // Written while the lock is still held: the worker needs it to fetch the job, so no audio can
    // come before 701 BEGIN.
    send_locked("200 OK SPEAKING\n701 BEGIN\n");
    changed_.notify_all();
}

void Module::stop()
{
    // First the flag and the cancel, without the output's lock: the worker
    // may be writing a block into a full pipe, and writes nothing more once
    // it sees them. A flag raised between messages is cleared by the next.
    stop_requested_ = true;
    {
        std::lock_guard<std::mutex> lock(speaker_mutex_);
        if (speaker_ != nullptr)
            quenda_text_speaker_cancel(speaker_);
    }
    // If the message ended by itself in the meantime, active_ is already false and its 702 or 704
    // stands; no 703 is added.
    std::lock_guard<std::mutex> lock(out_mutex_);
    if (!active_)
        return;
    active_ = false;
    send_locked("703 STOP\n");
}

// Only leaves a request. The 704 comes from emit_mark() at the next suitable mark, and a message
// that has none left runs on to its 702.
void Module::pause()
{
    std::lock_guard<std::mutex> lock(out_mutex_);
    if (active_)
        pause_requested_ = true;
}

// ---- Synthesis ------------------------------------------------------------

void Module::worker()
{
    std::unique_lock<std::mutex> lock(out_mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return have_job_ || closing_; });
        // A queued job is taken even when closing_ is set, so the thread ends only with nothing
        // left to fetch; stop_requested_ keeps such a job short.
        if (!have_job_)
            return;
        have_job_ = false;
        Job job = std::move(job_);
        // The lock is free during synthesis, so replies and STOP get through; the functions that
        // write take it for each event.
        lock.unlock();
        speak_job(job);
        lock.lock();
        // Releases a speak() that is waiting to hand over the next job.
        busy_ = false;
        changed_.notify_all();
    }
}

namespace {

// Fits both element text and the double-quoted mark name, which is why the double quote is
// replaced and the single quote can stay.
void append_escaped(std::string& out, const std::string& text)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c); break;
        }
    }
}

}  // namespace

// Speaks one job on the worker thread. Without a voice, or when the speaker cannot be made,
// nothing is spoken, but the closing 702 is still sent so that speech-dispatcher does not wait for
// it.
void Module::speak_job(Job& job)
{
    const VoiceInfo* voice = catalog_.choose(job.settings);
    quenda_text_speaker* speaker = nullptr;
    if (voice != nullptr) {
        rate_ = static_cast<unsigned>(quenda_voice_rate(voice->voice));
        block_.clear();
        first_block_ = true;
        // The voice's own pitch: a rate of 16000 and a period of 80 samples give 200 Hz. The pitch
        // and range below are derived from it.
        const double voice_hz = static_cast<double>(quenda_voice_rate(voice->voice)) / quenda_voice_period(voice->voice);
        quenda_synth_options o;
        quenda_synth_options_init(&o);
        o.volume = gain_of_volume(job.settings.volume);
        o.sink = sink;
        o.sink_user = this;
        o.event = event;
        o.event_user = this;
        o.diagnostic = diagnostic;
        o.diagnostic_user = this;
        quenda_text_options t;
        quenda_text_options_init(&t);
        t.rate = time_ratio_of_rate(job.settings.rate);
        t.pitch_hz = pitch_hz_of(job.settings.pitch, voice_hz);
        // Uses t.pitch_hz, so the pitch has to be set first.
        t.range_hz = range_hz_of(job.settings.pitch_range, t.pitch_hz, voice_hz);
        t.diagnostic = diagnostic;
        t.diagnostic_user = this;
        quenda_text_speaker_options so;
        quenda_text_speaker_options_init(&so);
        so.markup = QUENDA_MARKUP_AUTO;
        so.lenient = 1;
        // A speaker a message: making one costs a few microseconds, and each
        // message starts from silence, whatever stopped the one before.
        if (quenda_text_speaker_create(voice->voice, &o, &t, &so, &speaker) != QUENDA_OK)
            speaker = nullptr;
        // <voice name="..."> picks another of the module's voices (of the
        // same rate) within the message.
        if (speaker != nullptr && job.ssml.find("<voice") != std::string::npos) {
            // Voices of another rate are left out because each block of the message is announced
            // with the one rate_, and their samples would play at the wrong speed.
            for (const VoiceInfo& other : catalog_.voices()) {
                if (&other != voice && quenda_voice_rate(other.voice) == quenda_voice_rate(voice->voice))
                    quenda_text_add_voice(speaker, other.name.c_str(), other.voice);
            }
        }
    }
    if (speaker != nullptr) {
        {
            // From here a STOP can cancel the speaker. One that came earlier found speaker_ null,
            // but its stop_requested_ makes speak_text() return at once.
            std::lock_guard<std::mutex> lock(speaker_mutex_);
            speaker_ = speaker;
        }
        if (!job.ssml.empty()) {
            speak_text(job.ssml);
        } else {
            // Runs of text and marks as one SSML document each; sound icons
            // between them.
            std::string doc;
            // For the pieces "Hi", mark m, icon, "Bye", the first two are spoken as one document,
            // then the 706 goes out, and "Bye" becomes a second document after the loop.
            for (const Piece& p : job.script) {
                if (stop_requested_)
                    break;
                if (p.kind == Piece::Icon) {
                    if (!doc.empty())
                        speak_text("<speak>" + doc + "</speak>");
                    doc.clear();
                    // Sends the samples still held in block_, so that the sound before the icon
                    // also precedes it in the output.
                    flush_block();
                    emit_icon(p.text);
                } else if (p.kind == Piece::Mark) {
                    doc += "<mark name=\"";
                    append_escaped(doc, p.text);
                    doc += "\"/>";
                } else if (p.pitch_factor != 1.0f) {
                    char open[64];
                    // The factor becomes a relative change in percent: 1.5 is written as +50%.
                    std::snprintf(open, sizeof open, "<prosody pitch=\"+%.0f%%\">", (p.pitch_factor - 1.0f) * 100);
                    doc += open;
                    append_escaped(doc, p.text);
                    doc += "</prosody>";
                } else {
                    append_escaped(doc, p.text);
                }
            }
            if (!doc.empty() && !stop_requested_)
                speak_text("<speak>" + doc + "</speak>");
        }
        // The last block is seldom full; it must go out before the 702.
        flush_block();
    }
    {
        // Taken out of reach before it is freed below: stop() cancels under this same lock and so
        // cannot touch a freed speaker.
        std::lock_guard<std::mutex> lock(speaker_mutex_);
        speaker_ = nullptr;
    }
    {
        // A STOP that came first sends its 703 itself.
        std::lock_guard<std::mutex> lock(out_mutex_);
        if (active_ && !stop_requested_) {
            send_locked("702 END\n");
            active_ = false;
        }
    }
    quenda_text_speaker_free(speaker);
}

// Reads speaker_ without its lock, which is fine on the worker thread because no other thread
// changes it. An error is only logged, and the message still gets its closing event.
void Module::speak_text(const std::string& text)
{
    if (stop_requested_)
        return;
    int code = quenda_text_speak(speaker_, text.data(), text.size());
    if (code != QUENDA_OK)
        log("the message was not spoken: %s", quenda_strerror(code));
}

void Module::event(void* user, const quenda_event* e)
{
    auto* m = static_cast<Module*>(user);
    if (e->type != QUENDA_EVENT_MARK || e->name == nullptr)
        return;
    // Every sample before the mark has reached the sink.
    m->flush_block();
    m->emit_mark(e->name);
}

int Module::sink(void* user, const int16_t* samples, size_t count)
{
    auto* m = static_cast<Module*>(user);
    if (m->stop_requested_)
        return 0;
    while (count > 0 && !m->stop_requested_) {
        size_t limit = m->first_block_ ? FIRST_BLOCK : BLOCK;
        // The inner min keeps the unsigned subtraction from wrapping. With 1000 samples at the
        // start of a message, 512 fill and send the first block, and the other 488 wait in block_
        // for more, now up to 4000.
        size_t take = std::min(count, limit - std::min(limit, m->block_.size()));
        m->block_.insert(m->block_.end(), samples, samples + take);
        samples += take;
        count -= take;
        if (m->block_.size() >= limit)
            m->flush_block();
    }
    return 0;
}

// Turns the collected samples into one 705 event. The samples are cleared even when they are not
// sent, so nothing of a stopped message stays behind.
void Module::flush_block()
{
    if (block_.empty())
        return;
    scratch_.clear();
    append_audio_block(scratch_, block_.data(), block_.size(), rate_);
    block_.clear();
    first_block_ = false;
    // Taken only after the escaping is done. Testing active_ under the lock that stop() holds to
    // write its 703 means no block can follow that 703.
    std::lock_guard<std::mutex> lock(out_mutex_);
    if (active_ && !stop_requested_)
        send_locked(scratch_);
}

void Module::emit_mark(const std::string& name)
{
    std::string out;
    append_index_mark(out, name);
    std::lock_guard<std::mutex> lock(out_mutex_);
    if (!active_ || stop_requested_)
        return;
    send_locked(out);
    // A pause stops at the first of the marks speech-dispatcher places
    // itself (after each sentence): it resumes the message from there.
    if (pause_requested_ && name.rfind("__spd_", 0) == 0) {
        // The mark itself is already out, so speech-dispatcher knows where to resume. Clearing
        // active_ keeps a 702 or 703 from following.
        send_locked("704 PAUSE\n");
        active_ = false;
        stop_requested_ = true;
        // The one place that holds both locks, out_mutex_ first. stop() releases speaker_mutex_
        // before it takes out_mutex_, so the two cannot block each other; keep it that way.
        std::lock_guard<std::mutex> speaker_lock(speaker_mutex_);
        quenda_text_speaker_cancel(speaker_);
    }
}

void Module::emit_icon(const std::string& path)
{
    std::lock_guard<std::mutex> lock(out_mutex_);
    if (active_ && !stop_requested_)
        send_locked("706-" + path + "\n706 ICON\n");
}

// Notices are dropped, errors are logged, and what lies between is logged only while a debug file
// is open.
void Module::diagnostic(void* user, const quenda_diagnostic* d)
{
    auto* m = static_cast<Module*>(user);
    if (d->severity == QUENDA_SEVERITY_NOTICE || d->message == nullptr)
        return;
    bool debugging;
    {
        // Released again before log(), which takes the same mutex and would otherwise deadlock.
        std::lock_guard<std::mutex> lock(m->log_mutex_);
        debugging = m->debug_file_ != nullptr;
    }
    if (d->severity == QUENDA_SEVERITY_ERROR || debugging) {
        std::string t = d->message;
        while (!t.empty() && t.back() == '\n')
            t.pop_back();
        m->log("%s", t.c_str());
    }
}

}  // namespace quenda::sd
