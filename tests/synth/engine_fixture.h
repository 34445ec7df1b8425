// Shared pieces of the engine's tests: databases made by the writer, a phone
// source that hands out prepared phones, and an output stream read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "database/database.h"
#include "common/diagnostics.h"
#include "common/messages.h"
#include "writer/writer.h"
#include "phonetic/phone.h"
#include "phonetic/phone_source.h"
#include "support/process.h"
#include "synth/synthesizer.h"

namespace quenda::test {

// Sample n of stored period p (both from 0) of a diphone.
using PeriodFill = std::function<int16_t(int period, int n)>;

// A database description built diphone by diphone; the silence diphone must
// be added last.
struct VoiceSpec {
    writer::DatabaseDescription layout;
    VoiceSpec(int16_t rate, uint8_t period);
    // Adds a diphone with one voicing code per frame and its stored periods
    // filled by fill (zeros when none is given).
    VoiceSpec& add(const std::string& left, const std::string& right, int half_seg,
                   const std::vector<uint8_t>& voicing, const PeriodFill& fill = nullptr);
};

// An open database, closed at the end of the scope.
class OpenDatabase {
public:
    OpenDatabase(const TempDir& dir, const writer::DatabaseDescription& layout, const std::string& name = "voice.db");
    ~OpenDatabase();
    OpenDatabase(const OpenDatabase&) = delete;
    OpenDatabase& operator=(const OpenDatabase&) = delete;
    Database* get() const { return db_; }
    Database* operator->() const { return db_; }
    // The table entry of a diphone (fails the test when it is missing).
    DiphoneInfo* info(const std::string& left, const std::string& right) const;

private:
    Database* db_;
};

// A synthesizer on a database, released at the end of the scope. Its
// messages go to standard error and are remembered; its samples go to the
// CapturedOutput alive at the time, if any.
class Synth {
public:
    explicit Synth(const Database* db);
    ~Synth() { synth_free(synth_); }
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;
    Synthesizer* get() const { return synth_; }
    Synthesizer* operator->() const { return synth_; }
    // The code of the latest message (0 before any).
    int last_code() const { return last_code_; }
    // Every message so far, in order.
    const std::string& messages() const { return messages_; }

private:
    static void receive(void* user, const quenda_diagnostic* d);
    Synthesizer* synth_;
    int last_code_ = 0;
    std::string messages_;
};

// Makes a synthesizer send its samples to the current CapturedOutput.
void attach_output(Synthesizer* synth);

// A phone with its points given in milliseconds.
Phone* make_phone(const std::string& name, float duration, const std::vector<std::pair<float, float>>& points);

// A phone source delivering a prepared list: each item is a phone, or a
// status (PHONE_FLUSH, ...) when phone is null. After the list: PHONE_END.
struct SourceItem {
    Phone* phone;
    int status;
};
struct FakeSource {
    PhoneSource base;  // first, so that the engine's pointer leads back here
    std::vector<SourceItem>* items;
    std::size_t next;
    int delivered;
};
FakeSource* fake_source_create(std::vector<SourceItem> items);
// Frees the phones it still holds and the source.
void fake_source_free(FakeSource* source);
inline SourceItem item(Phone* phone) { return {phone, PHONE_OK}; }
inline SourceItem status_item(int status) { return {nullptr, status}; }

// Collects the samples of every attached synthesizer for the life of the
// object (the newest one alive receives them).
class CapturedOutput {
public:
    CapturedOutput();
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    // Every sample received so far.
    std::vector<int16_t> samples() const { return samples_; }
    // When set, the output refuses samples, as a full disk does.
    bool refuse = false;

    static int write(void* user, const int16_t* samples, size_t count);

private:
    std::vector<int16_t> samples_;
    CapturedOutput* saved_;
};


}  // namespace quenda::test
