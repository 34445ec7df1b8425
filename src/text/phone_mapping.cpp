#include "text/phone_mapping.h"

#include <charconv>
#include <cmath>

namespace quenda::text {

namespace {

constexpr const char* FRONT_END_SILENCE = "pau";

// Tenths: the resolution of durations (ms), positions (%) and F0 (Hz).
// Values are kept as counts of tenths while the mapping adds and compares
// them, and become floats once, so the float of a phone is the float its
// printed text reads back as.
int64_t tenths(double value)
{
    if (!std::isfinite(value))
        return 0;
    if (value > 1e12)
        value = 1e12;
    if (value < -1e12)
        value = -1e12;
    return std::llround(value * 10.0);
}

float from_tenths(int64_t count)
{
    return static_cast<float>(static_cast<double>(count) / 10.0);
}

}  // namespace

std::vector<SpokenPhone> map_utterance(const Utterance& utterance, const VoicePhones& voice, MissingPhones* seen,
                                       const MissingPhoneFn& missing)
{
    std::vector<SpokenPhone> phones;
    phones.reserve(utterance.segments.size());
    // Phone boundaries in tenths of a millisecond.
    std::vector<int64_t> start, end;
    int64_t previous = 0;
    for (const Segment& segment : utterance.segments) {
        int64_t e = tenths(segment.end * 1000.0);
        if (e < previous)
            e = previous;  // end times never go back
        SpokenPhone phone;
        if (segment.name == FRONT_END_SILENCE) {
            phone.name = voice.silence;
        } else {
            phone.name = segment.name;
            phone.word = segment.word;
            phone.word_number = segment.word_number;
            if (voice.has_phone && !voice.has_phone(phone.name)) {
                if (seen == nullptr || seen->reported.insert(phone.name).second) {
                    if (missing)
                        missing(phone.name, phone.word);
                }
            }
        }
        phone.duration_ms = from_tenths(e - previous);
        phones.push_back(std::move(phone));
        start.push_back(previous);
        end.push_back(e);
        previous = e;
    }
    if (phones.empty())
        return phones;

    // Targets are in time order, and so are phones: one walk places them.
    size_t i = 0;
    for (const Target& target : utterance.targets) {
        if (!std::isfinite(target.position) || !std::isfinite(target.f0))
            continue;
        int64_t at = tenths(target.position * 1000.0);
        if (at < 0)
            at = 0;
        while (i + 1 < phones.size() && at >= end[i])
            ++i;
        if (i > 0 && at < start[i]) {
            // A target earlier than the one before it: look back for its phone.
            size_t j = i;
            while (j > 0 && at < start[j])
                --j;
            i = j;
        }
        int64_t length = end[i] - start[i];
        int64_t percent_tenths;
        if (length <= 0) {
            percent_tenths = 0;
        } else {
            double percent = 100.0 * static_cast<double>(at - start[i]) / static_cast<double>(length);
            if (percent > 100.0)
                percent = 100.0;
            percent_tenths = tenths(percent);
        }
        phones[i].points.push_back({from_tenths(percent_tenths), from_tenths(tenths(target.f0))});
    }

    const Target* first = nullptr;
    const Target* last = nullptr;
    for (const Target& target : utterance.targets) {
        if (!std::isfinite(target.position) || !std::isfinite(target.f0))
            continue;
        if (first == nullptr)
            first = &target;
        last = &target;
    }
    if (first != nullptr) {
        SpokenPhone& head = phones.front();
        if (head.name == voice.silence && head.points.empty()) {
            head.points.push_back({0.0f, from_tenths(tenths(first->f0))});
        }
        SpokenPhone& tail = phones.back();
        if (phones.size() > 1 && tail.name == voice.silence && tail.points.empty()) {
            tail.points.push_back({100.0f, from_tenths(tenths(last->f0))});
        }
    }
    return phones;
}

std::string float_text(float value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

void append_pho(std::string& out, const std::vector<SpokenPhone>& phones)
{
    int word = 0;
    for (const SpokenPhone& phone : phones) {
        if (phone.word_number != 0 && phone.word_number != word) {
            out += "; ";
            for (char c : phone.word) {
                // A word is one comment line whatever bytes it holds.
                out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
            }
            out += '\n';
        }
        word = phone.word_number;
        out += phone.name;
        out += ' ';
        out += float_text(phone.duration_ms);
        for (const PitchTarget& point : phone.points) {
            out += " (";
            out += float_text(point.percent);
            out += ',';
            out += float_text(point.hz);
            out += ')';
        }
        out += '\n';
    }
}

}  // namespace quenda::text
