#include "synthesis.h"

#include <quenda/quenda_audio.h>

#include <cstring>

#include "text/phone_mapping.h"

namespace quenda::server {

// ---- Voices ---------------------------------------------------------------

Voices::~Voices()
{
    for (auto& v : voices_)
        quenda_voice_close(v->voice);
}

std::string Voices::add(const std::string& name, const std::string& path)
{
    if (find(name) != nullptr)
        return "two voices named '" + name + "'";
    std::string message;
    quenda_voice_options options;
    quenda_voice_options_init(&options);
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
    v->pitch_hz = static_cast<double>(quenda_voice_rate(v->voice)) / quenda_voice_period(v->voice);
    for (int i = 0, n = quenda_voice_phoneme_count(v->voice); i < n; ++i)
        v->phonemes.insert(quenda_voice_phoneme(v->voice, i));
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

// ---- Front ends -------------------------------------------------------------

std::unique_ptr<text::FrontEnd> FrontEnds::take(const text::Prosody& prosody)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = idle_.find({prosody.rate, prosody.pitch_hz});
        if (it != idle_.end() && !it->second.empty()) {
            auto f = std::move(it->second.back());
            it->second.pop_back();
            --idle_count_;
            return f;
        }
    }
    return std::make_unique<text::FrontEnd>(prosody);
}

void FrontEnds::give_back(const text::Prosody& prosody, std::unique_ptr<text::FrontEnd> front_end)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_count_ >= keep_) {
        // Full: make room by dropping the front ends of another prosody.
        for (auto it = idle_.begin(); it != idle_.end() && idle_count_ >= keep_; ++it) {
            if (it->first == std::make_pair(prosody.rate, prosody.pitch_hz))
                continue;
            idle_count_ -= it->second.size();
            it->second.clear();
        }
        if (idle_count_ >= keep_)
            return;
    }
    idle_[{prosody.rate, prosody.pitch_hz}].push_back(std::move(front_end));
    ++idle_count_;
}

// ---- Gate -----------------------------------------------------------------

Gate::Entry Gate::enter(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (now_running_ < running_) {
        ++now_running_;
        return ADMITTED;
    }
    if (now_waiting_ >= waiting_)
        return FULL;
    ++now_waiting_;
    bool got = free_.wait_until(lock, deadline, [this] { return now_running_ < running_; });
    --now_waiting_;
    if (!got)
        return TIMED_OUT;
    ++now_running_;
    return ADMITTED;
}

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

struct PhoneSpan {
    std::string name;
    uint64_t start = 0, end = 0;  // samples at the voice's rate
};

struct Run {
    const Request* request = nullptr;
    const std::function<bool(const std::string&)>* write = nullptr;
    quenda_output* output = nullptr;
    std::string pending;  // encoded bytes not yet handed on
    bool stopped = false;
    bool timed_out = false;
    std::string error;
    // Timings: the phones as the diphones' events place them.
    std::vector<PhoneSpan> spans;
    bool open = false;  // the last span's end is not known yet
    uint64_t open_until = 0;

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
    if (std::chrono::steady_clock::now() > run.request->deadline) {
        run.timed_out = true;
        return 1;
    }
    if (quenda_output_write(run.output, samples, count) != QUENDA_OK) {
        run.error = "the encoder failed";
        return 1;
    }
    return run.hand_on() ? 0 : 1;
}

void on_event(void* user, const quenda_event* e)
{
    Run& run = *static_cast<Run*>(user);
    if (e->type != QUENDA_EVENT_DIPHONE)
        return;
    if (run.open && run.spans.back().name == e->left) {
        run.spans.back().end = e->boundary_sample;
    } else {
        // The first diphone of a pass: its left phone starts with it.
        if (run.open)
            run.spans.back().end = run.open_until;
        run.spans.push_back({e->left, e->first_sample, e->boundary_sample});
    }
    run.spans.push_back({e->right, e->boundary_sample, e->first_sample + e->sample_count});
    run.open = true;
    run.open_until = e->first_sample + e->sample_count;
}

