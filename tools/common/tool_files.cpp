/*
 * Reads whole inputs into memory under a byte limit, and puts an output in place by writing a
 * temporary file and renaming it. read_regular_file checks the type and size of the opened
 * descriptor, then hands it to read_rest, which applies the limit again to the bytes that arrive.
 * A PartFile is created by its constructor, filled by write_and_close and moved by commit;
 * discard, which the destructor also calls, cleans up when commit has not succeeded.
 */
#include "tool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <random>

namespace quenda::tools {
namespace {

std::string kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a plain file";
}

std::string too_large(const std::string& name, std::uint64_t size, const SizeLimit& limit)
{
    return name + ": " + std::to_string(size) + " bytes, larger than " + limit.what + " can be (" +
           std::to_string(limit.bytes) + " bytes at most)";
}

// Appends what is left on fd to data, refusing more than the limit.
void read_rest(int fd, const std::string& name, const SizeLimit& limit, std::vector<std::uint8_t>& data)
{
    std::uint8_t buffer[65536];
    while (true) {
        // A read may return less than the buffer holds, so only a count of 0 means the end. EINTR
        // means a signal came before any data, and the read is repeated.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(name + ": cannot read: " + std::strerror(errno));
        }
        if (n == 0)
            return;
        // Checked before the insert, so data never holds more than limit.bytes: with a limit of
        // 100, 90 bytes held and 20 arriving, the total of 110 is refused.
        const std::uint64_t total = static_cast<std::uint64_t>(data.size()) + static_cast<std::uint64_t>(n);
        if (total > limit.bytes)
            throw FileError(too_large(name, total, limit) + " (it grew while read)", true);
        try {
            data.insert(data.end(), buffer, buffer + n);
        } catch (const std::bad_alloc&) {
            throw FileError(name + ": not enough memory to read it (" + std::to_string(total) + " bytes)", true);
        }
    }
}

// Owns one descriptor and closes it on every way out, exceptions included. A negative value stands
// for a failed open and is left alone. Copies are deleted because two owners would close the same
// number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string random_suffix()
{
    // sizeof counts the terminating zero, so 1 is taken off and the index runs over the 62 letters
    // and digits.
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string s;
    for (int i = 0; i < 6; ++i)
        s += letters[device() % (sizeof letters - 1)];
    return s;
}

}  // namespace

std::vector<std::uint8_t> read_regular_file(const std::string& path, const SizeLimit& limit)
{
    // Non-blocking, so that opening a FIFO with no writer returns at once and
    // is refused below rather than waiting.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        throw FileError(path + ": cannot open: " + std::strerror(errno));
    // Type and size come from the open descriptor, not the path, so they describe the very file
    // that is read even if the name is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw FileError(path + ": cannot read: " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw FileError(path + ": " + kind_of(st.st_mode) + ", not a regular file", true);
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (size > limit.bytes)
        throw FileError(too_large(path, size, limit), true);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    std::vector<std::uint8_t> data;
    try {
        data.reserve(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        throw FileError(path + ": not enough memory to read it (" + std::to_string(size) + " bytes)", true);
    }
    // The size was a snapshot, good for an early refusal and the reserve. Reading goes on to the
    // actual end, so a file that shrank gives a shorter result and one that grew is still bounded.
    read_rest(fd.get(), path, limit, data);
    return data;
}

std::vector<std::uint8_t> read_bounded_stream(std::FILE* stream, const std::string& name, const SizeLimit& limit)
{
    std::vector<std::uint8_t> data;
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
        const std::uint64_t total = static_cast<std::uint64_t>(data.size()) + n;
        if (total > limit.bytes)
            throw FileError(too_large(name, total, limit), true);
        try {
            data.insert(data.end(), buffer, buffer + n);
        } catch (const std::bad_alloc&) {
            throw FileError(name + ": not enough memory to read it (" + std::to_string(total) + " bytes)", true);
        }
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    if (std::ferror(stream))
        throw FileError(name + ": cannot read: " + std::strerror(errno));
    return data;
}

PartFile::PartFile(const std::string& final_path) : final_path_(final_path)
{
    // A name taken by someone else (a planted link included) is never
    // touched: another suffix is drawn.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = final_path + ".part-" + random_suffix();
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            throw FileError(final_path + ": cannot create a temporary file beside it: " + std::strerror(errno));
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            // The destructor does not run when a constructor throws, so the file is closed and
            // removed here. errno is saved first because both calls may change it.
            const int saved = errno;
            ::close(fd);
            ::unlink(candidate.c_str());
            throw FileError(candidate + ": cannot read back: " + std::strerror(saved));
        }
        path_ = candidate;
        fd_ = fd;
        // Device and inode identify the file itself, whatever its name later points to; discard
        // compares them before it unlinks.
        device_ = static_cast<std::uint64_t>(st.st_dev);
        inode_ = static_cast<std::uint64_t>(st.st_ino);
        present_ = true;
        return;
    }
    throw FileError(final_path + ": cannot create a temporary file beside it: every name tried exists");
}

PartFile::~PartFile()
{
    discard();
}

void PartFile::write_and_close(const std::vector<std::uint8_t>& bytes)
{
    // write may take fewer bytes than asked, so done moves by what was accepted and the rest is
    // offered again.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(final_path_ + ": cannot write: " + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    const int fd = fd_;
    // Forgotten before the close, so that after a failed close discard does not close a number
    // that may by then belong to another file.
    fd_ = -1;
    if (::close(fd) != 0)
        throw FileError(final_path_ + ": cannot write: " + std::strerror(errno));
}

void PartFile::commit()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // If the rename fails, present_ stays true and discard still removes the part file.
    if (std::rename(path_.c_str(), final_path_.c_str()) != 0)
        throw FileError(final_path_ + ": cannot write: " + std::strerror(errno));
    present_ = false;
}

void PartFile::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!present_)
        return;
    // Cleared first, so a second call, such as the destructor's, does nothing.
    present_ = false;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == device_ &&
        static_cast<std::uint64_t>(st.st_ino) == inode_)
        ::unlink(path_.c_str());
}

}  // namespace quenda::tools
