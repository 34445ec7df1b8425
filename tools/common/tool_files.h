// Files as the tools read and write them. An input read whole must be a
// regular file of bounded size, so that a device, a FIFO or a huge file ends
// with a message instead of exhausting memory or waiting forever. An output is
// written to a new file of its own beside the final name and renamed into
// place, so that a link planted at a predictable name is never followed and a
// failed run leaves the final name as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenda::tools {

// The largest input of one kind and how messages name that kind.
struct SizeLimit {
    std::uint64_t bytes;
    const char* what;  // "a database", ...
};

// Waveform offsets and sizes in a database header are signed 32-bit, and the
// reader refuses waveform data beyond 2 GiB.
constexpr SizeLimit DATABASE_LIMIT{0x7FFFFFFF, "a database"};
// Sample positions in the tools are ints: a WAV of 16-bit samples stays
// below 2 GiB (18 hours of mono at 16 kHz).
constexpr SizeLimit WAV_LIMIT{0x7FFFFFFF, "a WAV file"};
// Recorded sources (grouped LPC files, pitch-mark tracks) are bounded like
// the WAV files they come from.
constexpr SizeLimit SOURCE_LIMIT{0x7FFFFFFF, "a source file"};
// Lists, indexes, labels, notices and descriptions: far beyond any real one.
constexpr SizeLimit TEXT_LIMIT{256u << 20, "a text input"};

// A file that cannot be read or written as asked; what() names the file.
class FileError : public std::runtime_error {
public:
    // refused: the input is not a regular file, is larger than its kind
    // allows, or needs more memory than there is (the tools end with status
    // 2 for these); otherwise it could not be opened, read or written.
    explicit FileError(const std::string& what, bool refused = false) : std::runtime_error(what), refused_(refused) {}
    bool refused() const { return refused_; }

private:
    bool refused_;
};

// The whole of the regular file at path. Throws FileError when it cannot be
// opened or read, is not a regular file (a FIFO, a device, a folder), holds
// more than limit.bytes, or does not fit in memory.
std::vector<std::uint8_t> read_regular_file(const std::string& path, const SizeLimit& limit);

// The rest of an open stream (standard input, say), within the same bound;
// name stands for it in messages.
std::vector<std::uint8_t> read_bounded_stream(std::FILE* stream, const std::string& name, const SizeLimit& limit);

// A file created for this run only, beside the output it will become: named
// "OUTPUT.part-XXXXXX" with a fresh random suffix, created exclusively and
// without following a link (O_CREAT | O_EXCL | O_NOFOLLOW), with the usual
// permissions (0666 less the umask). Unless committed, it is removed when
// the object goes, and only while that name still holds the file created.
class PartFile {
public:
    explicit PartFile(const std::string& final_path);  // throws FileError
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const std::string& path() const { return path_; }
    // Writes all the bytes and closes the file; throws FileError.
    void write_and_close(const std::vector<std::uint8_t>& bytes);
    // Renames the file onto the final path; throws FileError.
    void commit();
    // Removes the file if it is still the one created here.
    void discard();

private:
    std::string final_path_;
    std::string path_;
    int fd_ = -1;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    bool present_ = false;
};

}  // namespace quenda::tools
