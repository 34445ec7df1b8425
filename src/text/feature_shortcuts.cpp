#include "text/feature_shortcuts.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

namespace quenda::text {

namespace {

// The plain features asked for in the duration and intonation models'
// questions and in the front end's own paths, least asked first: each is put
// at the head in turn, so the last of them ends up first.
constexpr const char* PLAIN_FEATURES[] = {
    "break",   "pbreak",     "EMPH",  "emph_sil", "seg_coda_fric", "seg_onset_stop", "lisp_syl_yn_question",
    "local_f0_range", "local_f0_shift", "local_duration_stretch", "whitespace", "punc", "end", "stress",
    "accent",  "endtone",    "name",
};
constexpr std::size_t PLAIN_COUNT = sizeof PLAIN_FEATURES / sizeof PLAIN_FEATURES[0];

// The reader of feature I: a feature function has no argument but the item,
// so each name has a function of its own.
template <std::size_t I>
const cst_val* read_plain(const cst_item* item)
{
    return item_feat(item, PLAIN_FEATURES[I]);
}

template <std::size_t... I>
constexpr auto readers(std::index_sequence<I...>)
{
    return std::array<cst_ffunction, sizeof...(I)>{&read_plain<I>...};
}

void add_plain_feature_readers(cst_features* ffunctions)
{
    if (ffunctions == nullptr)
        return;
    constexpr auto functions = readers(std::make_index_sequence<PLAIN_COUNT>{});
    for (std::size_t i = 0; i < PLAIN_COUNT; i++) {
        // A name that is a function's already keeps its function.
        if (feat_present(ffunctions, PLAIN_FEATURES[i]))
            continue;
        ff_register(ffunctions, PLAIN_FEATURES[i], functions[i]);
    }
}

void move_to_head(cst_features* features, const char* name)
{
    if (features == nullptr)
        return;
    cst_featvalpair* previous = nullptr;
    for (cst_featvalpair* p = features->head; p != nullptr; previous = p, p = p->next) {
        if (std::strcmp(p->name, name) != 0)
            continue;
        if (previous != nullptr) {
            previous->next = p->next;
            p->next = features->head;
            features->head = p;
        }
        return;
    }
}

}  // namespace

void shorten_feature_lookups(cst_voice* voice)
{
    add_plain_feature_readers(voice->ffunctions);
    move_to_head(voice->features, "phoneset");
}

}  // namespace quenda::text
