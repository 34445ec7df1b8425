// The converter on small writer-made voices: what the reader finds in the
// coded voice, how closely get_codebook_diphone rebuilds the source periods,
// and the built programs as a user runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "codevoice.h"
#include "database/codebook.h"
#include "database/database.h"
#include "database/diphone_table.h"
#include "writer/writer.h"
#include "support/process.h"
#include "synth/diphone_synth.h"
#include "toy_voice.h"
#include "voice_view.h"

namespace quenda::test {
namespace {

using codevoice::Options;
using codevoice::Report;
using toyvoice::Kind;

// Two vowels, a nasal, two unvoiced consonants and the silence, with aliases
// as a real voice has them for pairs it lacks.
writer::DatabaseDescription source_voice(uint8_t period = 160)
{
    toyvoice::Options options;
    options.period = period;
    options.phonemes = {{"aa", Kind::Voiced, 3}, {"iy", Kind::Voiced, 3}, {"m", Kind::Voiced, 2},
                        {"s", Kind::Unvoiced, 2}, {"t", Kind::Unvoiced, 2}};
    writer::DatabaseDescription desc = toyvoice::make_voice(options);
    // The source pair comes first and the new name second: ax-m plays aa-m, z-aa plays s-aa and
    // _-y plays _-iy.
    desc.aliases = {{"aa", "m", "ax", "m"}, {"s", "aa", "z", "aa"}, {"_", "iy", "_", "y"}};
    return desc;
}

std::string write_voice(const TempDir& dir, const std::string& name, const writer::DatabaseDescription& desc)
{
    const std::string path = dir.file(name);
    // A fatal ASSERT needs a function returning void, so a failed write is only recorded here and
    // the path is returned all the same.
    EXPECT_TRUE(writer::write_database_file(desc, path)) << path;
    return path;
}

std::string convert(const TempDir& dir, const std::string& source, const Options& options = {},
                    Report* report = nullptr)
{
    // The name is fixed, so a second conversion in the same folder overwrites the first. Callers
    // that convert repeatedly must read each result back before the next call.
    return write_voice(dir, "coded.db", codevoice::encode_voice(source, options, report));
}

using Name = std::pair<std::string, std::string>;

// Holds copies, so it can be compared after the database it came from is closed.
struct Loaded {
    int half_seg = 0;
    int first_frame = 0;
    std::vector<uint8_t> codes;
    std::vector<int> period_of_frame;
    std::vector<int16_t> samples;
};

// Every name of the reader's table with what its get_diphone loaded.
struct ReadBack {
    int coding = 0;
    int period = 0;
    std::string silence;
    bool codebook_decoder = false;
    int vector_length = 0;
    int vector_count = 0;
    std::map<Name, Loaded> names;
};

ReadBack read_back(const std::string& path)
{
    Database* db = nullptr;
    EXPECT_EQ(open_database(path.c_str(), nullptr, nullptr, Diagnostics{}, &db), 0);
    ReadBack out;
    out.coding = db->coding;
    out.period = db->period;
    out.silence = db->silence;
    // The function pointer tells which decoder the reader chose for this file.
    out.codebook_decoder = db->get_diphone == get_codebook_diphone;
    // The coder pointer is cast only for coding 3, where it refers to a Codebook; for other voices
    // the two vector fields stay 0.
    if (db->coding == 3) {
        const Codebook* codebook = static_cast<const Codebook*>(db->coder);
        out.vector_length = codebook->vector_length;
        out.vector_count = codebook->vector_count;
    }
    auto synth = std::make_unique<DiphoneSynth>();
    for (int s = 0; s < db->table->size; s++) {
        const DiphoneSlot& slot = db->table->slots[s];
        if (slot.state == SLOT_EMPTY || slot.info == nullptr)
            continue;
        // One object serves all the slots, so it is cleared to keep data of the previous diphone
        // out of the next. This wipes info as well, which is why info is set afterwards and before
        // the wave is loaded.
        std::memset(synth.get(), 0, sizeof(DiphoneSynth));
        synth->info = slot.info;
        load_diphone_wave(db, synth->info, synth.get());
        Loaded d;
        d.half_seg = slot.info->half_seg;
        d.first_frame = slot.info->first_frame;
        // first_frame indexes the voicing codes of the whole voice, and this diphone owns
        // frame_count of them from there.
        d.codes.assign(db->voicing + slot.info->first_frame,
                       db->voicing + slot.info->first_frame + slot.info->frame_count);
        // The frame-to-period table counts frames from 1, so entry 0 is left out.
        d.period_of_frame.assign(synth->period_of_frame + 1, synth->period_of_frame + 1 + slot.info->frame_count);
        // Read after load_diphone_wave, since period_count was zeroed above; the copy spans
        // period_count periods of db->period samples each.
        d.samples.assign(synth->samples, synth->samples + synth->period_count * db->period);
        out.names[{slot.info->left, slot.info->right}] = std::move(d);
    }
    // The slots and voicing codes are reached through db, so closing waits until everything has
    // been copied.
    db->close(db);
    return out;
}

// A signal energy of 1000000 with a noise energy of 100 gives 10 * log10(10000) = 40 dB. An exact
// copy has no noise and returns infinity, which avoids the division by zero and passes any lower
// bound.
double snr_db(double signal, double noise)
{
    return noise > 0.0 ? 10.0 * std::log10(signal / noise) : std::numeric_limits<double>::infinity();
}

// The decoded voice against its source, each distinct diphone counted once.
struct Fidelity {
    double signal = 0.0;
    double noise = 0.0;
    // Starts at infinity, so the first diphone with a signal replaces it.
    double worst_diphone_db = std::numeric_limits<double>::infinity();
    int largest_error = 0;
    // Taken from the summed energies, not averaged over diphones, so loud diphones weigh more.
    // That is why the worst single diphone is kept as well.
    double db() const { return snr_db(signal, noise); }
};

Fidelity fidelity(const ReadBack& source, const ReadBack& coded)
{
    Fidelity f;
    std::set<int> seen;
    for (const auto& [name, s] : source.names) {
        auto it = coded.names.find(name);
        // An alias has the first_frame of its source, so the set lets each stored diphone through
        // once. The lookup comes first, so a name the coded voice lacks is skipped without marking
        // its frames as seen.
        if (it == coded.names.end() || !seen.insert(s.first_frame).second)
            continue;
        const std::vector<int16_t>& c = it->second.samples;
        EXPECT_EQ(c.size(), s.samples.size()) << name.first << "-" << name.second;
        double signal = 0.0, noise = 0.0;
        for (std::size_t i = 0; i < s.samples.size() && i < c.size(); i++) {
            // Computed in double because the square can exceed an int: an error of 65535 gives
            // 4294836225.
            const double e = static_cast<double>(s.samples[i]) - c[i];
            signal += static_cast<double>(s.samples[i]) * s.samples[i];
            noise += e * e;
            f.largest_error = std::max(f.largest_error, static_cast<int>(std::fabs(e)));
        }
        f.signal += signal;
        f.noise += noise;
        // A silent diphone has no signal to relate noise to and would turn the worst value into
        // minus infinity on the slightest error. Its noise still counts in the total.
        if (signal > 0.0)
            f.worst_diphone_db = std::min(f.worst_diphone_db, snr_db(signal, noise));
    }
    return f;
}

TEST(CodevoiceConversion, KeepsWhatThePhoInputMeets)
{
    TempDir dir;
    const writer::DatabaseDescription desc = source_voice();
    const std::string source = write_voice(dir, "source.db", desc);
    Report report;
    const std::string coded = convert(dir, source, {}, &report);

    // The file as written: the index in file order, aliases still aliases.
    dbtool::RawDatabase a, b;
    std::string error;
    ASSERT_TRUE(dbtool::read_raw_database(source, a, error)) << error;
    ASSERT_TRUE(dbtool::read_raw_database(coded, b, error)) << error;
    ASSERT_TRUE(b.fatal.empty()) << b.fatal.front();
    EXPECT_EQ(b.header.coding, 3);
    EXPECT_EQ(b.header.sample_rate, a.header.sample_rate);
    EXPECT_EQ(b.header.period, a.header.period);
    EXPECT_EQ(b.header.frame_count, a.header.frame_count);
    EXPECT_EQ(b.header.diphone_count, a.header.diphone_count);
    // The voicing codes must come through unchanged, because they decide how many periods a
    // diphone has and which frame uses which.
    EXPECT_EQ(b.voicing, a.voicing);
    ASSERT_EQ(b.entries.size(), a.entries.size());
    for (std::size_t i = 0; i < a.entries.size(); i++) {
        const dbtool::RawEntry& x = a.entries[i];
        const dbtool::RawEntry& y = b.entries[i];
        SCOPED_TRACE(x.left + "-" + x.right);
        EXPECT_EQ(y.alias, x.alias);
        EXPECT_EQ(y.left, x.left);
        EXPECT_EQ(y.right, x.right);
        EXPECT_EQ(y.half_seg, x.half_seg);
        EXPECT_EQ(y.frame_count, x.frame_count);
        EXPECT_EQ(y.period_count, x.period_count);
        EXPECT_EQ(y.source_left, x.source_left);
        EXPECT_EQ(y.source_right, x.source_right);
    }
    std::vector<std::string> info = a.info;
    // The list read back ends with one item after the voice's own strings, and the note goes just
    // before it. Putting the coded file's note at that place in the source list makes the
    // comparison demand that all the other strings kept their text and order.
    info.insert(info.end() - 1, b.info[b.info.size() - 2]);
    EXPECT_EQ(b.info, info);
    // The comparison above took the note from the coded file itself, so its content is checked
    // here.
    EXPECT_NE(info[info.size() - 2].find("quenda-codevoice"), std::string::npos);

    // The voice as the reader opens it.
    const ReadBack s = read_back(source);
    const ReadBack c = read_back(coded);
    EXPECT_EQ(c.coding, 3);
    EXPECT_TRUE(c.codebook_decoder);
    EXPECT_EQ(c.silence, "_");
    // Stops the test when the counts differ; with equal counts, finding each source name in the
    // coded voice also rules out extra names.
    ASSERT_EQ(c.names.size(), s.names.size());
    EXPECT_EQ(c.names.size(), desc.diphones.size() + desc.aliases.size());
    for (const auto& [name, x] : s.names) {
        SCOPED_TRACE(name.first + "-" + name.second);
        auto it = c.names.find(name);
        ASSERT_NE(it, c.names.end());
        EXPECT_EQ(it->second.half_seg, x.half_seg);
        EXPECT_EQ(it->second.codes, x.codes);
        EXPECT_EQ(it->second.period_of_frame, x.period_of_frame);
        // Only the number of samples can match exactly, as coding changes their values; the next
        // test measures how far.
        EXPECT_EQ(it->second.samples.size(), x.samples.size());
    }

    // Aliases add no periods of their own, so the expected count sums the diphones alone.
    long long periods = 0;
    for (const writer::DiphoneEntry& d : desc.diphones)
        periods += writer::derived_period_count(d.voicing);
    EXPECT_EQ(report.diphones, static_cast<int>(desc.diphones.size()));
    EXPECT_EQ(report.aliases, static_cast<int>(desc.aliases.size()));
    EXPECT_EQ(report.periods, periods);
    EXPECT_EQ(report.vector_length, c.vector_length);
}

TEST(CodevoiceConversion, DecodedPeriodsFollowTheSource)
{
    TempDir dir;
    const std::string source = write_voice(dir, "source.db", source_voice());
    Report report;
    const std::string coded = convert(dir, source, {}, &report);
    const ReadBack s = read_back(source);
    const ReadBack c = read_back(coded);
    const Fidelity f = fidelity(s, c);

    // 40 dB allows the noise one ten-thousandth of the signal's energy. The next line allows one
    // thousandth in each diphone that is not silent, so a badly coded quiet one cannot hide in the
    // total.
    EXPECT_GE(f.db(), 40.0);
    EXPECT_GE(f.worst_diphone_db, 30.0);
    // What the converter reports is what the decoder rebuilds.
    EXPECT_NEAR(report.signal_energy, f.signal, 1e-9 * f.signal);
    // The tolerance is scaled by the signal, not by the far smaller noise, so rounding in the long
    // sums does not fail the test.
    EXPECT_NEAR(report.noise_energy, f.noise, 1e-9 * f.signal);
    EXPECT_NEAR(report.snr_db(), f.db(), 1e-6);

    // Silence stays exact silence, and an alias decodes to its source's data.
    for (int16_t v : c.names.at({"_", "_"}).samples)
        ASSERT_EQ(v, 0);
    // Exact equality is right even for a lossy coding, because both names decode the same stored
    // data.
    EXPECT_EQ(c.names.at({"ax", "m"}).samples, c.names.at({"aa", "m"}).samples);
    EXPECT_EQ(c.names.at({"z", "aa"}).samples, c.names.at({"s", "aa"}).samples);
    EXPECT_EQ(c.names.at({"_", "y"}).samples, c.names.at({"_", "iy"}).samples);
}

// Full-scale periods: a coded sum just past 16 bits would wrap to the other
// end of the range, an error of some 65536. Each shape is a voice of its own,
// so that its codebook is trained on it alone: a voice that is nothing but
// the top value gets the one shape that fits it, and the nearest gain then
// lands one past the top.
TEST(CodevoiceConversion, FullScaleSamplesDoNotWrap)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas below capture nothing. The first
        // argument is the number of the period, the second the sample within it.
        int (*sample)(int period, int i);
    };
    // The square wave changes sides every 5 samples and shifts by one sample per period, so the
    // periods are not all alike. The ramp runs from -32768 at i = 0 to -32768 + 65535 = 32767 at i
    // = 159.
    const Case cases[] = {
        {"the top value", [](int, int) { return 32767; }},
        {"the bottom value", [](int, int) { return -32768; }},
        {"square wave at both limits", [](int p, int i) { return ((i + p) / 5) % 2 == 0 ? 32767 : -32768; }},
        {"ramp over the whole range", [](int, int i) { return -32768 + i * 65535 / 159; }},
        {"full-range noise",
         [](int p, int i) {
             // Pseudo-random but computed from the sample's running number, so each run tests the
             // same values. The arithmetic is unsigned, where overflow wraps by definition, and
             // the top 16 bits are then taken as a signed sample.
             uint32_t state = static_cast<uint32_t>(p * 160 + i) * 2654435761u;
             state ^= state >> 13;
             state *= 1664525u;
             return static_cast<int>(static_cast<int16_t>(state >> 16));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writer::DatabaseDescription desc;
        desc.coding = 1;
        desc.period = 160;
        writer::DiphoneEntry loud;
        loud.left = "a";
        loud.right = "a";
        loud.half_seg = 240;
        // Four voiced frames, matched by the four periods of 160 samples that the loop adds.
        loud.voicing = {2, 2, 2, 2};
        for (int p = 0; p < 4; p++)
            for (int i = 0; i < 160; i++)
                loud.samples.push_back(static_cast<int16_t>(c.sample(p, i)));
        writer::DiphoneEntry silence;
        silence.left = "_";
        silence.right = "_";
        // Two silent frames, for which no samples are supplied.
        silence.voicing = {0, 0};
        desc.diphones = {loud, silence};

        TempDir dir;
        const std::string source = write_voice(dir, "loud.db", desc);
        const Fidelity f = fidelity(read_back(source), read_back(convert(dir, source)));
        // A wrapped sample would be off by about 65536, so this bound tells wrapping from ordinary
        // coding error with a wide margin. The SNR alone might let a single wrapped sample pass.
        EXPECT_LT(f.largest_error, 256);
        EXPECT_GE(f.db(), 40.0);
    }
}

struct LayoutCase {
    const char* name;
    uint8_t period;
    int vector_length;  // option; 0: automatic
    int vector_count;
    int stages;
    int expected_length;
    double min_db;
};

// Periods whose automatic vector length divides them or not, explicit
// lengths and the extremes of the codebook size: each decodes, within bounds.
TEST(CodevoiceConversion, PeriodsAndCodebookSizes)
{
    // Automatic lengths balance items per stage against samples left over. Period 160 takes 4 (40
    // items) and 200 takes 4 (50 items). For the prime 199, length 4 would leave three samples and
    // 5 would leave four, while 6 leaves one: 33 items cover 198 samples. That uncoded sample,
    // like the very small codebooks, is why some floors are much lower.
    const LayoutCase cases[] = {
        {"kal16's period", 160, 0, 256, 3, 4, 40.0},
        {"fifty items per stage", 200, 0, 256, 3, 4, 40.0},
        {"prime period, one sample uncoded", 199, 0, 256, 3, 6, 12.0},
        {"short prime period", 7, 0, 256, 3, 1, 40.0},
        {"long vectors, few stages", 160, 16, 64, 2, 16, 8.0},
        {"one vector, one stage", 160, 4, 1, 1, 4, 1.0},
        {"two vectors, one stage", 160, 4, 2, 1, 4, 3.0},
        {"many vectors, few gains", 160, 4, 1024, 3, 4, 30.0},
    };
    for (const LayoutCase& lc : cases) {
        SCOPED_TRACE(lc.name);
        TempDir dir;
        const std::string source = write_voice(dir, "source.db", source_voice(lc.period));
        Options options;
        options.vector_length = lc.vector_length;
        options.vector_count = lc.vector_count;
        options.stages = lc.stages;
        Report report;
        const ReadBack c = read_back(convert(dir, source, options, &report));
        // Read from the coded voice, so this checks the length the decoder will use and not just
        // the option passed in.
        EXPECT_EQ(c.vector_length, lc.expected_length);
        EXPECT_EQ(c.vector_count, lc.vector_count);
        const Fidelity f = fidelity(read_back(source), c);
        EXPECT_GE(f.db(), lc.min_db);
        // Must hold for period 199 too, so the reported noise has to include the sample that is
        // left uncoded.
        EXPECT_NEAR(report.noise_energy, f.noise, 1e-9 * f.signal);
    }
}

TEST(CodevoiceConversion, EachStageCodesCloser)
{
    TempDir dir;
    const std::string source = write_voice(dir, "source.db", source_voice());
    const ReadBack s = read_back(source);
    // Starts at minus infinity so that one stage passes with whatever finite value it reaches; it
    // sets the mark for the next.
    double previous = -std::numeric_limits<double>::infinity();
    for (int stages : {1, 2, 3, 5}) {
        Options options;
        options.stages = stages;
        const double db = fidelity(s, read_back(convert(dir, source, options))).db();
        // 6 dB means that the noise energy falls to about a quarter. The last step goes from 3
        // stages to 5, and 6 dB is asked of both added stages together.
        EXPECT_GT(db, previous + 6.0) << stages << " stages";
        previous = db;
    }
}

TEST(CodevoiceConversion, SameBytesEveryRun)
{
    TempDir dir;
    const std::string source = write_voice(dir, "source.db", source_voice());
    const std::vector<uint8_t> first = writer::serialize_database(codevoice::encode_voice(source));
    const std::vector<uint8_t> second = writer::serialize_database(codevoice::encode_voice(source));
    EXPECT_EQ(first, second);

    // Separate processes and different output names must give the bytes of the in-process result,
    // so neither the run nor the file name may leave a trace in the voice.
    for (const char* out : {"one.db", "two.db"}) {
        const ProcessResult r = run_process(QUENDA_CODEVOICE, {"-q", source, dir.file(out)});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string bytes = read_file(dir.file(out));
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), first) << out;
    }
}

