// The two working records of the synthesizer, used in turn.
#include "synth/diphone_synth.h"

#include <cstdlib>
#include <cstring>

#include "common/memory.h"
#include "phonetic/phone.h"

namespace quenda {

DiphoneSynth* diphone_synth_create()
{
    auto* diphone = static_cast<DiphoneSynth*>(allocate(sizeof(DiphoneSynth)));
    if (diphone == nullptr)
        return nullptr;
    // Zeroed, so that a field read before a pass sets it reads as nothing.
    std::memset(diphone, 0, sizeof(DiphoneSynth));
    return diphone;
}

void diphone_synth_clear(DiphoneSynth* diphone)
{
    diphone->info = nullptr;
    if (diphone->left_phone != nullptr) {
        phone_free(diphone->left_phone);
        diphone->left_phone = nullptr;
    }
    if (diphone->right_phone != nullptr) {
        phone_free(diphone->right_phone);
        diphone->right_phone = nullptr;
    }
}

void diphone_synth_free(DiphoneSynth* diphone)
{
    if (diphone == nullptr)
        return;
    diphone_synth_clear(diphone);
    std::free(diphone);
}

}  // namespace quenda
