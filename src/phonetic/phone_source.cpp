/*
 * Hands out phones one at a time from a buffer filled in batches, with pitch drawn as a straight
 * line across a batch. Slot 0 holds the anchor, the phone kept back from the previous batch, and
 * the slots up to last hold the new ones. pho_parser_next gives away all but the newest, which
 * stays as the next anchor because its closing pitch depends on phones still to be read. The
 * PhoneSource functions at the end forward to the parser.
 */
#include "phonetic/phone_source.h"

#include <cmath>
#include <cstdlib>

#include "common/diagnostics.h"
#include "common/memory.h"
#include "phonetic/pho_parser.h"

namespace quenda {

int interpolate_pitch(PhoParser* parser)
{
    // Set on the early returns too, which leave the points as they are.
    parser->ready = 1;
    if (parser->last < 1)
        return 0;
    Phone* anchor = parser->phones[0];
    Phone* newest = parser->phones[parser->last];
    // The line runs from the anchor's last point to point 1 of the newest phone; point 0 of the
    // newest is overwritten below.
    if (anchor->point_count < 1 || newest->point_count < 2)
        return 0;

    const float a_pos = anchor->points[anchor->point_count - 1].position;
    const float a_freq = anchor->points[anchor->point_count - 1].frequency;
    const float n_pos = newest->points[1].position;
    const float n_freq = newest->points[1].frequency;

    double sum = 0.0;
    for (int32_t i = 1; i < parser->last; i++)
        sum += parser->phones[i]->duration;
    const float tail = static_cast<float>(static_cast<double>(anchor->duration) - a_pos);
    const double total = sum + tail + n_pos;
    if (total == 0.0)
        return 0;
    // With 60 ms left in an anchor at 100 Hz, one 60 ms phone between and the target 30 ms into
    // the newest at 160 Hz, total is 150 and slope 0.4 Hz per ms. The anchor then ends at 124 Hz
    // and the middle phone at 148 Hz, where the newest starts.
    const float slope = static_cast<float>((static_cast<double>(n_freq) - a_freq) / total);

    auto pitch_at = [&](float d) {
        return static_cast<float>(static_cast<double>(a_freq) + static_cast<double>(slope) * static_cast<double>(d));
    };

    // With extreme inputs (a stretch lasting a tiny fraction of a millisecond,
    // or negative durations) the line can leave the float range; the points
    // are then left as they are, as for a stretch of no length, so that no
    // infinite or undefined pitch reaches the engine.
    if (!std::isfinite(slope) || !std::isfinite(pitch_at(tail)))
        return 0;
    {
        // A trial run with the same rounding steps as the writing loop below, so that a value out
        // of range is found before the first phone is changed.
        float d = tail;
        for (int32_t i = 1; i < parser->last; i++) {
            d = static_cast<float>(static_cast<double>(d) + parser->phones[i]->duration);
            if (!std::isfinite(pitch_at(d)))
                return 0;
        }
    }

    float d = tail;
    for (int32_t i = 1; i < parser->last; i++) {
        Phone* phone = parser->phones[i];
        phone_clear_points(phone);
        if (phone_add_point(phone, 0.0f, pitch_at(d)) != 0)
            return report_out_of_memory(parser->diagnostics);
        d = static_cast<float>(static_cast<double>(d) + phone->duration);
        if (phone_add_point(phone, 100.0f, pitch_at(d)) != 0)
            return report_out_of_memory(parser->diagnostics);
    }
    newest->points[0].position = 0.0f;
    newest->points[0].frequency = pitch_at(d);
    // If the anchor's last point already lies at its end, tail is 0 and this point repeats its
    // pitch.
    if (phone_add_point(anchor, 100.0f, pitch_at(tail)) != 0)
        return report_out_of_memory(parser->diagnostics);
    return 0;
}

int pho_parser_next(PhoParser* parser, Phone** phone)
{
    // With last at 3, three calls give out slots 0 to 2 and the fourth comes here, moving slot 3
    // to slot 0.
    if (parser->next_index == parser->last) {
        // Everything but the newest phone has gone out: it becomes the anchor.
        parser->phones[0] = parser->phones[parser->last];
        parser->next_index = 0;
        parser->last = 0;
        parser->ready = 0;
        // The status that ended a fill waits until that batch has gone out. Clearing it lets the
        // following call read on, with the same anchor still in slot 0.
        if (parser->pending == PHONE_END || parser->pending == PHONE_FLUSH) {
            const int status = parser->pending;
            parser->pending = 0;
            return status;
        }
        parser->pending = fill_phone_buffer(parser);
        if (parser->pending < 0 || parser->pending == PHONE_ERROR) {
            const int status = parser->pending;
            parser->pending = 0;
            return status;
        }
    }
    *phone = parser->phones[parser->next_index];
    parser->next_index++;
    return PHONE_OK;
}

namespace {

void free_held_phones(PhoParser* parser)
{
    // Slots below next_index may still point to phones the caller now owns, so freeing starts
    // after them; last is included because the newest phone has not been given away.
    for (int32_t i = parser->next_index; i <= parser->last; i++) {
        phone_free(parser->phones[i]);
        parser->phones[i] = nullptr;
    }
}

}  // namespace

int pho_parser_reset(PhoParser* parser)
{
    free_held_phones(parser);
    parser->next_index = 0;
    parser->last = 0;
    parser->pending = 0;
    parser->ready = 0;
    parser->held_status = 0;
    // A silence of no length with one point gives the first batch an anchor to draw its line from.
    // The reader is not rewound here.
    Phone* initial = phone_create(parser->silence, 0.0f);
    parser->phones[0] = initial;
    if (initial == nullptr || phone_add_point(initial, 0.0f, parser->default_pitch) != 0)
        return report_out_of_memory(parser->diagnostics);
    return 0;
}

void pho_parser_free(PhoParser* parser)
{
    // The phones go first, while the parser's indexes can still be read; reader and silence are
    // borrowed and stay.
    free_held_phones(parser);
    std::free(parser->flush_pattern);
    std::free(parser->comment_pattern);
    std::free(parser);
}

namespace {

int source_reset(PhoneSource* source)
{
    return pho_parser_reset(source->parser);
}

void source_close(PhoneSource* source)
{
    pho_parser_free(source->parser);
    std::free(source);
}

int source_next(PhoneSource* source, Phone** phone)
{
    return pho_parser_next(source->parser, phone);
}

}  // namespace

PhoneSource* pho_source_create(LineReader* reader, const char* silence, float default_pitch, float time_ratio,
                               float freq_ratio, const char* comment, const char* flush, const Diagnostics& diagnostics)
{
    PhoneSource* source = static_cast<PhoneSource*>(allocate(sizeof(PhoneSource)));
    if (source == nullptr)
        return nullptr;
    source->reset = source_reset;
    source->close = source_close;
    source->next = source_next;
    source->parser =
        pho_parser_create(reader, silence, default_pitch, time_ratio, freq_ratio, comment, flush, diagnostics);
    if (source->parser == nullptr) {
        std::free(source);
        return nullptr;
    }
    return source;
}

}  // namespace quenda
