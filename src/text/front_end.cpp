#include "text/front_end.h"

#include <flite/flite.h>

#include "text/fast_speech.h"
#include "text/feature_shortcuts.h"

#include <csetjmp>
#include <cstring>
#include <string>

#include "text/text_bounds.h"

extern "C" {
// The US English language and the CMU lexicon; their libraries ship no header.
void usenglish_init(cst_voice* voice);
cst_lexicon* cmu_lex_init(void);
}

namespace quenda::text {

namespace {

// The waveform step of this voice: nothing. The utterance keeps what the
// front end made of the text.
cst_utterance* no_waveform(cst_utterance* utterance)
{
    return utterance;
}

// The front end's synthesis of the tokens, up to the prosody.
cst_utterance* synthesize_tokens(cst_utterance* utterance)
{
    return utt_synth_tokens(utterance);
}

std::string item_string(const cst_item* item, const char* feature)
{
    const char* s = item_feat_string(item, feature);
    return s != nullptr ? std::string(s) : std::string();
}

void collect(cst_utterance* u, Utterance& out)
{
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
            const cst_item* in_token = item_as(word, "Token");
            const cst_item* token = in_token != nullptr ? item_parent(in_token) : nullptr;
            if (token != nullptr && item_feat_present(token, "quenda_token"))
                segment.token = item_feat_int(token, "quenda_token");
        }
        out.segments.push_back(std::move(segment));
    }
    for (cst_item* t = relation_head(utt_relation(u, "Target")); t != nullptr; t = item_next(t)) {
        out.targets.push_back({item_feat_float(t, "pos"), item_feat_float(t, "f0")});
    }
}

// The feature functions the models ask for most, most asked first. Every
// question of the duration and intonation trees looks its feature up by name
// in the voice's list of functions, one string comparison per entry passed,
// and that walk is most of the front end's time; with these at the head of
// the list a text costs about 40 % less. The order changes no result.
const char* const BUSY_FEATURE_FUNCTIONS[] = {
    "old_syl_break", "gpos",        "ph_ctype",      "ph_vlng",       "syl_break",    "ssyl_in",
    "accented",      "syl_out",     "syl_in",        "ssyl_out",      "sub_phrases",  "pos_in_syl",
    "asyl_in",       "last_accent", "next_accent",   "asyl_out",      "syl_codasize", "ph_vheight",
    "position_type", "ph_vfront",   "syl_onsetsize", "seg_onsetcoda", "ph_vc",        "word_numsyls"};

template <size_t N>
void move_to_front(cst_features* features, const char* const (&names)[N])
{
    if (features == nullptr)
        return;
    for (size_t k = N; k-- > 0;) {
        cst_featvalpair* previous = nullptr;
        cst_featvalpair* p = features->head;
        while (p != nullptr && std::strcmp(p->name, names[k]) != 0) {
            previous = p;
            p = p->next;
        }
        if (p != nullptr && previous != nullptr) {
            previous->next = p->next;
            p->next = features->head;
            features->head = p;
        }
    }
}

}  // namespace

struct FrontEnd::Voice {
    cst_voice* voice = nullptr;
    cst_breakfunc utterance_break = nullptr;
    // The lexicon with words of the caller's own (set_words): a copy of the
    // shared one that only this front end uses.
    cst_lexicon* lexicon = nullptr;
    cst_lexicon own_lexicon{};
    cst_val* words = nullptr;
};

// Work runs with Flite's error jump aimed here. No object with a destructor
// may be alive in work's frames while it calls Flite: a jump skips them.
template <typename Work>
void FrontEnd::guarded(Work& work)
{
    if (failed_)
        return;
    if (guard_ == nullptr) {
        work();
        return;
    }
    std::lock_guard<std::mutex> turn(guard_->lock);
    std::jmp_buf landing;
    jmp_buf* before = cst_errjmp;
    cst_errjmp = &landing;
    if (setjmp(landing) == 0)
        work();
    else
        failed_ = true;
    cst_errjmp = before;
}