// Words from the phones: the spans matched, in order, with the phones
// that were spoken, which know their words.
void add_timings(Result& result, const Run& run, const std::vector<text::SpokenPhone>& spoken, double rate)
{
    std::vector<Timing> words, phones;
    size_t next = 0;
    int last_word = -1;
    size_t last_utterance_phone = 0;
    for (const PhoneSpan& s : run.spans) {
        // A diphone of no samples (a silence cut to nothing) places no phone.
        if (s.end <= s.start)
            continue;
        phones.push_back({"phone", s.name, static_cast<double>(s.start) / rate, static_cast<double>(s.end) / rate});
        while (next < spoken.size() && spoken[next].name != s.name)
            ++next;
        if (next == spoken.size())
            continue;
        const text::SpokenPhone& p = spoken[next];
        if (!p.word.empty()) {
            // A new word: another number, or the numbers begin again with
            // the next sentence.
            if (words.empty() || p.word_number != last_word || next < last_utterance_phone)
                words.push_back({"word", p.word, phones.back().start, phones.back().end});
            else
                words.back().end = phones.back().end;
            last_word = p.word_number;
        } else {
            last_word = -1;
        }
        last_utterance_phone = next;
        ++next;
    }
    result.timings = std::move(words);
    result.timings.insert(result.timings.end(), phones.begin(), phones.end());
}

}  // namespace

Result synthesize(const Request& request, FrontEnds& front_ends, const std::function<bool(const std::string&)>& write)
{
    Result result;
    const Voice& voice = *request.voice;
    Run run;
    run.request = &request;
    run.write = &write;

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
    so.missing_as_silence = 1;  // text never fails on a phone the voice lacks
    so.sink = on_samples;
    so.sink_user = &run;
    if (request.timings) {
        so.event = on_event;
        so.event_user = &run;
    }
    quenda_synth* synth = nullptr;
    if (quenda_synth_create(voice.voice, &so, &synth) != QUENDA_OK || quenda_synth_input_text(synth) != QUENDA_OK) {
        quenda_synth_free(synth);
        quenda_output_free(run.output);
        result.error = "the synthesizer cannot start";
        return result;
    }
    run.hand_on();  // a header goes out at once

    text::Prosody prosody;
    prosody.rate = 1.0 / request.speed;
    prosody.pitch_hz = request.pitch_hz > 0 ? request.pitch_hz : voice.pitch_hz;
    std::unique_ptr<text::FrontEnd> front_end = front_ends.take(prosody);
    text::VoicePhones phones;
    phones.silence = quenda_voice_silence(voice.voice);
    phones.has_phone = [&voice](const std::string& p) { return voice.phonemes.count(p) != 0; };
    text::MissingPhones missing;
    std::vector<text::SpokenPhone> spoken_all;
    std::string pho;
    bool engine_failed = false;
    front_end->speak(request.text, [&](const text::Utterance& u) {
        std::vector<text::SpokenPhone> spoken =
            text::map_utterance(u, phones, &missing, [](const std::string&, const std::string&) {});
        if (spoken.empty())
            return true;
        pho.clear();
        text::append_pho(pho, spoken);
        pho += "#\n";
        if (request.timings)
            spoken_all.insert(spoken_all.end(), spoken.begin(), spoken.end());
        if (quenda_synth_push_text(synth, pho.data(), pho.size()) < 0) {
            engine_failed = true;
            return false;
        }
        return !run.stopped && !run.timed_out;
    });
    front_ends.give_back(prosody, std::move(front_end));
    if (!engine_failed && !run.stopped && !run.timed_out && quenda_synth_end_text(synth) < 0)
        engine_failed = true;
    if (run.open)
        run.spans.back().end = run.open_until;
    quenda_synth_free(synth);

    if (!engine_failed && !run.stopped && !run.timed_out) {
        if (quenda_output_finish(run.output) != QUENDA_OK)
            engine_failed = true;
        else
            run.hand_on();
    }
    result.samples = quenda_output_samples(run.output);
    quenda_output_free(run.output);
    result.timed_out = run.timed_out;
    if (run.timed_out)
        result.error = "the request's time limit passed";
    else if (run.stopped)
        result.error = "the client left";
    else if (engine_failed)
        result.error = run.error.empty() ? "the synthesis failed" : run.error;
    result.ok = result.error.empty();
    if (result.ok && request.timings)
        add_timings(result, run, spoken_all, voice.rate);
    return result;
}

}  // namespace quenda::server
