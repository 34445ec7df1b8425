// The synthesizer's state: creation, reset to silence, release, settings and
// the synthesis window.
#include "synth/synthesizer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <new>

#include "common/diagnostics.h"
#include "common/memory.h"
#include "common/messages.h"
#include "database/database.h"
#include "phonetic/phone.h"

namespace quenda {

// Raised cosine in its periodic form: dividing by n, not n - 1, makes two copies half a window
// apart add up to amplitude everywhere for an even n. With n = 8 the values at 0, 2, 4 and 6 are
// 0, amplitude / 2, amplitude and amplitude / 2.
void fill_window(float* window, int n, float amplitude)
{
    const double pi = 3.141592653589793;
    const double half = 0.5 * static_cast<double>(amplitude);
    for (int i = 0; i < n; i++) {
        const double c = std::cos(((2.0 * pi) * static_cast<double>(i)) / static_cast<double>(n));
        window[i] = static_cast<float>(half * (1.0 - c));
    }
}

namespace {

// The window spans two database periods, so 2 * period must fit in MAX_WINDOW. The amplitude is
// part of the window itself, so the join differences of compute_smoothing, weighted with
// window_wide, carry the volume too.
void set_window(Synthesizer* synth, float amplitude)
{
    const int n = 2 * synth->database->period;
    fill_window(synth->window, n, amplitude);
    for (int i = 0; i < n; i++)
        synth->window_wide[i] = static_cast<double>(synth->window[i]);
}

}  // namespace

Synthesizer* synth_create(const Database* database)
{
    // Value-initialized: every field starts zero, even those a pass sets
    // before reading.
    // Through allocate, as every block of the library, so that a test can
    // fail it.
    void* block = allocate(sizeof(Synthesizer));
    if (block == nullptr)
        return nullptr;
    // Built in place in the raw block, which is why synth_free runs the destructor by hand and
    // then returns the block with std::free instead of using delete.
    auto* synth = new (block) Synthesizer();
    synth->database = database;
    synth->output_rate = static_cast<uint16_t>(database->sample_rate);
    // Computed from output_rate after its narrowing to 16 bits, so the ratio fits the rate really
    // stored: 1 for a positive database rate up to 65535.
    synth->rate_ratio =
        static_cast<float>(static_cast<double>(synth->output_rate) / static_cast<double>(database->sample_rate));
    set_window(synth, 1.0f);
    synth->volume = 1.0f;
    synth->smoothing = 1;
    synth->ignore_errors = 0;
    synth->saturated = 0;
    synth->samples_written = 0;
    synth->carry = 0;
    // Bytes of 0xFF make each int16_t entry -1, the mark for no slot; the zeros of the value
    // initialization would read as slot 0.
    std::memset(synth->lookup_memo, 0xFF, sizeof synth->lookup_memo);
    synth->prev = diphone_synth_create();
    synth->cur = diphone_synth_create();
    if (synth->prev == nullptr || synth->cur == nullptr) {
        synth_free(synth);
        return nullptr;
    }
    // The first head zone has no join before it to be limited by.
    synth->tail_zone = 1000;
    return synth;
}

void synth_free(Synthesizer* synth)
{
    if (synth == nullptr)
        return;
    // The left phone of cur is the right phone of prev: freed once, with prev.
    if (synth->cur != nullptr)
        synth->cur->left_phone = nullptr;
    diphone_synth_free(synth->cur);
    diphone_synth_free(synth->prev);
    synth->~Synthesizer();
    std::free(synth);
}

// Leaves prev cleared and cur holding the diphone from silence to silence. The order matters: prev
// and cur share a phone, so prev must drop its pointer between the two clears or the phone would
// be freed twice.
int synth_reset(Synthesizer* synth)
{
    diphone_synth_clear(synth->cur);
    synth->prev->right_phone = nullptr;  // the phone just freed with cur
    diphone_synth_clear(synth->prev);

    const Database* db = synth->database;
    int16_t slot = table_lookup(db->table, db->silence, db->silence);
    // A negative slot means the table has no such pair; prev and cur are already cleared by then.
    if (slot < 0)
        return report_error(synth->diagnostics, CODE_SILENCE, MSG_SILENCE, db->silence);
    synth->cur->info = db->table->slots[slot].info;
    synth->cur->right_phone = phone_create("", 0.0f);
    if (synth->cur->right_phone == nullptr)
        return report_out_of_memory(synth->diagnostics);
    std::memset(synth->accumulator, 0, sizeof synth->accumulator);
    return 0;
}

// The info of the diphone must be set beforehand. A phone that is null passes a null name, and the
// result of get_diphone is returned as it is.
int load_diphone(Synthesizer* synth, DiphoneSynth* diphone)
{
    const Phone* left = diphone->left_phone;
    const Phone* right = diphone->right_phone;
    const Database* db = synth->database;
    return db->get_diphone(db, diphone->info, left != nullptr ? left->name : nullptr,
                           right != nullptr ? right->name : nullptr, diphone, synth->diagnostics);
}

// Rebuilds the window from its formula rather than scaling the present one, so calls do not
// compound: 0.5 set twice stays 0.5.
void synth_set_volume(Synthesizer* synth, float volume)
{
    set_window(synth, volume);
    synth->volume = volume;
}

void synth_set_smoothing(Synthesizer* synth, int smoothing)
{
    synth->smoothing = smoothing;
}

void synth_set_ignore_errors(Synthesizer* synth, int ignore_errors)
{
    synth->ignore_errors = ignore_errors;
}

void synth_set_source(Synthesizer* synth, PhoneSource* source)
{
    synth->source = source;
}

// Only the output side changes; pitch marks are still placed at the database's sample rate. A
// frequency of 8000 over a database at 16000 gives a ratio of 0.5.
void synth_set_voice_freq(Synthesizer* synth, uint16_t frequency)
{
    synth->output_rate = frequency;
    synth->rate_ratio =
        static_cast<float>(static_cast<double>(frequency) / static_cast<double>(synth->database->sample_rate));
}

uint16_t synth_output_rate(const Synthesizer* synth)
{
    return synth->output_rate;
}

float synth_volume(const Synthesizer* synth)
{
    return synth->volume;
}

int synth_smoothing(const Synthesizer* synth)
{
    return synth->smoothing;
}

int synth_ignore_errors(const Synthesizer* synth)
{
    return synth->ignore_errors;
}

}  // namespace quenda