// The reader holds nine terminated strings: the note goes in only where it fits.
TEST(CodevoiceConversion, InformationStrings)
{
    struct Case {
        int strings;
        bool add_note;
        bool noted;
    };
    // The cases stand on both sides of the limit: 8 strings and the note make 9 and fit, while 9
    // and the note would make 10, so the note is left out and the voice's own strings are kept.
    // The last case has room but does not ask for the note.
    for (const Case& k : {Case{0, true, true}, Case{2, true, true}, Case{8, true, true}, Case{9, true, false},
                          Case{2, false, false}}) {
        SCOPED_TRACE(std::to_string(k.strings) + " strings, note " + (k.add_note ? "asked" : "not asked"));
        writer::DatabaseDescription desc = source_voice();
        // Drops what the toy voice brings along, so that the number of strings is exactly the one
        // in the case.
        desc.info.clear();
        for (int i = 0; i < k.strings; i++)
            desc.info.push_back("line " + std::to_string(i));
        TempDir dir;
        const std::string source = write_voice(dir, "source.db", desc);
        Options options;
        options.add_note = k.add_note;
        const std::string coded = convert(dir, source, options);

        dbtool::RawDatabase raw;
        std::string error;
        ASSERT_TRUE(dbtool::read_raw_database(coded, raw, error)) << error;
        EXPECT_TRUE(raw.fatal.empty());
        std::vector<std::string> expected = desc.info;
        // One item more than the voice's own strings is read back in each case, and the note makes
        // it two.
        ASSERT_EQ(raw.info.size(), expected.size() + (k.noted ? 2 : 1));
        if (k.noted) {
            EXPECT_NE(raw.info[expected.size()].find("quenda-codevoice"), std::string::npos);
        }
        // Cuts the list to the original strings for the comparison. The note must have been
        // checked before this, since it is removed here.
        raw.info.resize(expected.size());
        EXPECT_EQ(raw.info, expected);
        EXPECT_EQ(read_back(coded).coding, 3);
    }
}