// (flite_init does nothing in the Flite this is built with: there is
// nothing to do once per process.)
FrontEnd::FrontEnd(const Prosody& prosody, FliteGuard* guard)
    : voice_(std::make_unique<Voice>()),
      guard_(guard),
      rate_(prosody.rate),
      shortest_phone_s_(prosody.shortest_phone_s)
{
    Voice* out = voice_.get();
    auto make = [&prosody, out]() {
        cst_voice* v = new_voice();
        out->voice = v;
        v->name = "quenda_text";
        usenglish_init(v);
        cst_lexicon* lexicon = cmu_lex_init();
        out->lexicon = lexicon;
        out->own_lexicon = *lexicon;
        flite_feat_set(v->features, "lexicon", lexicon_val(lexicon));
        flite_feat_set(v->features, "postlex_func", uttfunc_val(lexicon->postlex));
        flite_feat_set(v->features, "wave_synth_func", uttfunc_val(&no_waveform));
        flite_feat_set_float(v->features, "int_f0_target_mean", static_cast<float>(prosody.pitch_hz));
        flite_feat_set_float(v->features, "int_f0_target_stddev", static_cast<float>(prosody.range_hz));
        flite_feat_set_float(v->features, "duration_stretch", static_cast<float>(BASE_STRETCH * prosody.rate));
        move_to_front(v->ffunctions, BUSY_FEATURE_FUNCTIONS);
        shorten_feature_lookups(v);
        out->utterance_break = val_breakfunc(feat_val(v->features, "utt_break"));
    };
    guarded(make);
}

FrontEnd::~FrontEnd()
{
    if (voice_ && voice_->voice != nullptr) {
        Voice* v = voice_.get();
        failed_ = false;  // the voice is freed even after a failure
        auto close = [v]() {
            delete_voice(v->voice);
            if (v->words != nullptr)
                delete_val(v->words);
        };
        guarded(close);
    }
}

void FrontEnd::set_words(const std::vector<std::pair<std::string, std::string>>& words)
{
    // The phone names, split here: no C++ object is made while Flite runs.
    std::vector<std::vector<std::string>> phone_names(words.size());
    for (size_t i = 0; i < words.size(); i++) {
        std::string_view list = words[i].second;
        size_t at = 0;
        while (at < list.size()) {
            size_t end = list.find(' ', at);
            if (end == std::string_view::npos)
                end = list.size();
            if (end > at)
                phone_names[i].emplace_back(list.substr(at, end - at));
            at = end + 1;
        }
    }
    Voice* v = voice_.get();
    auto work = [v, &words, &phone_names]() {
        if (v->words != nullptr)
            delete_val(v->words);
        v->words = nullptr;
        // Entries as the front end's own addenda hold them: (word pos phone...).
        for (size_t i = words.size(); i-- > 0;) {
            cst_val* phones = nullptr;
            for (size_t k = phone_names[i].size(); k-- > 0;)
                phones = cons_val(string_val(phone_names[i][k].c_str()), phones);
            cst_val* entry = cons_val(string_val(words[i].first.c_str()), cons_val(string_val("nil"), phones));
            v->words = cons_val(entry, v->words);
        }
        v->own_lexicon.lex_addenda = v->words;
        flite_feat_set(v->voice->features, "lexicon", lexicon_val(v->words != nullptr ? &v->own_lexicon : v->lexicon));
    };
    guarded(work);
}

std::vector<Sentence> FrontEnd::split(std::string_view text)
{
    TextBounder bounder;
    std::string bounded;
    bounder.add(text, bounded);
    notes_.word_cut = notes_.word_cut || bounder.notes().word_cut;
    return split_bounded(bounded, nullptr);
}

