/*
 * Plans speech: turns plain text or SSML into utterances of voice phones with durations, pitch
 * points, volumes, words, marks and source positions. plan cuts the document into pieces and
 * gathers them into blocks that end at a break, a boundary or a change of voice. block splits each
 * block into sentences, ties every token back to its piece, applies that piece's prosody and
 * passes the result to the callback. Pauses and marks that have no word yet wait in
 * pending_break_ms_ and pending_marks_, which carry over from block to block within one plan.
 * Separately, align_phones finds where planned phones begin from the diphones seen in synthesis.
 */
#include "text/speaker.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "text/fast_speech.h"
#include "text/phone_mapping.h"

namespace quenda::text {

namespace {

// Letter names for say-as characters: the phones of each letter spoken alone.
const char* const LETTER_PHONES[26] = {"ey1",
                                       "b iy1",
                                       "s iy1",
                                       "d iy1",
                                       "iy1",
                                       "eh1 f",
                                       "jh iy1",
                                       "ey1 ch",
                                       "ay1",
                                       "jh ey1",
                                       "k ey1",
                                       "eh1 l",
                                       "eh1 m",
                                       "eh1 n",
                                       "ow1",
                                       "p iy1",
                                       "k y uw1",
                                       "aa1 r",
                                       "eh1 s",
                                       "t iy1",
                                       "y uw1",
                                       "v iy1",
                                       "d ah1 b ax0 l y uw0",
                                       "eh1 k s",
                                       "w ay1",
                                       "z iy1"};

// Emphasis as a change of duration, pitch and spread (none is 1, 1, 1).
struct EmphasisShape {
    double time, pitch, range;
};
// Levels 2 and 1 slow, raise and widen the speech, and -1 does the reverse. Any other level is
// neutral, so an unknown value changes nothing.
EmphasisShape emphasis_shape(int level)
{
    switch (level) {
    case 2:
        return {1.3, 1.15, 1.8};
    case 1:
        return {1.15, 1.08, 1.4};
    case -1:
        return {0.9, 0.97, 0.7};
    default:
        return {1.0, 1.0, 1.0};
    }
}

struct TokenPlace {
    size_t start = 0, end = 0;  // the name's bytes in the block's text
    int piece = -1;
};

// The defaults are the neutral shape. Comparing with a default Shape tells whether a segment needs
// any change.
struct Shape {
    double time = 1, pitch = 1, range = 1;
    bool operator==(const Shape&) const = default;
};

// The document's prosody on an utterance of the front end: each segment
// lasts time times as long, its targets move with it, and F0 is moved from
// the mean by the pitch factor and spread by the range factor.
void shape_utterance(Utterance& u, const std::vector<Shape>& shapes, double mean_hz)
{
    // shapes must hold one entry for each segment of u, in the same order. scale_segments gives
    // back the segment index of each target, which picks the shape for its F0.
    std::vector<double> scale(shapes.size());
    for (size_t i = 0; i < shapes.size(); ++i)
        scale[i] = shapes[i].time;
    const std::vector<size_t> of_target = scale_segments(u, scale);
    for (size_t k = 0; k < of_target.size(); ++k) {
        Target& t = u.targets[k];
        const Shape& shape = shapes[of_target[k]];
        // With a mean of 120 Hz, a target at 150, pitch 1.15 and range 1.8, the new mean is 138,
        // the distance of 30 grows to 54, and F0 becomes 192.
        t.f0 = mean_hz * shape.pitch + (t.f0 - mean_hz) * shape.range;
        // A wide range can push low targets far down: 60 Hz around a mean of 120 with range 1.8
        // would give 12, which is raised to 30.
        if (t.f0 < 30)
            t.f0 = 30;
    }
}

// The speaker's front end leaves the short phones of fast speech to the
// speaker, which knows the document's rates.
Prosody timing_left_to_us(Prosody prosody)
{
    prosody.shortest_phone_s = 0;
    return prosody;
}

}  // namespace

// Gives one start for each phone, in the unit of the diphones' positions. Both lists are walked
// forward once, with k as the first chain entry not yet used. A phone that has lost its diphones
// to silence takes the place of that silence. For phones pau, x, a and a chain of pau at 0, pau at
// 100 and a at 250, the starts are 0, 100 and 250.
std::vector<uint64_t> align_phones(const std::vector<std::string>& phones, const std::string& silence,
                                   const std::vector<DiphoneSeen>& diphones)
{
    // The chain of phones the diphones pass through: the left phone of the
    // first, then the right phone of each, starting at its boundary.
    std::vector<std::pair<const std::string*, uint64_t>> chain;
    if (!diphones.empty())
        chain.push_back({&diphones.front().left, diphones.front().first});
    for (const DiphoneSeen& d : diphones)
        chain.push_back({&d.right, d.boundary});
    std::vector<uint64_t> starts(phones.size(), 0);
    size_t k = 0;
    uint64_t last = 0;
    for (size_t i = 0; i < phones.size(); ++i) {
        const bool is_silence = phones[i] == silence;
        size_t found = chain.size();
        size_t first_silence = chain.size();
        // Looks past silences only, for the phone itself. Stopping at any other phone keeps a
        // missing one from using up the entry of a later phone.
        for (size_t j = k; j < chain.size(); ++j) {
            const std::string& name = *chain[j].first;
            if (name == phones[i]) {
                found = j;
                break;
            }
            if (name != silence)
                break;  // another phone: this one's diphones were replaced
            if (first_silence == chain.size())
                first_silence = j;
        }
        // An exact match wins over the silences skipped on the way to it. Without one, the first
        // of those silences stands in for the phone.
        if (is_silence || found == chain.size())
            found = first_silence != chain.size() ? first_silence : found;
        if (found < chain.size()) {
            // The maximum keeps the starts from going back even if the boundaries do. A phone with
            // no entry leaves k alone and starts where the one before it did.
            last = std::max(last, chain[found].second);
            k = found + 1;
        }
        starts[i] = last;
    }
    return starts;
}

// The front end gets a copy of the prosody with its shortest phone set to 0, while settings_ keeps
// the real value, which block applies after the document's rates.
Planner::Planner(const SpeakerSettings& settings, WarningFn warning)
    : settings_(settings), warning_(std::move(warning)), front_end_(timing_left_to_us(settings.prosody), settings.guard)
{
}

// Words are keyed in lower case, folded byte by byte, and adding a word again replaces its phones.
// The front end is given the whole list after each change.
void Planner::add_word(const std::string& word, const std::string& phones)
{
    std::string w;
    for (char c : word)
        w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto& entry : words_) {
        if (entry.first == w) {
            entry.second = phones;
            front_end_.set_words(words_);
            return;
        }
    }
    words_.emplace_back(w, phones);
    front_end_.set_words(words_);
}

