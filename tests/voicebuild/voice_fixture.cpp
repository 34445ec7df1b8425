/*
 * Synthesizes small recordings whose pitch marks are known exactly, and packs them into the bytes
 * of the files a voice can be built from. record() turns segments into samples, marks and
 * boundaries; write_recording_set() stores two such recordings with an index cut to their
 * segments, and recording_options() points a build at the result. group_file_bytes() takes a
 * separate path and lays LPC tracks and residuals directly into one string. Both paths draw their
 * noise from a seeded generator, so the same arguments give the same signal on each run.
 */
#include "voice_fixture.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace quenda::voicebuild::test {

namespace {

// Appends the low 16 bits, low byte first; masking after the shift lets negative samples through
// as two's complement.
void put16(std::string& s, int v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put32be(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// The float's bits are copied into an integer and written by shifts, so the byte order in the file
// is the one asked for, whatever the host's own.
void put_float(std::string& s, float f, bool big_endian) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    if (big_endian) put32be(s, bits);
    else put32(s, bits);
}

struct Noise {
    uint32_t state;
    double next() {  // uniform in [-1, 1)
        // Unsigned arithmetic wraps, which the generator relies on. The top 24 bits, 0 to
        // 16777215, divided by 2^23 give 0 up to just under 2, then shifted down by 1.
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

// Two formant resonators in cascade.
std::vector<double> formants(const std::vector<double>& x, double first) {
    std::vector<double> y = x;
    // The second pass filters the output of the first, since y is rewritten in place. The pole
    // radius r stays below 1 for a positive bandwidth, so each pulse rings and dies away.
    for (auto [f, bw] : {std::pair{first, 80.0}, std::pair{1200.0, 100.0}}) {
        const double r = std::exp(-M_PI * bw / RATE);
        const double a1 = 2.0 * r * std::cos(2.0 * M_PI * f / RATE), a2 = -r * r;
        double y1 = 0.0, y2 = 0.0;
        for (double& v : y) {
            const double out = v + a1 * y1 + a2 * y2;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
    return y;
}

// Clipping at 32635 leaves room for the bias of 132: the sum is at most 32767 and still fits the
// 15 bits searched. The bias also guarantees a set bit at 0x80 or above, so the search ends with a
// valid exponent. For 3000 the sum is 3132, the exponent 4 and the mantissa 8, giving the byte
// 0xB7.
uint8_t mulaw_compress(int sample) {
    const int sign = sample < 0 ? 0x80 : 0;
    if (sample < 0) sample = -sample;
    if (sample > 32635) sample = 32635;
    sample += 0x84;
    int exponent = 7;
    for (int mask = 0x4000; (sample & mask) == 0 && exponent > 0; --exponent, mask >>= 1) {
    }
    const int mantissa = (sample >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

}  // namespace

// Only the header follows channels and bits; the samples are written as 16-bit values in the order
// given, so a test can declare another layout over the same data.
std::string wav_bytes(const std::vector<int16_t>& samples, int rate, int channels, int bits) {
    std::string s = "RIFF";
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    // The RIFF size counts what follows it: 4 bytes of WAVE, 24 of the fmt chunk and 8 of the data
    // chunk's header, 36 in all, plus the samples.
    put32(s, 36 + data);
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, channels);
    put32(s, static_cast<uint32_t>(rate));
    put32(s, static_cast<uint32_t>(rate * channels * bits / 8));
    put16(s, channels * bits / 8);
    put16(s, bits);
    s += "data";
    put32(s, data);
    for (int16_t v : samples) put16(s, v);
    return s;
}

void write_wav(const std::string& path, const std::vector<int16_t>& samples, int rate, int channels, int bits) {
    std::ofstream(path, std::ios::binary) << wav_bytes(samples, rate, channels, bits);
}

std::string pitch_mark_text(const std::vector<double>& times, MarkFormat format) {
    std::string s;
    char line[64];
    const std::string frames = "NumFrames " + std::to_string(times.size()) + "\n";
    switch (format) {
        case MarkFormat::PlainTimes:
            for (double t : times) {
                std::snprintf(line, sizeof line, "%.6f\n", t);
                s += line;
            }
            break;
        case MarkFormat::EstAscii:
        case MarkFormat::EstAsciiBreaks: {
            const bool breaks = format == MarkFormat::EstAsciiBreaks;
            s = "EST_File Track\nDataType ascii\n" + frames + "NumChannels 0\n";
            if (breaks) s += "BreaksPresent true\n";
            s += "EST_Header_End\n";
            for (double t : times) {
                std::snprintf(line, sizeof line, breaks ? "%.6f\t1\n" : "%.6f\n", t);
                s += line;
            }
            break;
        }
        case MarkFormat::EstBinary:
        case MarkFormat::EstBinaryBreaks:
        case MarkFormat::EstBinaryBigEndian: {
            // The big-endian form carries break flags too, so its frames are two floats each, as
            // in EstBinaryBreaks.
            const bool breaks = format != MarkFormat::EstBinary;
            const bool big = format == MarkFormat::EstBinaryBigEndian;
            s = "EST_File Track\nDataType binary\n" + frames + "NumChannels 0\nByteOrder " + (big ? "10" : "01") + "\n";
            if (breaks) s += "BreaksPresent true\n";
            s += "CommentChar ;\n\nEST_Header_End\n";
            for (double t : times) {
                put_float(s, static_cast<float>(t), big);
                if (breaks) put_float(s, 1.0f, big);
            }
            break;
        }
    }
    return s;
}

// Builds the pulses and the noise as two tracks of equal length, filters only the pulses, then
// adds them. The segments must include a vowel, because the scaling divides by the peak of the
// filtered pulses.
Recording record(const std::vector<Segment>& segments, uint32_t seed, double first_formant) {
    Noise noise{seed};
    Recording r;
    std::vector<double> pulses, other;
    double previous = 0.0;
    for (const Segment& seg : segments) {
        const std::size_t start = pulses.size();
        const std::size_t n = static_cast<std::size_t>(std::lround(seg.seconds * RATE));
        // Taken from the sample count rather than from summed seconds, so boundaries agree with
        // the samples even when a duration is rounded.
        r.boundaries.push_back(static_cast<double>(start) / RATE);
        for (std::size_t i = 0; i < n; ++i) {
            double p = 0.0, o = 0.0;
            // A pulse falls on the first sample of the vowel and every 128 after it: 0.30 s is
            // 4800 samples and gets 38 marks, 8 ms apart.
            if (seg.kind == 'a' && i % VOWEL_T == 0) {
                p = 1.0;
                r.marks.push_back(static_cast<double>(start + i) / RATE);
            } else if (seg.kind == 's') {
                const double u = noise.next();
                // The difference of successive draws weakens the low frequencies, making the noise
                // hiss-like. It stays within 6000 either way, so added to a vowel tail of at most
                // 8000 it cannot overflow 16 bits.
                o = 3000.0 * (u - previous);
                previous = u;
            } else if (seg.kind == '_') {
                o = 20.0 * noise.next();
            }
            pulses.push_back(p);
            other.push_back(o);
        }
    }
    r.boundaries.push_back(static_cast<double>(pulses.size()) / RATE);
    // The filter runs over the whole recording, so the vowel's ringing carries on into the segment
    // after it.
    std::vector<double> vowel = formants(pulses, first_formant);
    double peak = 0.0;
    for (double v : vowel) peak = std::max(peak, std::fabs(v));
    for (std::size_t i = 0; i < vowel.size(); ++i) {
        r.samples.push_back(static_cast<int16_t>(std::lround(8000.0 * vowel[i] / peak + other[i])));
    }
    return r;
}

RecordingSetFiles write_recording_set(const quenda::test::TempDir& dir, MarkFormat format,
                                      const std::string& extra_index_lines) {
    RecordingSetFiles files;
    files.dir = dir.path();
    // The index below holds times in seconds worked out from these durations. In rec1 the
    // boundaries are 0.15, 0.45 and 0.65, in rec2 0.15, 0.35 and 0.65, and these are the middle
    // times of the diphones that join two phones; change a duration and the index must change with
    // it.
    files.rec1 = record({{'_', 0.15}, {'a', 0.30}, {'s', 0.20}, {'_', 0.15}}, 1);
    files.rec2 = record({{'_', 0.15}, {'s', 0.20}, {'a', 0.30}, {'_', 0.15}}, 2, 800.0);
    write_wav(dir.file("rec1.wav"), files.rec1.samples);
    write_wav(dir.file("rec2.wav"), files.rec2.samples);
    dir.write("rec1.pm", pitch_mark_text(files.rec1.marks, format));
    dir.write("rec2.pm", pitch_mark_text(files.rec2.marks, format));
    files.index = dir.write("voice.index",
                            "EST_File index\nDataType ascii\nNumEntries 8\nEST_Header_End\n"
                            "_-_ rec1 0.02 0.07 0.12\n"
                            "_-a rec1 0.05 0.15 0.30\n"
                            "a-s rec1 0.30 0.45 0.55\n"
                            "s-_ rec1 0.55 0.65 0.75\n"
                            "s_-_s rec1 0.47 0.55 0.63\n"
                            "; a comment line\n"
                            "_-s rec2 0.05 0.15 0.25\n"
                            "s-a rec2 0.25 0.35 0.50\n"
                            "a-_ rec2 0.50 0.65 0.75\n" +
                                extra_index_lines);
    return files;
}

BuildOptions recording_options(const RecordingSetFiles& files) {
    BuildOptions o;
    o.recordings.index = files.index;
    o.recordings.wav_dir = files.dir;
    o.recordings.pm_dir = files.dir;
    o.silence = "_";
    return o;
}

std::string group_file_bytes() {
    struct Part {
        char kind;
        int frames;
    };
    // mid is a frame count, the frames before the middle of the diphone: 10 for pau-a, whose
    // silence has 10 frames. encoding is the .snd code, 1 for mu-law and 3 for 16-bit.
    struct Diphone {
        const char* name;
        std::vector<Part> parts;
        int mid;
        int encoding;
    };
    const std::vector<Diphone> diphones = {
        {"pau-pau", {{'_', 20}}, 10, 3},
        {"pau-a", {{'_', 10}, {'a', 12}}, 10, 3},
        {"a-pau", {{'a', 12}, {'_', 10}}, 12, 3},
        {"a-a", {{'a', 24}}, 12, 1},
    };
    const double r = std::exp(-M_PI * 80.0 / RATE);
    const float a1 = static_cast<float>(2.0 * r * std::cos(2.0 * M_PI * 700.0 / RATE));
    const float a2 = static_cast<float>(-r * r);
    Noise noise{7};
    std::string data, index;
    for (const Diphone& d : diphones) {
        std::vector<int> marks;  // mark 0 is residual sample 0
        std::vector<char> kinds;
        int position = 0;
        for (const Part& p : d.parts) {
            for (int f = 0; f < p.frames; ++f) {
                // The position advances before it is stored, so the first mark lies one period in,
                // at 160 or 128, and not at 0.
                position += p.kind == 'a' ? VOWEL_T : 160;
                marks.push_back(position);
                kinds.push_back(p.kind);
            }
        }
        // Offsets count from the start of data, which follows the index text, so they can be
        // written before the length of that text is known. Each must be taken before its part is
        // appended.
        const std::size_t track_at = data.size();
        data += "EST_File Track\nDataType binary\nNumFrames " + std::to_string(marks.size()) +
                "\nByteOrder 01\nNumChannels 3\nBreaksPresent true\nCommentChar ;\n\nChannel_0 lpc_0\nEST_Header_End\n";
        for (int m : marks) {
            put_float(data, static_cast<float>(m) / RATE, false);
            put_float(data, 1.0f, false);
            put_float(data, 1.0f, false);
            put_float(data, a1, false);
            put_float(data, a2, false);
        }
        // One more vowel period after the last mark keeps every pulse index inside the residual.
        // For pau-a the last mark is 1600 + 1536 = 3136 and the length 3264.
        const int length = marks.back() + VOWEL_T;
        std::vector<int> residual(static_cast<std::size_t>(length));
        for (int i = 0; i < length; ++i) residual[static_cast<std::size_t>(i)] = static_cast<int>(10.0 * noise.next());
        for (std::size_t k = 0; k < marks.size(); ++k) {
            if (kinds[k] == 'a') residual[static_cast<std::size_t>(marks[k])] += 3000;
        }
        const std::size_t wave_at = data.size();
        data += ".snd";
        // The .snd header is six 4-byte fields, hence 24, and is big-endian like its 16-bit
        // samples, while the track before it is little-endian.
        put32be(data, 24);
        put32be(data, static_cast<uint32_t>(d.encoding == 1 ? length : 2 * length));
        put32be(data, static_cast<uint32_t>(d.encoding));
        put32be(data, RATE);
        put32be(data, 1);
        for (int v : residual) {
            if (d.encoding == 1) {
                data += static_cast<char>(mulaw_compress(v));
            } else {
                data += static_cast<char>((v >> 8) & 0xFF);
                data += static_cast<char>(v & 0xFF);
            }
        }
        index += std::string(d.name) + " " + std::to_string(track_at) + " " + std::to_string(wave_at) + " " +
                 std::to_string(d.mid) + "\n";
    }
    return "EST_File index\nDataType ascii\nNumEntries " + std::to_string(diphones.size()) +
           "\nIndexName test\nDataFormat grouped\nVersion 2\ntrack_file_format est_binary\nsig_file_format snd\n"
           "EST_Header_End\n" +
           index + data;
}

}  // namespace quenda::voicebuild::test
