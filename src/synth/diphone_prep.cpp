// Diphone preparation: one phone in, the next diphone found and the shared
// phone's duration divided between the two diphones around it.
#include <cstdint>

#include "common/diagnostics.h"
#include "common/messages.h"
#include "database/database.h"
#include "database/diphone_table.h"
#include "phonetic/phone.h"
#include "phonetic/phone_source.h"
#include "synth/engine_detail.h"
#include "synth/synthesizer.h"

namespace quenda {

namespace {

// table_lookup through the synthesizer's memo: a hit is checked against the
// entry's names, a miss walks the table and is remembered when found.
int16_t memo_lookup(Synthesizer* synth, const DiphoneTable* table, const char* left, const char* right)
{
    uint32_t h = 2166136261u;
    for (const char* p = left; *p != '\0'; p++)
        h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    h = (h ^ 0xFFu) * 16777619u;  // between the names, as no name byte can be
    for (const char* p = right; *p != '\0'; p++)
        h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    int16_t& memo = synth->lookup_memo[h & (LOOKUP_MEMO_SIZE - 1)];
    if (memo >= 0 && memo < table->size && table->slots[memo].state != SLOT_EMPTY &&
        table->slots[memo].info != nullptr && diphone_info_matches(table->slots[memo].info, left, right))
        return memo;
    const int16_t slot = table_lookup(table, left, right);
    if (slot >= 0)
        memo = slot;
    return slot;
}

}  // namespace

int next_diphone(Synthesizer* synth)
{
    Phone* phone = nullptr;
    int status = synth->source->next(synth->source, &phone);
    if (status != PHONE_OK)
        return status;
    phone_scale(phone, synth->rate_ratio);

    // The phone no diphone needs any more.
    if (synth->prev->left_phone != nullptr) {
        phone_free(synth->prev->left_phone);
        synth->prev->left_phone = nullptr;
    }
    DiphoneSynth* reused = synth->prev;
    synth->prev = synth->cur;
    synth->cur = reused;
    DiphoneSynth* prev = synth->prev;
    DiphoneSynth* cur = synth->cur;
    cur->right_phone = phone;
    cur->left_phone = prev->right_phone;

    const Database* db = synth->database;
    // The left name is the previous table entry's, so that a stand-in
    // silence diphone carries on as silence.
    const char* left = prev->info->right;
    const char* right = phone->name;
    int16_t slot = memo_lookup(synth, db->table, left, right);
    if (slot < 0) {
        if (synth->ignore_errors) {
            slot = table_lookup(db->table, db->silence, db->silence);
            report_warning_about(synth->diagnostics, CODE_UNKNOWN_DIPHONE, Subject{left, right, nullptr, nullptr},
                                 MSG_DIPHONE_REPLACED, left, right);
        }
        if (slot < 0)
            return report_error_about(synth->diagnostics, CODE_UNKNOWN_DIPHONE, Subject{left, right, nullptr, nullptr},
                                      MSG_DIPHONE_UNKNOWN, left, right);
    }
    cur->info = db->table->slots[slot].info;

    // Split the shared phone in proportion to the two database lengths.
    const int P = db->period;
    const int rate = db->sample_rate;
    const double D = cur->left_phone->duration;
    const int32_t A = static_cast<int32_t>(prev->info->frame_count) * P - prev->info->half_seg;
    const int32_t B = cur->info->half_seg;
    const int32_t S = A + B;
    if (S == 0) {
        // Both parts empty in the database: the whole phone goes to the later diphone.
        prev->right_samples = 0;
        cur->left_samples = detail::trunc_int32((D * rate) / 1000.0);
    } else {
        prev->right_samples = detail::trunc_int32((((D * A) * rate) / 1000.0) / S);
        cur->left_samples = detail::trunc_int32((D * rate) / 1000.0 - prev->right_samples);
    }
    return PHONE_OK;
}

}  // namespace quenda
