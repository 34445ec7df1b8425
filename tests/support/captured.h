// Diagnostics captured in order, for tests that check the code and the exact
// text of each warning and failure.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/diagnostics.h"
#include "quenda/quenda.h"

namespace quenda::test {

// code is the internal code of the record's detail (the library's tests
// speak of causes); the public code stays with the record's other fields.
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
    static void receive(void* user, const quenda_diagnostic* d)
    {
        auto* self = static_cast<Captured*>(user);
        self->messages.push_back({internal_code_of(d->detail), d->severity == QUENDA_SEVERITY_ERROR, d->message});
        self->records.push_back(*d);
        Names names;
        for (const char* s : {d->left, d->right, d->line, d->file})
            names.push_back(s != nullptr ? std::optional<std::string>(s) : std::nullopt);
        self->names.push_back(names);
    }
    // The messages' texts joined, as standard error would show them.
    std::string text() const
    {
        std::string all;
        for (const CapturedMessage& m : messages)
            all += m.text;
        return all;
    }
    void clear()
    {
        messages.clear();
        records.clear();
        names.clear();
    }
    std::vector<CapturedMessage> messages;
    // The records as received (their strings are gone: see names).
    std::vector<quenda_diagnostic> records;
    // Each record's left, right, line and file, copied.
    using Names = std::vector<std::optional<std::string>>;
    std::vector<Names> names;
};

}  // namespace quenda::test
