// Failures of a voice build. Every malformed input ends the build with one of
// these, whose text names the file and the line or byte offset at fault; the
// program prints it and exits with a nonzero status.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace quenda::voicebuild {

class BuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An input refused before it is read: not a regular file, larger than its
// format allows, a rate outside what a database can hold, or more than the
// memory can take. The program ends with status 2 for these.
class InputRefused : public BuildError {
public:
    using BuildError::BuildError;
};

[[noreturn]] inline void fail(const std::string& message)
{
    throw BuildError(message);
}

inline std::string at_line(const std::string& file, long line)
{
    return file + ":" + std::to_string(line) + ": ";
}

inline std::string at_offset(const std::string& file, std::size_t offset)
{
    return file + ": offset " + std::to_string(offset) + ": ";
}

}  // namespace quenda::voicebuild
