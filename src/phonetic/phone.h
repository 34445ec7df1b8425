// A phone of the phonetic input: name, duration in milliseconds and a short,
// growable list of pitch points (position in ms from the phone's start, Hz).
#pragma once

#include <cstdint>

namespace quenda {

struct PitchPoint {
    float position;   // milliseconds from the start of the phone
    float frequency;  // Hz
};

struct Phone {
    char* name;
    float duration;  // milliseconds
    int32_t point_count;
    int32_t point_capacity;
    PitchPoint* points;
};

// Null when memory runs out.
Phone* phone_create(const char* name, float duration);
Phone* phone_create_sized(const char* name, float duration, int capacity);
void phone_clear_points(Phone* phone);
void phone_free(Phone* phone);
// percent is of the phone's duration at the time of the call. 0, or
// CODE_MEMORY (the phone is then as it was).
int phone_add_point(Phone* phone, float percent, float frequency);
void phone_scale(Phone* phone, float ratio);

}  // namespace quenda
