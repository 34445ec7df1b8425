// The English text front end: Flite's US English language and CMU lexicon in
// a voice that has no waveform module, so that a synthesis stops after the
// prosody and leaves the utterance's segments and F0 targets.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "text/utterance.h"

namespace quenda::text {

struct Prosody {
    double rate = 1.0;      // time ratio: 2 speaks twice as long
    double pitch_hz = 100;  // mean F0 of the intonation model
    double range_hz = 12;   // its standard deviation
};

// Called with each utterance as soon as it is ready; returns false to stop.
using UtteranceFn = std::function<bool(const Utterance&)>;

class FrontEnd {
public:
    explicit FrontEnd(const Prosody& prosody);
    ~FrontEnd();
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    // Splits text into utterances as the front end's tokenizer breaks it (one
    // per sentence, and no more than 500 tokens each) and hands each, in
    // order, to each. Any bytes are accepted: a NUL or another control
    // character counts as a space. Returns false when each stopped it.
    bool speak(std::string_view text, const UtteranceFn& each);

private:
    struct Voice;
    std::unique_ptr<Voice> voice_;
};

}  // namespace quenda::text
