// The phone stream: phones delivered one by one with interpolated pitch.
#pragma once

#include "common/diagnostics.h"
#include "phonetic/line_reader.h"
#include "phonetic/phone.h"

namespace quenda {

enum PhoneStatus : int {
    PHONE_OK = 0,
    PHONE_END = 1,
    PHONE_FLUSH = 2,
    PHONE_ERROR = 3,
};

struct PhoParser;

struct PhoneSource {
    PhoParser* parser;  // owned
    int (*reset)(PhoneSource* source);
    void (*close)(PhoneSource* source);
    // On PHONE_OK, *phone receives a phone that now belongs to the caller.
    // A negative result is the code of a failure already reported.
    int (*next)(PhoneSource* source, Phone** phone);
};

// Null when memory runs out.
PhoneSource* pho_source_create(LineReader* reader, const char* silence, float default_pitch, float time_ratio,
                               float freq_ratio, const char* comment, const char* flush,
                               const Diagnostics& diagnostics = {});

}  // namespace quenda
