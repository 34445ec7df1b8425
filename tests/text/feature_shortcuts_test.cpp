// The front end's lookup shortcuts change no value: a feature path gives
// what it gives without them, for features an item has, features it lacks,
// paths that leave the relation, and a name that is a feature function.
#include <flite/flite.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/feature_shortcuts.h"

namespace quenda::text {
namespace {

const cst_val* always_stressed(const cst_item*)
{
    static const cst_val* const one = string_val("function");
    return one;
}

// Three syllable-like items in a relation of an utterance whose feature
// functions are the voice's; the voice has "stress" as a function when
// stress_function is set.
struct Fixture {
    cst_voice* voice = new_voice();
    cst_utterance* utterance = new_utterance();
    std::vector<cst_item*> items;

    Fixture(bool shortcuts, bool stress_function)
    {
        if (stress_function)
            ff_register(voice->ffunctions, "stress", always_stressed);
        if (shortcuts)
            shorten_feature_lookups(voice);
        feat_link_into(voice->ffunctions, utterance->ffunctions);
        cst_relation* r = utt_relation_create(utterance, "Syllable");
        const char* names[] = {"one", "two", "three"};
        for (const char* name : names) {
            cst_item* item = relation_append(r, nullptr);
            item_set_string(item, "name", name);
            items.push_back(item);
        }
        item_set_string(items[0], "stress", "1");
        item_set_string(items[1], "accent", "H*");
        item_set_string(items[2], "endtone", "L-L%");
        item_set_float(items[2], "end", 0.25f);
    }
    ~Fixture()
    {
        delete_utterance(utterance);
        delete_voice(voice);
    }
};

// A value as text, whatever its type.
std::string shown(const cst_val* v)
{
    if (v == nullptr)
        return "null";
    switch (CST_VAL_TYPE(v)) {
    case CST_VAL_TYPE_INT:
        return std::to_string(val_int(v));
    case CST_VAL_TYPE_FLOAT:
        return std::to_string(val_float(v));
    case CST_VAL_TYPE_STRING:
        return val_string(v);
    default:
        return "other";
    }
}

std::vector<std::string> answers(bool shortcuts, bool stress_function)
{
    Fixture f(shortcuts, stress_function);
    const char* paths[] = {"name",    "p.name",   "n.name",    "nn.name",  "p.p.p.name", "stress",
                           "n.stress", "accent",  "p.accent",  "endtone",  "n.n.endtone", "end",
                           "n.n.end", "punc",     "pbreak",    "R:Syllable.n.name"};
    std::vector<std::string> out;
    for (cst_item* item : f.items)
        for (const char* path : paths)
            out.push_back(std::string(path) + "=" + shown(ffeature(item, path)));
    return out;
}

TEST(FeatureShortcuts, EveryPathGivesWhatItGivesWithout)
{
    for (bool stress_function : {false, true}) {
        SCOPED_TRACE(stress_function ? "stress a function" : "stress plain");
        const std::vector<std::string> without = answers(false, stress_function);
        EXPECT_EQ(answers(true, stress_function), without);
        // The fixture means something: values found, defaults, the function.
        EXPECT_EQ(without[0], "name=one");
        EXPECT_EQ(without[16 + 7], "accent=H*");
        EXPECT_EQ(without[4], "p.p.p.name=0");
        EXPECT_EQ(without[5], stress_function ? "stress=function" : "stress=1");
    }
}

TEST(FeatureShortcuts, ThePhoneSetComesFirstAndKeepsItsValue)
{
    cst_voice* voice = new_voice();
    flite_feat_set_string(voice->features, "phoneset", "the set");
    flite_feat_set_string(voice->features, "silence", "pau");
    flite_feat_set_string(voice->features, "lexicon_stand_in", "l");
    shorten_feature_lookups(voice);
    ASSERT_NE(voice->features->head, nullptr);
    EXPECT_STREQ(voice->features->head->name, "phoneset");
    EXPECT_STREQ(feat_string(voice->features, "phoneset"), "the set");
    EXPECT_STREQ(feat_string(voice->features, "silence"), "pau");
    EXPECT_STREQ(feat_string(voice->features, "lexicon_stand_in"), "l");
    delete_voice(voice);
}

}  // namespace
}  // namespace quenda::text