// Returns false when the document can't be read, with *error set, or when each stops it, with
// *error untouched. The pending state is cleared first because a run that was stopped can leave
// pauses and marks behind.
bool Planner::plan(std::string_view text, const std::function<bool(PlannedUtterance&)>& each, std::string* error)
{
    pending_break_ms_ = 0;
    pending_marks_.clear();
    bool ssml = settings_.ssml || (settings_.detect_ssml && looks_like_ssml(text));
    SsmlResult doc;
    if (ssml) {
        SsmlOptions o;
        o.limits = settings_.limits;
        o.lenient = settings_.lenient;
        o.warning = [this](const std::string& text, bool malformed) {
            if (warning_)
                warning_(malformed ? WarningKind::SsmlMalformed : WarningKind::SsmlValue, text, "", "");
        };
        // Phones in the document are checked against the same voice test that the mapping uses
        // later.
        o.known_phone = settings_.voice.has_phone;
        o.base_pitch_hz = settings_.prosody.pitch_hz;
        o.base_range_hz = settings_.prosody.range_hz;
        doc = read_ssml(text, o);
        if (!doc.ok) {
            *error = doc.error;
            return false;
        }
    } else {
        // Plain text becomes a single piece whose byte i comes from source bytes i to i + 1, so
        // block handles it just like SSML.
        SsmlPiece whole;
        whole.text = std::string(text);
        whole.source_start.resize(text.size());
        whole.source_end.resize(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            whole.source_start[i] = static_cast<uint32_t>(i);
            whole.source_end[i] = static_cast<uint32_t>(i + 1);
        }
        doc.pieces.push_back(std::move(whole));
    }

    std::string voice;
    // These point into doc.pieces, which must not change until the last flush.
    std::vector<const SsmlPiece*> current;
    std::vector<size_t> mark_at;
    std::vector<std::string> mark_names;
    size_t length = 0;
    // Speaks what has been gathered and starts a new block. It also runs with no text, and block
    // then only moves the marks to pending_marks_.
    auto flush = [&]() {
        bool ok = block(current, mark_at, mark_names, voice, each);
        current.clear();
        mark_at.clear();
        mark_names.clear();
        length = 0;
        return ok;
    };
    for (const SsmlPiece& p : doc.pieces) {
        switch (p.kind) {
        case SsmlPieceKind::Text:
            current.push_back(&p);
            length += p.text.size();
            break;
        case SsmlPieceKind::Mark:
            // A mark is placed by the number of text bytes before it in this block, so a mark
            // between "one " and "two" lies at 4.
            mark_at.push_back(length);
            mark_names.push_back(p.name);
            break;
        case SsmlPieceKind::Break:
            if (!flush())
                return false;
            // Added after the flush, so the pause falls between the text before it and the next
            // utterance. Breaks of 200 and 300 ms with no words between them make one pause of
            // 500.
            pending_break_ms_ += p.break_ms;
            break;
        case SsmlPieceKind::Boundary:
            if (!flush())
                return false;
            break;
        case SsmlPieceKind::Voice:
            // The text gathered so far must be spoken before voice changes, or it would go out
            // under the new name.
            if (!flush())
                return false;
            voice = p.name;
            break;
        }
    }
    if (!flush())
        return false;
    // The silence may last 0 ms when only marks are left; it is still sent so that they reach the
    // caller.
    if (pending_break_ms_ > 0 || !pending_marks_.empty()) {
        // A pause, or marks, after the last word: a pass of silence.
        PlannedUtterance u;
        u.sentence = false;
        u.voice = voice;
        PlannedPhone silence;
        silence.phone.name = settings_.voice.silence;
        silence.phone.duration_ms = static_cast<float>(std::round(pending_break_ms_ * 10.0) / 10.0);
        u.phones.push_back(silence);
        u.trailing_marks = std::move(pending_marks_);
        pending_marks_.clear();
        pending_break_ms_ = 0;
        if (!each(u))
            return false;
    }
    return true;
}

