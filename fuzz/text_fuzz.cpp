// Feeds arbitrary bytes as English text through the text front end, the
// mapping onto a voice's phones and the pho text, and checks that every
// phone is one the engine can speak and that the pho text reads back as the
// same phones. The first byte picks the prosody, so that other durations and
// F0 ranges are reached.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "text/front_end.h"
#include "text/phone_mapping.h"
#include "text/text_stream.h"

namespace {

using quenda::text::SpokenPhone;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "text_fuzz: %s\n", what);
    std::abort();
}

// The pho lines of append_pho, read back: name, duration and the points.
void check_pho(const std::string& pho, const std::vector<SpokenPhone>& phones) {
    size_t at = 0, index = 0;
    while (at < pho.size()) {
        size_t end = pho.find('\n', at);
        if (end == std::string::npos) fail("pho text without a final newline");
        std::string line = pho.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (index >= phones.size()) fail("more pho lines than phones");
        const SpokenPhone& p = phones[index++];
        char name[256];
        float duration = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "%255s %f%n", name, &duration, &used) != 2) fail("bad line");
        if (p.name != name || duration != p.duration_ms) fail("line differs from its phone");
        const char* rest = line.c_str() + used;
        for (const quenda::text::PitchTarget& t : p.points) {
            float percent = 0, hz = 0;
            int n = 0;
            if (std::sscanf(rest, " (%f,%f)%n", &percent, &hz, &n) != 2) fail("missing point");
            if (percent != t.percent || hz != t.hz) fail("point differs");
            rest += n;
        }
        if (*rest != '\0') fail("text after the points");
    }
    if (index != phones.size()) fail("fewer pho lines than phones");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (size > 4096) size = 4096;
    quenda::text::Prosody prosody;
    const uint8_t pick = data[0];
    const double rates[] = {1.0, 0.25, 4.0, 1.7};
    prosody.rate = rates[pick & 3];
    prosody.pitch_hz = 50 + ((pick >> 2) & 7) * 50;  // 50 .. 400
    prosody.range_hz = ((pick >> 5) & 7) * (100.0 / 7);
    // One front end per prosody, kept: making one per input costs more than
    // most inputs.
    static std::map<uint8_t, std::unique_ptr<quenda::text::FrontEnd>> front_ends;
    std::unique_ptr<quenda::text::FrontEnd>& kept = front_ends[pick];
    if (!kept) kept = std::make_unique<quenda::text::FrontEnd>(prosody);
    quenda::text::FrontEnd& front_end = *kept;

    quenda::text::VoicePhones voice;
    voice.silence = "_";
    voice.has_phone = [](const std::string& p) { return p != "dx" && p != "zh"; };
    quenda::text::MissingPhones seen;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The text in pieces splits into the sentences of the whole.
    {
        std::vector<quenda::text::Sentence> whole = front_end.split(text), streamed;
        // Split every 16 to 527 bytes: a small text meets the splits that a
        // file meets every 64 KiB.
        quenda::text::TextStream stream(front_end, 16 + (size * 7 + pick) % 512);
        const size_t piece = 1 + pick % 61;
        for (size_t at = 0; at < text.size(); at += piece)
            stream.add(std::string_view(text).substr(at, piece), streamed);
        stream.end(streamed);
        if (whole.size() != streamed.size()) fail("a text in pieces gave other sentences");
        for (size_t i = 0; i < whole.size(); ++i) {
            if (whole[i].size() != streamed[i].size()) fail("a text in pieces gave other tokens");
            for (size_t k = 0; k < whole[i].size(); ++k) {
                const quenda::text::Token &a = whole[i][k], &b = streamed[i][k];
                if (a.name != b.name || a.whitespace != b.whitespace || a.prepunctuation != b.prepunctuation ||
                    a.postpunctuation != b.postpunctuation)
                    fail("a text in pieces gave another token");
                if (a.name.size() + a.prepunctuation.size() + a.postpunctuation.size() >
                    quenda::text::MAX_WORD_BYTES)
                    fail("a token beyond the bound");
            }
        }
    }
    front_end.speak(text, [&](const quenda::text::Utterance& u) {
        std::vector<SpokenPhone> phones = quenda::text::map_utterance(u, voice, &seen, {});
        if (phones.size() != u.segments.size()) fail("a segment was lost");
        for (const SpokenPhone& p : phones) {
            if (p.name.empty() || !std::isfinite(p.duration_ms) || p.duration_ms < 0)
                fail("bad phone");
            for (const quenda::text::PitchTarget& t : p.points) {
                if (!(t.percent >= 0 && t.percent <= 100) || !std::isfinite(t.hz))
                    fail("bad pitch point");
            }
        }
        std::string pho;
        quenda::text::append_pho(pho, phones);
        check_pho(pho, phones);
        return true;
    });
    return 0;
}