namespace {

// The tokenizer's loop: tokens gather in an utterance until the break
// function (or 500 tokens, or MAX_SENTENCE_BYTES) ends it. The break
// function looks at the tokens gathered so far, kept in a Token relation as
// the tokenizer leaves them. What must outlive a jump out of Flite lives in
// split_bounded's frame.
struct Splitting {
    cst_breakfunc utterance_break;
    const char* text;
    std::string* trailing_space;
    std::vector<Sentence>* sentences;
    Sentence* current;
    BoundNotes* notes;
    std::size_t bytes;
};

void finish(Splitting& s, cst_utterance* gathering, cst_relation** tokens)
{
    if (!s.current->empty())
        s.sentences->push_back(std::move(*s.current));
    s.current->clear();
    s.bytes = 0;
    utt_relation_delete(gathering, "Token");
    *tokens = utt_relation_create(gathering, "Token");
}

void split_tokens(Splitting& s, cst_voice* v)
{
    cst_tokenstream* ts = ts_open_string(s.text, get_param_string(v->features, "text_whitespace", nullptr),
                                         get_param_string(v->features, "text_singlecharsymbols", nullptr),
                                         get_param_string(v->features, "text_prepunctuation", nullptr),
                                         get_param_string(v->features, "text_postpunctuation", nullptr));
    if (ts == nullptr)
        return;
    cst_utterance* gathering = new_utterance();
    cst_relation* tokens = utt_relation_create(gathering, "Token");
    while (!ts_eof(ts) || !s.current->empty()) {
        const char* token = ts_get(ts);
        if (token == nullptr)
            break;
        // An empty token ends the utterance; at the end of the text it is the
        // end. Elsewhere (a token of punctuation alone, such as "(") the text
        // goes on after it, as in the front end's own loop.
        const bool empty = token[0] == '\0';
        const bool at_end = empty && ts_eof(ts);
        if (at_end && s.trailing_space != nullptr)
            *s.trailing_space = ts->whitespace;
        const std::size_t size =
            std::strlen(token) + std::strlen(ts->prepunctuation) + std::strlen(ts->postpunctuation);
        const bool too_long = !s.current->empty() && s.bytes + size > MAX_SENTENCE_BYTES;
        if (empty || s.current->size() > 500 || too_long ||
            (relation_head(tokens) != nullptr && s.utterance_break(ts, token, tokens))) {
            if (too_long && !empty)
                s.notes->sentence_cut = true;
            finish(s, gathering, &tokens);
            // A token that broke the utterance starts the next one.
            if (at_end)
                break;
        }
        cst_item* t = relation_append(tokens, nullptr);
        item_set_string(t, "name", token);
        item_set_string(t, "whitespace", ts->whitespace);
        item_set_string(t, "prepunctuation", ts->prepunctuation);
        item_set_string(t, "punc", ts->postpunctuation);
        s.current->push_back({token, ts->whitespace, ts->prepunctuation, ts->postpunctuation, {}});
        s.bytes += size;
    }
    finish(s, gathering, &tokens);
    delete_utterance(gathering);
    ts_close(ts);
}

}  // namespace

std::vector<Sentence> FrontEnd::split_bounded(const std::string& text, std::string* trailing_space)
{
    std::vector<Sentence> sentences;
    Sentence current;
    Splitting splitting{voice_->utterance_break, text.c_str(), trailing_space, &sentences, &current, &notes_, 0};
    cst_voice* v = voice_->voice;
    auto work = [&splitting, v]() { split_tokens(splitting, v); };
    guarded(work);
    if (failed_)
        sentences.clear();
    return sentences;
}

bool FrontEnd::utterance(const Sentence& sentence, Utterance& out)
{
    out.segments.clear();
    out.targets.clear();
    if (sentence.empty() || failed_)
        return false;
    cst_voice* v = voice_->voice;
    bool made = false;
    auto work = [&]() {
        cst_utterance* utt = new_utterance();
        cst_relation* tokens = utt_relation_create(utt, "Token");
        int index = 0;
        for (const Token& token : sentence) {
            cst_item* t = relation_append(tokens, nullptr);
            item_set_string(t, "name", token.name.c_str());
            item_set_string(t, "whitespace", token.whitespace.c_str());
            item_set_string(t, "prepunctuation", token.prepunctuation.c_str());
            item_set_string(t, "punc", token.postpunctuation.c_str());
            item_set_int(t, "quenda_token", index++);
            if (!token.phones.empty())
                item_set_string(t, "phones", token.phones.c_str());
        }
        cst_utterance* done = flite_do_synth(utt, v, synthesize_tokens);
        if (done == nullptr)
            return;
        // Reading the utterance calls Flite too: still under the guard.
        collect(done, out);
        delete_utterance(done);
        made = true;
    };
    guarded(work);
    if (failed_) {
        out.segments.clear();
        out.targets.clear();
        return false;
    }
    if (made && rate_ < 1 && shortest_phone_s_ > 0)
        keep_short_phones(out, std::vector<double>(out.segments.size(), rate_), shortest_phone_s_);
    return made && !out.segments.empty();
}

bool FrontEnd::speak(std::string_view text, const UtteranceFn& each)
{
    Utterance out;
    for (const Sentence& sentence : split(text)) {
        if (utterance(sentence, out) && !each(out))
            return false;
    }
    return true;
}

}  // namespace quenda::text