bool Planner::block(const std::vector<const SsmlPiece*>& pieces, const std::vector<size_t>& mark_at,
                    const std::vector<std::string>& mark_names, const std::string& voice,
                    const std::function<bool(PlannedUtterance&)>& each)
{
    std::string text;
    // piece_of and the two source arrays hold one entry for each byte of text, so a byte position
    // found in text leads straight to its piece and its place in the source. Pieces "Hi " and
    // "there" give three 0s and five 1s.
    std::vector<int> piece_of;
    std::vector<uint32_t> source_start, source_end;
    for (size_t k = 0; k < pieces.size(); ++k) {
        const SsmlPiece& p = *pieces[k];
        text += p.text;
        piece_of.insert(piece_of.end(), p.text.size(), static_cast<int>(k));
        source_start.insert(source_start.end(), p.source_start.begin(), p.source_start.end());
        source_end.insert(source_end.end(), p.source_end.begin(), p.source_end.end());
    }
    size_t next_mark = 0;
    // Moves forward only, so each mark is handed out once and in document order. A mark exactly at
    // position is included, which puts it before the word that starts there.
    auto marks_up_to = [&](size_t position, std::vector<std::string>& into) {
        while (next_mark < mark_at.size() && mark_at[next_mark] <= position)
            into.push_back(mark_names[next_mark++]);
    };

    std::vector<Sentence> sentences = text.empty() ? std::vector<Sentence>() : front_end_.split(text);
    // Carries on through all sentences of the block. Each search starts behind the previous token,
    // so in "the the" the first is found at 0 and the second at 4.
    size_t at = 0;
    const double rate = settings_.prosody.rate;
    for (Sentence& sentence : sentences) {
        // Where each token's name lies in the text.
        std::vector<TokenPlace> places(sentence.size());
        for (size_t t = 0; t < sentence.size(); ++t) {
            Token& token = sentence[t];
            size_t found = token.name.empty() ? std::string::npos : text.find(token.name, at);
            // A name that doesn't occur in the text as it stands gets an estimated place, after
            // the token's whitespace and leading punctuation and no later than the end of the
            // text.
            if (found == std::string::npos)
                found = std::min(at + token.whitespace.size() + token.prepunctuation.size(), text.size());
            places[t].start = found;
            places[t].end = std::min(found + token.name.size(), text.size());
            // A token placed at the very end of the text belongs to the last piece.
            places[t].piece = found < piece_of.size() ? piece_of[found] : (piece_of.empty() ? -1 : piece_of.back());
            at = std::min(places[t].end + token.postpunctuation.size(), text.size());
            if (places[t].piece >= 0) {
                const SsmlPiece& p = *pieces[static_cast<size_t>(places[t].piece)];
                if (p.say_as == SsmlSayAs::Phoneme) {
                    // The phones go with the first token of the phoneme.
                    bool first = t == 0 || places[t - 1].piece != places[t].piece;
                    if (first)
                        token.phones = p.phones;
                } else if (p.say_as == SsmlSayAs::Characters && token.name.size() == 1 &&
                           std::isalpha(static_cast<unsigned char>(token.name[0]))) {
                    // "B" gives index 1 and so "b iy1". The isalpha test above keeps the index
                    // within the table for the letters A to Z.
                    token.phones = LETTER_PHONES[std::tolower(static_cast<unsigned char>(token.name[0])) - 'a'];
                }
            }
        }
        Utterance u;
        // A sentence without an utterance uses up no pause or marks; they go on to the next one.
        if (!front_end_.utterance(sentence, u))
            continue;

        // The document's prosody, per segment: a silence takes the prosody of
        // the word before it (of the one after, at the start).
        std::vector<Shape> shapes(u.segments.size());
        std::vector<double> volumes(u.segments.size(), 1.0);
        bool shaped = false;
        int last_piece = -1;
        for (size_t i = 0; i < u.segments.size(); ++i) {
            int t = u.segments[i].token;
            int piece = t >= 0 && static_cast<size_t>(t) < places.size() ? places[static_cast<size_t>(t)].piece : -1;
            if (piece < 0) {
                // The piece of the segment before is tried first, and the search ahead runs only
                // while no piece has been seen yet.
                piece = last_piece;
                for (size_t j = i + 1; piece < 0 && j < u.segments.size(); ++j) {
                    int tj = u.segments[j].token;
                    if (tj >= 0 && static_cast<size_t>(tj) < places.size())
                        piece = places[static_cast<size_t>(tj)].piece;
                }
            }
            last_piece = piece;
            // A segment with no piece at all keeps the neutral shape and a volume of 1.
            if (piece < 0)
                continue;
            const SsmlPiece& p = *pieces[static_cast<size_t>(piece)];
            // A silence takes its neighbour's speed, pitch and volume but not its emphasis, so a
            // stressed word doesn't lengthen the pause next to it.
            EmphasisShape e = emphasis_shape(u.segments[i].token >= 0 ? p.emphasis : 0);
            Shape s;
            // The limits apply to the total stretch, with the speaker's own rate included.
            // Dividing by rate then leaves only the document's share. With rate 2, emphasis 2 and
            // speed 0.5, 5.2 is cut to 4 and time becomes 2.
            double ratio = rate * e.time / p.prosody.speed;
            ratio = std::clamp(ratio, 0.25, 4.0);
            s.time = ratio / rate;
            s.pitch = p.prosody.pitch * e.pitch;
            s.range = p.prosody.range * e.range;
            shapes[i] = s;
            volumes[i] = p.prosody.volume;
            if (!(s == Shape()))
                shaped = true;
        }
        if (shaped)
            shape_utterance(u, shapes, settings_.prosody.pitch_hz);
        if (settings_.prosody.shortest_phone_s > 0) {
            // After the document's rates, so that a fast passage keeps its
            // short phones too.
            std::vector<double> stretch(u.segments.size());
            // This is the total stretch again, rate included; a segment the document leaves alone
            // has just rate.
            for (size_t i = 0; i < u.segments.size(); ++i)
                stretch[i] = rate * shapes[i].time;
            keep_short_phones(u, stretch, settings_.prosody.shortest_phone_s);
        }

        // The mapping gives one phone for each segment in the same order, so phones, volumes and
        // u.segments share the index i below. missing_ outlives the call, so a missing phone is
        // warned about once per planner, not once per sentence.
        std::vector<SpokenPhone> phones =
            map_utterance(u, settings_.voice, &missing_, [this](const std::string& phone, const std::string& word) {
                if (warning_)
                    warning_(WarningKind::MissingPhone,
                             "the voice has no phone '" + phone + "' (in '" + word +
                                 "'); its diphones are spoken as silence",
                             phone, word);
            });
        if (phones.empty())
            continue;

        PlannedUtterance plan;
        plan.voice = voice;
        int word_number = 0;
        // No token has this index, so the first word placed in the text picks up the waiting
        // marks.
        int last_token = -2;
        uint64_t first_offset = UINT64_MAX, last_end = 0;
        for (size_t i = 0; i < phones.size(); ++i) {
            PlannedPhone pp;
            pp.phone = std::move(phones[i]);
            pp.volume = volumes[i];
            const Segment& segment = u.segments[i];
            if (pp.phone.word_number != 0) {
                // A silence has word number 0 and leaves word_number as it is, so a word that goes
                // on after one is not started again.
                if (pp.phone.word_number != word_number) {
                    word_number = pp.phone.word_number;
                    PlannedWord w;
                    w.name = pp.phone.word;
                    w.first_phone = w.last_phone = i;
                    int t = segment.token;
                    if (t >= 0 && static_cast<size_t>(t) < places.size()) {
                        const TokenPlace& place = places[static_cast<size_t>(t)];
                        if (place.end > place.start) {
                            // Positions in text become positions in the source here. In the plain
                            // text "Hi there", the second word covers bytes 3 to 8, giving offset
                            // 3 and length 5.
                            w.text_offset = source_start[place.start];
                            uint64_t end = w.text_offset;
                            for (size_t b = place.start; b < place.end; ++b)
                                end = std::max<uint64_t>(end, source_end[b]);
                            w.text_length = end - w.text_offset;
                        }
                        // Marks before this token's text, and those carried
                        // from before, are reached where its first word begins.
                        if (t != last_token) {
                            w.marks = std::move(pending_marks_);
                            pending_marks_.clear();
                            marks_up_to(place.start, w.marks);
                        }
                    }
                    last_token = t;
                    first_offset = std::min(first_offset, w.text_offset);
                    last_end = std::max(last_end, w.text_offset + w.text_length);
                    plan.words.push_back(std::move(w));
                }
                plan.words.back().last_phone = i;
                pp.word = static_cast<int>(plan.words.size() - 1);
            }
            plan.phones.push_back(std::move(pp));
        }
        // Without any word the utterance keeps its default position in the source.
        if (first_offset != UINT64_MAX) {
            plan.text_offset = first_offset;
            plan.text_length = last_end - first_offset;
        }
        // The waiting pause lengthens a silence already at the head, so 500 ms before one of 120.3
        // gives 620.3, or else becomes a new first phone.
        if (pending_break_ms_ > 0) {
            PlannedPhone& head = plan.phones.front();
            if (head.phone.name == settings_.voice.silence) {
                head.phone.duration_ms = static_cast<float>(
                    std::round((static_cast<double>(head.phone.duration_ms) + pending_break_ms_) * 10.0) / 10.0);
                // Its pitch point at 0 % stays where it is.
            } else {
                PlannedPhone pause;
                pause.phone.name = settings_.voice.silence;
                pause.phone.duration_ms = static_cast<float>(std::round(pending_break_ms_ * 10.0) / 10.0);
                plan.phones.insert(plan.phones.begin(), pause);
                // The new phone moves the others up by one, so the words' phone indices must
                // follow. The word index in each phone counts words and stays right.
                for (PlannedWord& w : plan.words) {
                    ++w.first_phone;
                    ++w.last_phone;
                }
            }
            // Cleared once used, so later sentences of the block don't repeat the pause.
            pending_break_ms_ = 0;
        }
        if (!each(plan))
            return false;
    }
    // Marks after the block's last word wait for the next word.
    std::vector<std::string> rest;
    marks_up_to(SIZE_MAX, rest);
    // Appended behind marks that were already waiting, which keeps document order when a block has
    // no words.
    pending_marks_.insert(pending_marks_.end(), rest.begin(), rest.end());
    return true;
}

}  // namespace quenda::text
