/*
 * Opens and looks up voices, limits how many syntheses run at once, and turns one request's text
 * into encoded audio. In synthesize, a Run on the stack ties the callbacks together: the speaker
 * gives samples to on_samples, which feeds the encoder, whose on_bytes fills pending, and hand_on
 * passes that to the caller's write. A callback that fails sets a flag in Run and returns non-zero
 * to its caller; the flags become the result's error at the end. check_ssml builds its speaker the
 * same way but with a sink that refuses samples. Each ADMITTED from Gate::enter must be paired
 * with one leave.
 */
#include "synthesis.h"

#include <quenda/quenda_audio.h>
#include <quenda/quenda_text.h>

#include <cstddef>
#include <cstring>


namespace quenda::server {

// ---- Voices ---------------------------------------------------------------

Voices::~Voices()
{
    for (auto& v : voices_)
        quenda_voice_close(v->voice);
}

std::string Voices::add(const std::string& name, const std::string& path)
{
    // Tested before opening anything: find returns the first match, so a second voice of the same
    // name could never be found by it.
    if (find(name) != nullptr)
        return "two voices named '" + name + "'";
    std::string message;
    quenda_voice_options options;
    quenda_voice_options_init(&options);
    // A lambda without captures converts to a plain function pointer, so the string travels
    // through user. Each error overwrites the one before, and the last is reported.
    options.diagnostic = [](void* user, const quenda_diagnostic* d) {
        if (d->severity == QUENDA_SEVERITY_ERROR && d->message != nullptr)
            *static_cast<std::string*>(user) = d->message;
    };
    options.diagnostic_user = &message;
    auto v = std::make_unique<Voice>();
    if (quenda_voice_open(path.c_str(), &options, &v->voice) != QUENDA_OK) {
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        return "cannot open the voice " + path + (message.empty() ? "" : ": " + message);
    }
    v->name = name;
    v->path = path;
    v->rate = static_cast<unsigned>(quenda_voice_rate(v->voice));
    // At 16000 Hz with a period of 160 samples this is 100 Hz; the cast keeps the division in
    // floating point.
    v->pitch_hz = static_cast<double>(quenda_voice_rate(v->voice)) / quenda_voice_period(v->voice);
    for (int i = 0, n = quenda_voice_phoneme_count(v->voice); i < n; ++i)
        v->phonemes.insert(quenda_voice_phoneme(v->voice, i));
    // The vector holds pointers, so a Voice handed out by find stays where it is when later
    // additions make the vector grow.
    voices_.push_back(std::move(v));
    return "";
}

const Voice* Voices::find(const std::string& name) const
{
    for (const auto& v : voices_) {
        if (v->name == name)
            return v.get();
    }
    return nullptr;
}

// ---- Gate -----------------------------------------------------------------

Gate::Entry Gate::enter(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (now_running_ < running_) {
        ++now_running_;
        return ADMITTED;
    }
    // With two running and four waiting allowed, a seventh request gets FULL without blocking.
    if (now_waiting_ >= waiting_)
        return FULL;
    ++now_waiting_;
    // The predicate is tested again after each wakeup, because a newcomer can take the freed slot
    // before the woken thread regains the mutex. At the deadline its last value decides, so a slot
    // free by then still admits.
    bool got = free_.wait_until(lock, deadline, [this] { return now_running_ < running_; });
    --now_waiting_;
    if (!got)
        return TIMED_OUT;
    ++now_running_;
    return ADMITTED;
}

// Call it once per ADMITTED and after no other outcome: the count is unsigned and would wrap below
// zero. One slot opens, so one waiter is woken.
void Gate::leave()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --now_running_;
    }
    free_.notify_one();
}

unsigned Gate::running() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return now_running_;
}

unsigned Gate::waiting() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return now_waiting_;
}

// ---- One synthesis ----------------------------------------------------------

namespace {

struct Run {
    const Request* request = nullptr;
    const std::function<bool(const std::string&)>* write = nullptr;
    quenda_output* output = nullptr;
    std::string pending;  // encoded bytes not yet handed on
    bool stopped = false;
    bool timed_out = false;
    bool encoder_failed = false;
    std::string text_error;  // the speaker's failure, as it reported it
    std::vector<Timing> timings;
    double rate = 16000;

