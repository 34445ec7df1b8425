/*
 * Gives engine tests a synthesizer whose audio and diagnostics are captured, with scripted phones
 * and small databases to drive it. Synth hooks its diagnostics to receive() and its sink to
 * CapturedOutput::write, which appends to the capture that is current at that moment. VoiceSpec
 * builds a layout, OpenDatabase writes a layout to disk and opens it, and a FakeSource hands out a
 * fixed list of phones.
 */
#include "engine_fixture.h"

#include <cstdlib>

namespace quenda::test {

namespace {

CapturedOutput* current_output = nullptr;

}  // namespace

Synth::Synth(const Database* db) : synth_(synth_create(db))
{
    // The synthesizer keeps the address of this object, so it must not move while synth_ is in
    // use.
    synth_->diagnostics = Diagnostics{receive, this};
    attach_output(synth_);
}

void Synth::receive(void* user, const quenda_diagnostic* d)
{
    auto* self = static_cast<Synth*>(user);
    self->last_code_ = internal_code_of(d->detail);
    self->messages_ += d->message;
    std::fputs(d->message, stderr);
}

void attach_output(Synthesizer* synth)
{
    synth->sink = CapturedOutput::write;
    // No target per synthesizer: write() looks up the current capture at each call, so a capture
    // made after attaching still receives the samples.
    synth->sink_user = nullptr;
}

VoiceSpec::VoiceSpec(int16_t rate, uint8_t period)
{
    layout.coding = 1;
    layout.sample_rate = rate;
    layout.period = period;
}

VoiceSpec& VoiceSpec::add(const std::string& left, const std::string& right, int half_seg,
                          const std::vector<uint8_t>& voicing, const PeriodFill& fill)
{
    writer::DiphoneEntry entry;
    entry.left = left;
    entry.right = right;
    entry.half_seg = static_cast<int16_t>(half_seg);
    entry.voicing = voicing;
    // The voicing decides how many periods there are; with 3 periods of 10 samples, 30 are pushed,
    // all 0 without a fill. The layout's period must be set before.
    const int count = writer::derived_period_count(voicing);
    for (int p = 0; p < count; p++)
        for (int n = 0; n < layout.period; n++)
            entry.samples.push_back(fill ? fill(p, n) : 0);
    layout.diphones.push_back(std::move(entry));
    return *this;
}

OpenDatabase::OpenDatabase(const TempDir& dir, const writer::DatabaseDescription& layout, const std::string& name)
{
    const std::string path = dir.file(name);
    if (!writer::write_database_file(layout, path))
        throw std::runtime_error("cannot write " + path);
    db_ = nullptr;
    if (open_database(path.c_str(), nullptr, nullptr, Diagnostics{}, &db_) != 0)
        throw std::runtime_error("cannot open " + path);
}

OpenDatabase::~OpenDatabase()
{
    db_->close(db_);
}

DiphoneInfo* OpenDatabase::info(const std::string& left, const std::string& right) const
{
    int16_t slot = table_lookup(db_->table, left.c_str(), right.c_str());
    EXPECT_GE(slot, 0) << left << "-" << right;
    return slot >= 0 ? db_->table->slots[slot].info : nullptr;
}

Phone* make_phone(const std::string& name, float duration, const std::vector<std::pair<float, float>>& points)
{
    Phone* phone = phone_create_sized(name.c_str(), duration, static_cast<int>(points.size()) + 1);
    for (const auto& [position, frequency] : points) {
        phone->points[phone->point_count].position = position;
        phone->points[phone->point_count].frequency = frequency;
        phone->point_count++;
    }
    return phone;
}

namespace {

int fake_next(PhoneSource* base, Phone** phone)
{
    auto* source = reinterpret_cast<FakeSource*>(base);
    if (source->next >= source->items->size())
        return PHONE_END;
    SourceItem it = (*source->items)[source->next++];
    // An entry without a phone plays back its status, which lets a test place an error between two
    // phones.
    if (it.phone == nullptr)
        return it.status;
    *phone = it.phone;
    source->delivered++;
    return PHONE_OK;
}

int fake_reset(PhoneSource*)
{
    return 0;
}

void fake_close(PhoneSource* base)
{
    fake_source_free(reinterpret_cast<FakeSource*>(base));
}

}  // namespace

FakeSource* fake_source_create(std::vector<SourceItem> items)
{
    auto* source = new FakeSource;
    source->base.parser = nullptr;
    source->base.reset = fake_reset;
    source->base.close = fake_close;
    source->base.next = fake_next;
    source->items = new std::vector<SourceItem>(std::move(items));
    source->next = 0;
    source->delivered = 0;
    return source;
}

void fake_source_free(FakeSource* source)
{
    // Phones already handed out belong to whoever took them; freeing from next onwards avoids a
    // double free.
    for (std::size_t i = source->next; i < source->items->size(); i++)
        if ((*source->items)[i].phone != nullptr)
            phone_free((*source->items)[i].phone);
    delete source->items;
    delete source;
}

CapturedOutput::CapturedOutput() : saved_(current_output)
{
    // Captures nest: saved_ restores the outer one, so they must be destroyed in reverse order of
    // creation.
    current_output = this;
}

CapturedOutput::~CapturedOutput()
{
    current_output = saved_;
}

int CapturedOutput::write(void*, const int16_t* samples, size_t count)
{
    // Without a capture the samples are dropped and the call reports success; refuse imitates a
    // failing sink and stores nothing.
    if (current_output == nullptr)
        return 0;
    if (current_output->refuse)
        return 1;
    current_output->samples_.insert(current_output->samples_.end(), samples, samples + count);
    return 0;
}

}  // namespace quenda::test
