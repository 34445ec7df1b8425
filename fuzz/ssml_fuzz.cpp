// Feeds arbitrary bytes as an SSML document to the reader, strictly and
// leniently, and checks what it gives: a refused document has a message with
// its line, an accepted one pieces whose text maps byte for byte into the
// input, factors within their bounds; the lenient reading never refuses.
// With the text front end, the first pieces are also planned into phones.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/ssml.h"
#ifdef QUENDA_HAVE_TEXT
#include "text/speaker.h"
#endif

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "ssml_fuzz: %s\n", what);
    std::abort();
}

void check(const quenda::text::SsmlResult& r, std::string_view doc)
{
    if (!r.ok) {
        if (r.error.rfind("line ", 0) != 0 && r.error.rfind("the document is larger", 0) != 0)
            fail("an error without its line");
        return;
    }
    for (const quenda::text::SsmlPiece& p : r.pieces) {
        if (p.source_start.size() != p.text.size() || p.source_end.size() != p.text.size())
            fail("a piece whose text has no source for every byte");
        for (size_t i = 0; i < p.text.size(); ++i) {
            if (p.source_start[i] > p.source_end[i] || p.source_end[i] > doc.size())
                fail("a source range outside the document");
        }
        const quenda::text::SsmlProsody& q = p.prosody;
        if (!(q.speed >= 0.25 && q.speed <= 4) || !(q.pitch >= 0.25 && q.pitch <= 4) ||
            !(q.range >= 0 && q.range <= 8) || !(q.volume >= 0 && q.volume <= 4))
            fail("a prosody factor out of its bounds");
        if (!(p.break_ms >= 0 && p.break_ms <= 60000))
            fail("a break out of its bounds");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view doc(reinterpret_cast<const char*>(data), size);
    quenda::text::SsmlOptions o;
    o.limits.max_depth = 64;
    o.warning = [](const std::string& text, bool) {
        if (text.empty())
            fail("an empty warning");
    };
    check(quenda::text::read_ssml(doc, o), doc);
    o.lenient = true;
    quenda::text::SsmlResult lenient = quenda::text::read_ssml(doc, o);
    if (!lenient.ok && doc.size() <= o.limits.max_input)
        fail("the lenient reading refused a document");
    check(lenient, doc);
#ifdef QUENDA_HAVE_TEXT
    // Planning is the front end's work: only short documents, so that the
    // run stays fast.
    if (size <= 512) {
        static quenda::text::SpeakerSettings settings = [] {
            quenda::text::SpeakerSettings s;
            s.voice.silence = "_";
            s.ssml = true;
            s.lenient = true;
            return s;
        }();
        static quenda::text::Planner planner(settings, nullptr);
        std::string error;
        planner.plan(
            doc,
            [](quenda::text::PlannedUtterance& u) {
                for (const quenda::text::PlannedWord& w : u.words) {
                    if (w.first_phone > w.last_phone || w.last_phone >= u.phones.size())
                        fail("a word outside its utterance's phones");
                }
                for (const quenda::text::PlannedPhone& p : u.phones) {
                    if (!(p.phone.duration_ms >= 0) || !std::isfinite(p.phone.duration_ms))
                        fail("a phone without a duration");
                }
                return true;
            },
            &error);
    }
#endif
    return 0;
}