    // Returns whether to carry on. Once stopped is set, write is not called again, and empty
    // pending never reaches it.
    bool hand_on()
    {
        if (pending.empty() || stopped)
            return !stopped;
        if (!(*write)(pending))
            stopped = true;
        pending.clear();
        return !stopped;
    }
};

int on_bytes(void* user, const void* bytes, size_t size)
{
    static_cast<Run*>(user)->pending.append(static_cast<const char*>(bytes), size);
    return 0;
}

int on_samples(void* user, const int16_t* samples, size_t count)
{
    Run& run = *static_cast<Run*>(user);
    // The deadline is compared only when samples arrive, so a request can overrun it by the time
    // one block takes.
    if (std::chrono::steady_clock::now() > run.request->deadline) {
        run.timed_out = true;
        return 1;
    }
    if (quenda_output_write(run.output, samples, count) != QUENDA_OK) {
        run.encoder_failed = true;
        return 1;
    }
    return run.hand_on() ? 0 : 1;
}

void on_event(void* user, const quenda_event* e)
{
    Run& run = *static_cast<Run*>(user);
    // The name is an appended field: read it only when the record has it.
    if (e->struct_size < offsetof(quenda_event, name) + sizeof e->name || e->name == nullptr)
        return;
    const char* kind = e->type == QUENDA_EVENT_WORD    ? "word"
                       : e->type == QUENDA_EVENT_MARK  ? "mark"
                       : e->type == QUENDA_EVENT_PHONE ? "phone"
                                                       : nullptr;
    if (kind == nullptr)
        return;
    // Positions are divided by the voice's rate, not the output's: at 16000, first sample 8000 and
    // count 4000 give 0.5 to 0.75 seconds.
    run.timings.push_back({kind, e->name, static_cast<double>(e->first_sample) / run.rate,
                           static_cast<double>(e->first_sample + e->sample_count) / run.rate});
}

void on_text_diagnostic(void* user, const quenda_diagnostic* d)
{
    if (d->severity == QUENDA_SEVERITY_ERROR && d->message != nullptr)
        *static_cast<std::string*>(user) = d->message;
}

int refuse(void*, const int16_t*, size_t)
{
    return 1;
}

struct Speaker {
    quenda_text_speaker* speaker = nullptr;
    ~Speaker() { quenda_text_speaker_free(speaker); }
};

// A speaker for the request, its samples and events going where the
// synthesizer options say.
int make_speaker(const Request& request, quenda_synth_options& so, std::string* text_error, Speaker& out)
{
    const Voice& voice = *request.voice;
    so.missing_as_silence = 1;  // text never fails on a phone the voice lacks
    quenda_text_options to;
    quenda_text_options_init(&to);
    // Speed is inverted here, so 2 becomes 0.5; it must not be zero.
    to.rate = static_cast<float>(1.0 / request.speed);
    to.pitch_hz = static_cast<float>(request.pitch_hz);
    to.diagnostic = on_text_diagnostic;
    to.diagnostic_user = text_error;
    quenda_text_speaker_options po;
    quenda_text_speaker_options_init(&po);
    po.markup = request.ssml ? QUENDA_MARKUP_SSML : QUENDA_MARKUP_TEXT;
    po.lenient = 0;  // malformed SSML is the client's to mend: a 400
    return quenda_text_speaker_create(voice.voice, &so, &to, &po, &out.speaker);
}

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

}  // namespace

std::string check_ssml(const Request& request)
{
    quenda_synth_options so;
    quenda_synth_options_init(&so);
    so.sink = refuse;
    std::string error;
    Speaker speaker;
    if (make_speaker(request, so, &error, speaker) != QUENDA_OK)
        return "the speaker cannot start";
    int code = quenda_text_speak(speaker.speaker, request.text.data(), request.text.size());
    // Only bad input counts as an error, since refuse itself cuts the speech short and another
    // failure code may mean just that. Markup after the first samples may therefore go unchecked.
    if (code == QUENDA_ERR_BAD_INPUT)
        return error.empty() ? "malformed SSML" : trimmed(error);
    return "";
}

Result synthesize(const Request& request, const std::function<bool(const std::string&)>& write)
{
    Result result;
    const Voice& voice = *request.voice;
    Run run;
    run.request = &request;
    run.write = &write;
    run.rate = voice.rate;

    quenda_output_options oo;
    quenda_output_options_init(&oo);
    oo.format = request.format;
    oo.input_rate = voice.rate;
    oo.rate = request.sample_rate;
    oo.write = on_bytes;
    oo.write_user = &run;
    if (quenda_output_open(&oo, &run.output) != QUENDA_OK) {
        result.error = "the encoder cannot start";
        return result;
    }
    result.rate = quenda_output_rate(run.output);

    quenda_synth_options so;
    quenda_synth_options_init(&so);
    so.sink = on_samples;
    so.sink_user = &run;
    if (request.timings) {
        so.event = on_event;
        so.event_user = &run;
    }
    bool failed = false;
    {
        Speaker speaker;
        if (make_speaker(request, so, &run.text_error, speaker) != QUENDA_OK) {
            quenda_output_free(run.output);
            result.error = "the speaker cannot start";
            return result;
        }
        run.hand_on();  // a header goes out at once
        failed = quenda_text_speak(speaker.speaker, request.text.data(), request.text.size()) != QUENDA_OK;
    }
    // Finishing can produce last bytes, so pending is handed on once more. After a failed speech
    // the encoder is not finished, and whatever was already written stays with the client.
    if (!failed) {
        if (quenda_output_finish(run.output) != QUENDA_OK)
            run.encoder_failed = true;
        else
            run.hand_on();
    }
    // Read before the free, which ends the output's life.
    result.samples = quenda_output_samples(run.output);
    quenda_output_free(run.output);
    result.timed_out = run.timed_out;
    // A callback that stops the speech can make failed true as well, so the specific causes are
    // tested before the general one.
    if (run.timed_out)
        result.error = "the request's time limit passed";
    else if (run.stopped)
        result.error = "the client left";
    else if (run.encoder_failed)
        result.error = "the encoder failed";
    else if (failed)
        result.error = run.text_error.empty() ? "the synthesis failed" : trimmed(run.text_error);
    result.ok = result.error.empty();
    if (result.ok)
        result.timings = std::move(run.timings);
    return result;
}

}  // namespace quenda::server
