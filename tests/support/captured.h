// Diagnostics captured in order, for tests that check the code and the exact
// text of each warning and failure.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "quenda/quenda.h"

namespace quenda::test {

struct CapturedMessage {
    int code;
    int fatal;
    std::string text;
    bool operator==(const CapturedMessage&) const = default;
};

// A readable form in failure messages, instead of the object's bytes.
inline void PrintTo(const CapturedMessage& m, std::ostream* os)
{
    *os << "{" << m.code << (m.fatal ? ", failure, \"" : ", warning, \"") << m.text << "\"}";
}

class Captured {
public:
    static void receive(void* user, int code, int fatal, const char* text)
    {
        static_cast<Captured*>(user)->messages.push_back({code, fatal, text});
    }
    // The messages' texts joined, as standard error would show them.
    std::string text() const
    {
        std::string all;
        for (const CapturedMessage& m : messages)
            all += m.text;
        return all;
    }
    void clear() { messages.clear(); }
    std::vector<CapturedMessage> messages;
};

}  // namespace quenda::test
