// Feeds arbitrary bytes as a pho stream through the line reader, the parser
// and the phone stream, and checks that every delivered phone is one the
// engine can use, and that the quick reading of common lines gives exactly
// what sscanf alone gives. A bad line fails with its code.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "phonetic/line_reader.h"
#include "phonetic/pho_parser.h"
#include "phonetic/phone.h"
#include "phonetic/phone_source.h"

namespace {

struct Settings {
    float default_pitch;
    float time_ratio;
    float freq_ratio;
    const char* comment;
    const char* flush;
};

// The first byte also picks the settings, so that other patterns are reached.
constexpr Settings SETTINGS[] = {
    {100.0f, 1.0f, 1.0f, nullptr, nullptr},
    {122.5f, 1.5f, 0.75f, ";;", "##"},
    {80.0f, 0.0f, 2.0f, "% c", ""},
    {16000.0f / 130.0f, 1e-3f, 1e3f, "", "%"},
};

constexpr int MAX_FLUSHES = 1000;

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void check_phone(const quenda::Phone* phone)
{
    check(phone->point_count >= 1 && phone->point_count < phone->point_capacity);
    check(phone->points[0].position == 0.0f);
    check(std::fabs(phone->duration) <= quenda::MAX_PHONE_MS);
    for (int i = 0; i < phone->point_count; i++) {
        check(std::fabs(phone->points[i].position) <= quenda::MAX_PHONE_MS);
        check(std::isfinite(phone->points[i].frequency));
    }
}

// What one reading of the input gave: every status, every phone's name and
// the bits of its numbers, and the code of a fatal report.
struct Transcript {
    std::vector<uint32_t> items;
    std::string names;
    void add_float(float x)
    {
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        items.push_back(bits);
    }
    bool operator==(const Transcript&) const = default;
};

Transcript read_all(const std::vector<char>& text, std::size_t size, const Settings& s, bool fast)
{
    Transcript out;
    std::vector<char> bytes = text;  // fmemopen needs a writable buffer, even for reading
    FILE* file = fmemopen(bytes.data(), size, "r");
    if (file == nullptr)
        return out;
    quenda::LineReader* reader = quenda::line_reader_create(file);
    quenda::PhoneSource* source = quenda::pho_source_create(
        reader, "_", s.default_pitch, s.time_ratio, s.freq_ratio, s.comment, s.flush);
    source->parser->fast_scan = fast;
    {
        int flushes = 0;
        for (;;) {
            quenda::Phone* phone = nullptr;
            const int status = source->next(source, &phone);
            if (status < 0) {
                check(status == -2 || status == -3);
                out.items.push_back(0xFA7A1u);
                out.items.push_back(static_cast<uint32_t>(status));
                break;
            }
            out.items.push_back(static_cast<uint32_t>(status));
            check(source->parser->last >= 0 && source->parser->last < quenda::PHONE_BUFFER_SIZE);
            if (status == quenda::PHONE_END)
                break;
            if (status == quenda::PHONE_FLUSH) {
                if (++flushes >= MAX_FLUSHES)
                    break;
                continue;
            }
            check(status == quenda::PHONE_OK);
            check_phone(phone);
            out.names += phone->name;
            out.names += '\n';
            out.add_float(phone->duration);
            for (int i = 0; i < phone->point_count; i++) {
                out.add_float(phone->points[i].position);
                out.add_float(phone->points[i].frequency);
            }
            quenda::phone_free(phone);
        }
    }
    source->close(source);
    reader->close(reader);
    std::fclose(file);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> bytes(data, data + size);
    bytes.push_back('\0');
    const Settings& s = SETTINGS[size > 0 ? data[0] % 4 : 0];
    // The quick reading of common lines must give what sscanf gives.
    const Transcript quick = read_all(bytes, size, s, true);
    const Transcript reference = read_all(bytes, size, s, false);
    check(quick == reference);
    return 0;
}
