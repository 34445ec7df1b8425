// What the text front end gives for one sentence, and the phones Quenda
// speaks from it.
#pragma once

#include <string>
#include <vector>

namespace quenda::text {

// One segment of the front end's Segment relation.
struct Segment {
    std::string name;     // phone name of the front end's phone set ("pau" is silence)
    double end = 0;       // seconds from the utterance's start
    std::string word;     // the word it belongs to; empty for silences
    int word_number = 0;  // 1, 2, ... by word within the utterance; 0 for silences
    int token = -1;       // index of its word's token in the sentence; -1 for silences
};

// One F0 target of the front end's Target relation.
struct Target {
    double position = 0;  // seconds from the utterance's start
    double f0 = 0;        // Hz
};

struct Utterance {
    std::vector<Segment> segments;  // in time order
    std::vector<Target> targets;    // in time order
};

struct PitchTarget {
    float percent;  // of the phone's duration
    float hz;
};

// A phone as Quenda speaks it: the equivalent of one pho line.
struct SpokenPhone {
    std::string name;
    float duration_ms = 0;
    std::vector<PitchTarget> points;
    std::string word;  // for the pho comment and for messages; empty for silences
    int word_number = 0;
};

}  // namespace quenda::text