TEST(CodevoiceConversion, RefusesOptionsTheDecoderCannotUse)
{
    TempDir dir;
    const std::string source = write_voice(dir, "source.db", source_voice());
    struct Case {
        const char* name;
        Options options;
    };
    // Starts from default options and changes one field, so nothing but that field can cause the
    // refusal.
    auto with = [](auto set) {
        Options o;
        set(o);
        return o;
    };
    // With period 160, length 3 gives 160 / 3 = 53 items, above the decoder's limit, and length
    // 161 leaves no room for even one vector. 32768 is a power of two, so it is refused for its
    // size alone.
    const Case cases[] = {
        {"vector count not a power of two", with([](Options& o) { o.vector_count = 3; })},
        {"vector count zero", with([](Options& o) { o.vector_count = 0; })},
        {"vector count above 16384", with([](Options& o) { o.vector_count = 32768; })},
        {"no stage", with([](Options& o) { o.stages = 0; })},
        {"more stages than the control word holds", with([](Options& o) { o.stages = 16; })},
        {"53 items per stage", with([](Options& o) { o.vector_length = 3; })},
        {"vector longer than the period", with([](Options& o) { o.vector_length = 161; })},
    };
    for (const Case& c : cases)
        EXPECT_THROW(codevoice::encode_voice(source, c.options), std::invalid_argument) << c.name;
}

