/*
 * Builds, grows, rescales and releases phones, each made of three heap blocks: the record, its own
 * name string and its point array. Points are kept in milliseconds, not percent, so a later change
 * of duration has to go through phone_scale to carry them along. Clearing drops the points but
 * keeps the array for new ones.
 */
#include "phonetic/phone.h"

#include <cstddef>
#include <cstdlib>

#include "common/memory.h"
#include "common/messages.h"

namespace quenda {

Phone* phone_create(const char* name, float duration)
{
    return phone_create_sized(name, duration, 2);
}

Phone* phone_create_sized(const char* name, float duration, int capacity)
{
    // phone_add_point grows the array when the count equals capacity - 1; at capacity 0 that is
    // -1, never met, and the first point would land outside the array.
    if (capacity < 1)
        capacity = 1;
    Phone* phone = static_cast<Phone*>(allocate(sizeof(Phone)));
    if (phone == nullptr)
        return nullptr;
    phone->name = duplicate_string(name);
    phone->duration = duration;
    phone->point_count = 0;
    phone->point_capacity = capacity;
    phone->points = static_cast<PitchPoint*>(allocate(static_cast<std::size_t>(capacity) * sizeof(PitchPoint)));
    // Both pointers are set by now, so phone_free can release whichever block was obtained.
    if (phone->name == nullptr || phone->points == nullptr) {
        phone_free(phone);
        return nullptr;
    }
    return phone;
}

void phone_clear_points(Phone* phone)
{
    phone->point_count = 0;
}

void phone_free(Phone* phone)
{
    if (phone == nullptr)
        return;
    std::free(phone->name);
    std::free(phone->points);
    std::free(phone);
}

int phone_add_point(Phone* phone, float percent, float frequency)
{
    // Grow before writing so that one entry always stays spare.
    if (phone->point_count == phone->point_capacity - 1) {
        // From capacity 2, the second point grows the array to 4 and the fourth to 6.
        auto* grown = static_cast<PitchPoint*>(
            reallocate(phone->points, static_cast<std::size_t>(phone->point_capacity + 2) * sizeof(PitchPoint)));
        if (grown == nullptr)
            return CODE_MEMORY;
        phone->point_capacity += 2;
        phone->points = grown;
    }
    PitchPoint& point = phone->points[phone->point_count];
    point.position = static_cast<float>((static_cast<double>(percent) / 100.0) * static_cast<double>(phone->duration));
    point.frequency = frequency;
    phone->point_count++;
    return 0;
}

void phone_scale(Phone* phone, float ratio)
{
    if (ratio == 1.0f)
        return;
    const double r = ratio;
    // Duration times frequency is kept: at ratio 2, 100 ms at 120 Hz becomes 200 ms at 60 Hz, 12
    // periods either way.
    phone->duration = static_cast<float>(static_cast<double>(phone->duration) * r);
    for (int32_t i = 0; i < phone->point_count; i++) {
        PitchPoint& point = phone->points[i];
        point.position = static_cast<float>(static_cast<double>(point.position) * r);
        point.frequency = static_cast<float>(static_cast<double>(point.frequency) / r);
    }
}

}  // namespace quenda
