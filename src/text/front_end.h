// The English text front end: Flite's US English language and CMU lexicon in
// a voice that has no waveform module, so that a synthesis stops after the
// prosody and leaves the utterance's segments and F0 targets.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "text/fast_speech.h"
#include "text/text_bounds.h"
#include "text/utterance.h"

namespace quenda::text {

// The front end's durations are stretched by this much before the rate
// applies: the kal recordings are heard best at the pace that Flite's own
// voice on them speaks (its duration stretch).
constexpr double BASE_STRETCH = 1.1;

struct Prosody {
    double rate = 1.0;      // time ratio on top of BASE_STRETCH: 2 speaks twice as long
    double pitch_hz = 100;  // mean F0 of the intonation model
    double range_hz = 12;   // its standard deviation
    // Below a rate of 1, each phone keeps this much of its normal length
    // (fast_speech.h); 0 compresses every phone alike. Whoever reshapes the
    // utterance's timing afterwards sets 0 and calls keep_short_phones itself.
    double shortest_phone_s = SHORTEST_PHONE_S;
};

// Called with each utterance as soon as it is ready; returns false to stop.
using UtteranceFn = std::function<bool(const Utterance&)>;

// One token of the tokenizer, with the text around it.
struct Token {
    std::string name;
    std::string whitespace;  // before it
    std::string prepunctuation;
    std::string postpunctuation;
    // The token's phones ("hh ax0 l ow1"), given instead of the lexicon's;
    // empty: the lexicon's.
    std::string phones;
};
using Sentence = std::vector<Token>;

// Flite reports a failure (out of memory, mostly) by a jump to the one
// place its process-wide hook names, else by ending the process. A front end
// given a guard takes its turn at that hook through the guard's lock for
// each piece of Flite work and aims the jump at itself, so that a failure
// only fails that piece (failed() says so); without a guard (a program),
// Flite's own ending stands and front ends on several threads run at once.
struct FliteGuard {
    std::mutex lock;
};
// The guard of the library's text calls (quenda_text.h), shared by all of
// them: Flite's hook is one for the whole process.
FliteGuard* library_flite_guard();

class FrontEnd {
public:
    explicit FrontEnd(const Prosody& prosody, FliteGuard* guard = nullptr);
    ~FrontEnd();
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    // Splits text into utterances as the front end's tokenizer breaks it (one
    // per sentence, and no more than 500 tokens each) and hands each, in
    // order, to each. Any bytes are accepted: a NUL or another control
    // character counts as a space, and the bounds of text_bounds.h apply.
    // Returns false when each stopped it.
    bool speak(std::string_view text, const UtteranceFn& each);

    // The two steps of speak. split breaks text into sentences (the cheap
    // part); utterance makes the utterance of one sentence (the costly part).
    // Front ends made with the same prosody give the same utterance for a
    // sentence, so sentences may be handed to front ends on other threads:
    // each front end belongs to one thread at a time.
    std::vector<Sentence> split(std::string_view text);
    bool utterance(const Sentence& sentence, Utterance& out);

    // split on text a TextBounder has bounded already. trailing_space, when
    // not null, receives the white space after the last token.
    std::vector<Sentence> split_bounded(const std::string& text, std::string* trailing_space);

    // What the bounds changed in the texts split so far.
    const BoundNotes& notes() const { return notes_; }

    // True once Flite has failed under the guard: the front end is then of
    // no more use (its voice may be half made), and every step gives nothing.
    bool failed() const { return failed_; }

    // Words spoken with these phones (the front end's names, stress digits on
    // vowels) before the lexicon and the letter-to-sound rules are asked;
    // words in lower case. Replaces the words given before.
    void set_words(const std::vector<std::pair<std::string, std::string>>& words);

private:
    struct Voice;
    template <typename Work>
    void guarded(Work& work);
    std::unique_ptr<Voice> voice_;
    BoundNotes notes_;
    FliteGuard* guard_;
    double rate_ = 1.0;
    double shortest_phone_s_ = 0;
    bool failed_ = false;
};

}  // namespace quenda::text
