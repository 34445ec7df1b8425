// Shortcuts for the front end's plain feature lookups. A feature path's last
// name is looked up first among the voice's feature functions, one string
// comparison per function passed, and only when none has the name is it
// read from the item itself: every question about a plain feature (a
// segment's name, a syllable's stress, accent or end tone) walks the whole
// list in vain, and the duration and intonation models ask such questions
// for every segment and syllable. A function that reads the item's own
// feature of that name, placed at the head of the list, gives the same value
// the walk would have found (the lookup takes a function's value exactly
// where it would have read the item) after one comparison or a few.
// Likewise every phone feature function looks up the voice's phone set by
// name among the utterance's and then the voice's features: the phone set
// is moved to the head of the voice's. A feature list holds each name once,
// so its order changes no value.
#pragma once

#include <flite/flite.h>

namespace quenda::text {

// Adds, at the head of the voice's feature functions, a reader of the item's
// own feature for each plain name the front end's models ask for most that
// no function has; then moves the phone set to the head of its features.
// Run once the voice has all its features.
void shorten_feature_lookups(cst_voice* voice);

}  // namespace quenda::text