TEST(CodevoiceConversion, RefusesWhatIsNotASampledVoice)
{
    TempDir dir;
    const std::string source = write_voice(dir, "source.db", source_voice());
    const std::string coded = convert(dir, source);
    EXPECT_THROW(codevoice::encode_voice(dir.file("absent.db")), std::runtime_error);
    EXPECT_THROW(codevoice::encode_voice(dir.write("text.db", "not a database at all\n")), std::runtime_error);
    // EXPECT_THROW would not show the message, so the exception is caught by hand. The failure
    // line is reached only if nothing was thrown, and an exception of another type still fails the
    // test.
    try {
        codevoice::encode_voice(coded);
        ADD_FAILURE() << "a coded voice was converted again";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("coding 1"), std::string::npos) << e.what();
    }
}

TEST(CodevoiceVectorLength, StagesStayWithinTheDecoderLimit)
{
    for (int period = 1; period <= 200; period++) {
        const int L = codevoice::automatic_vector_length(period);
        ASSERT_GE(L, 1) << period;
        // The whole-number division gives the vectors per stage; samples that do not fill a vector
        // are not counted.
        EXPECT_LE(period / L, CODEBOOK_MAX_ITEMS) << period;
        // Uncoded tail samples only where no short divisor exists.
        if (period % 4 == 0 && period > 150) {
            // Length 3 is too short for most of these periods, as 156 / 3 = 52 items. For 152 it
            // would fit with 50 items but leave two samples uncoded, whereas 4 divides evenly into
            // 38.
            EXPECT_EQ(L, 4) << period;
        }
        if (period <= 50) {
            // Up to 50 samples, one item per sample stays within the limit, so nothing is gained
            // by longer vectors.
            EXPECT_EQ(L, 1) << period;
        }
    }
}

