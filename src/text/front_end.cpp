#include "text/front_end.h"

#include <flite/flite.h>

#include <string>

extern "C" {
// The US English language and the CMU lexicon; their libraries ship no header.
void usenglish_init(cst_voice* voice);
cst_lexicon* cmu_lex_init(void);
}

namespace quenda::text {

namespace {

// The waveform step of this voice: nothing. The utterance keeps what the
// front end made of the text.
cst_utterance* no_waveform(cst_utterance* utterance) {
    return utterance;
}

// The front end's synthesis of the tokens, up to the prosody.
cst_utterance* synthesize_tokens(cst_utterance* utterance) {
    return utt_synth_tokens(utterance);
}

std::string item_string(const cst_item* item, const char* feature) {
    const char* s = item_feat_string(item, feature);
    return s != nullptr ? std::string(s) : std::string();
}

void collect(cst_utterance* u, Utterance& out) {
    out.segments.clear();
    out.targets.clear();
    const cst_item* last_word = nullptr;
    int word_number = 0;
    for (cst_item* s = relation_head(utt_relation(u, "Segment")); s != nullptr; s = item_next(s)) {
        Segment segment;
        segment.name = item_string(s, "name");
        segment.end = item_feat_float(s, "end");
        // Segment -> syllable -> word in the syllable structure.
        const cst_item* in_syllable = item_as(s, "SylStructure");
        const cst_item* syllable = in_syllable != nullptr ? item_parent(in_syllable) : nullptr;
        const cst_item* word = syllable != nullptr ? item_parent(syllable) : nullptr;
        if (word != nullptr) {
            if (word != last_word) {
                ++word_number;
                last_word = word;
            }
            segment.word = item_string(word, "name");
            segment.word_number = word_number;
        }
        out.segments.push_back(std::move(segment));
    }
    for (cst_item* t = relation_head(utt_relation(u, "Target")); t != nullptr; t = item_next(t)) {
        out.targets.push_back({item_feat_float(t, "pos"), item_feat_float(t, "f0")});
    }
}

}  // namespace

struct FrontEnd::Voice {
    cst_voice* voice = nullptr;
    cst_breakfunc utterance_break = nullptr;
};

FrontEnd::FrontEnd(const Prosody& prosody) : voice_(std::make_unique<Voice>()) {
    static const bool initialized = (flite_init(), true);
    (void)initialized;
    cst_voice* v = new_voice();
    v->name = "quenda_text";
    usenglish_init(v);
    cst_lexicon* lexicon = cmu_lex_init();
    flite_feat_set(v->features, "lexicon", lexicon_val(lexicon));
    flite_feat_set(v->features, "postlex_func", uttfunc_val(lexicon->postlex));
    flite_feat_set(v->features, "wave_synth_func", uttfunc_val(&no_waveform));
    flite_feat_set_float(v->features, "int_f0_target_mean", static_cast<float>(prosody.pitch_hz));
    flite_feat_set_float(v->features, "int_f0_target_stddev", static_cast<float>(prosody.range_hz));
    flite_feat_set_float(v->features, "duration_stretch", static_cast<float>(prosody.rate));
    voice_->voice = v;
    voice_->utterance_break = val_breakfunc(feat_val(v->features, "utt_break"));
}

FrontEnd::~FrontEnd() {
    if (voice_ && voice_->voice != nullptr) delete_voice(voice_->voice);
}

bool FrontEnd::speak(std::string_view text, const UtteranceFn& each) {
    cst_voice* v = voice_->voice;
    std::string clean(text);
    for (char& c : clean) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 && c != '\n' && c != '\t' && c != '\r') c = ' ';
        if (b == 0x7f) c = ' ';
    }
    cst_tokenstream* ts = ts_open_string(
        clean.c_str(), get_param_string(v->features, "text_whitespace", nullptr),
        get_param_string(v->features, "text_singlecharsymbols", nullptr),
        get_param_string(v->features, "text_prepunctuation", nullptr),
        get_param_string(v->features, "text_postpunctuation", nullptr));
    if (ts == nullptr) return true;

    // The tokenizer's loop: tokens gather in an utterance until the break
    // function (or 500 tokens) ends it; each is synthesized up to the
    // prosody and handed on.
    bool go_on = true;
    Utterance out;
    cst_utterance* utt = nullptr;
    cst_relation* tokens = nullptr;
    int token_count = 0;
    auto finish = [&]() {
        if (utt == nullptr) return;
        cst_utterance* done = flite_do_synth(utt, v, synthesize_tokens);
        if (done != nullptr) {
            collect(done, out);
            delete_utterance(done);
            if (!out.segments.empty() && !each(out)) go_on = false;
        }
        utt = nullptr;
        tokens = nullptr;
        token_count = 0;
    };
    while (go_on && (!ts_eof(ts) || token_count > 0)) {
        const char* token = ts_get(ts);
        if (token == nullptr) break;
        bool empty = token[0] == '\0';
        if (empty || token_count > 500 ||
            (tokens != nullptr && relation_head(tokens) != nullptr &&
             voice_->utterance_break(ts, token, tokens))) {
            finish();
            // An empty token is the end of the text; a token that broke the
            // utterance starts the next one.
            if (!go_on || empty) break;
        }
        if (utt == nullptr) {
            utt = new_utterance();
            tokens = utt_relation_create(utt, "Token");
        }
        ++token_count;
        cst_item* t = relation_append(tokens, nullptr);
        item_set_string(t, "name", token);
        item_set_string(t, "whitespace", ts->whitespace);
        item_set_string(t, "prepunctuation", ts->prepunctuation);
        item_set_string(t, "punc", ts->postpunctuation);
    }
    if (go_on) finish();
    if (utt != nullptr) delete_utterance(utt);
    ts_close(ts);
    return go_on;
}

}  // namespace quenda::text