TEST(CodevoiceProgram, StatusAndMessages)
{
    TempDir dir;
    const std::string source = write_voice(dir, "source.db", source_voice());
    const std::string coded = convert(dir, source);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* message;  // expected in the one line on standard error
    };
    // "none" is never created, so opening the output fails there although the source is good. The
    // other cases fail on the arguments or on the input.
    const Case cases[] = {
        {"no file", {}, "usage"},
        {"one file", {source}, "usage"},
        {"three files", {source, dir.file("a"), dir.file("b")}, "usage"},
        {"unknown option", {"--fast", source, dir.file("out.db")}, "--fast"},
        {"missing input", {dir.file("absent.db"), dir.file("out.db")}, "absent.db"},
        {"not a database", {dir.write("text.db", "hello\n"), dir.file("out.db")}, "text.db"},
        {"already coded", {coded, dir.file("out.db")}, "coding 1"},
        {"output folder missing", {source, dir.file("none/out.db")}, "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = run_process(QUENDA_CODEVOICE, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // Position 0 means that the message starts with the program's name. This also catches
        // empty output, which the line check below would let through because both of its sides
        // would then be the same value.
        EXPECT_EQ(r.err.find("quenda-codevoice: "), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The first newline is the last character, so the message is exactly one line.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }

    const ProcessResult help = run_process(QUENDA_CODEVOICE, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: quenda-codevoice"), std::string::npos);

    // Without -q a successful run reports the SNR on standard output and leaves standard error
    // empty.
    const ProcessResult ok = run_process(QUENDA_CODEVOICE, {source, dir.file("out.db")});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(ok.out.find("SNR"), std::string::npos) << ok.out;
    EXPECT_EQ(ok.err, "");
}

std::vector<int16_t> raw_samples(const std::string& bytes)
{
    std::vector<int16_t> out;
    // Samples are stored low byte first: the bytes 0x34 0x12 give 0x1234 = 4660. Each byte goes
    // through uint8_t because a plain char may be signed, and 0xff would then become -1 and fill
    // the upper bits. An odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    return out;
}

TEST(CodevoiceProgram, SynthesizerSpeaksTheCodedVoice)
{
    TempDir dir;
    const std::string source = write_voice(dir, "source.db", source_voice());
    const ProcessResult converted = run_process(QUENDA_CODEVOICE, {"-q", source, dir.file("coded.db")});
    ASSERT_EQ(converted.status, 0) << converted.err;
    // The durations add up to 590 ms. The sounds include the alias-free pairs of the toy voice,
    // voiced and unvoiced, with pitch points on the vowels.
    const std::string pho = dir.write("in.pho", "_ 80\niy 120 (50,110)\nm 70\naa 150 (20,120) (80,100)\ns 90\n_ 80\n");

    const ProcessResult coded = run_process(QUENDA_BINARY, {dir.file("coded.db"), pho, dir.file("coded.raw")});
    ASSERT_EQ(coded.status, 0) << coded.err;
    const ProcessResult plain = run_process(QUENDA_BINARY, {source, pho, dir.file("plain.raw")});
    ASSERT_EQ(plain.status, 0) << plain.err;

    const std::vector<int16_t> a = raw_samples(read_file(dir.file("plain.raw")));
    const std::vector<int16_t> b = raw_samples(read_file(dir.file("coded.raw")));
    // The conversion keeps frames and voicing, so both voices must give the same length; the loop
    // below relies on it when it indexes b.
    ASSERT_EQ(b.size(), a.size());
    // Half a second at 16000 samples per second is 8000. Without this, two empty outputs would
    // have no noise and pass as a perfect match.
    ASSERT_GT(a.size(), 16000u * 5 / 10);  // about 0.6 s of speech
    double signal = 0.0, noise = 0.0;
    for (std::size_t i = 0; i < a.size(); i++) {
        signal += static_cast<double>(a[i]) * a[i];
        noise += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
    }
    // Measured on finished speech, after the synthesizer has worked on the decoded periods: the
    // difference may hold a thousandth of the plain voice's energy.
    EXPECT_GE(snr_db(signal, noise), 30.0);
}

}  // namespace
}  // namespace quenda::test
