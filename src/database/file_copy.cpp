#include "database/file_copy.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>
#include <thread>

#include "common/memory.h"

namespace quenda {

namespace {

constexpr uint8_t CHUNK_EMPTY = 0;
constexpr uint8_t CHUNK_READING = 1;
constexpr uint8_t CHUNK_READ = 2;

// Reads chunk i of the file into the copy; false when the file gives fewer
// bytes than it held at open.
bool read_chunk(const FileCopy* copy, std::size_t i)
{
    const uint64_t start = static_cast<uint64_t>(i) * FILE_COPY_CHUNK;
    const uint64_t end = start + FILE_COPY_CHUNK < copy->size ? start + FILE_COPY_CHUNK : copy->size;
    unsigned char* out = copy->bytes + copy->shift + start;
    uint64_t done = 0;
    while (start + done < end) {
        const ssize_t got = pread(copy->fd, out + done, static_cast<std::size_t>(end - start - done),
                                  static_cast<off_t>(start + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<uint64_t>(got);
    }
    return true;
}

// Chunk i read, by this thread or another; false when it cannot be read.
bool ensure_chunk(FileCopy* copy, std::size_t i)
{
    std::atomic<uint8_t>& state = copy->states[i];
    for (;;) {
        uint8_t seen = state.load(std::memory_order_acquire);
        if (seen == CHUNK_READ)
            return true;
        if (seen == CHUNK_EMPTY) {
            if (!state.compare_exchange_strong(seen, CHUNK_READING, std::memory_order_acquire))
                continue;
            const bool ok = read_chunk(copy, i);
            // A chunk the file no longer holds stays empty: a later use
            // reads the file again and finds what is left then.
            state.store(ok ? CHUNK_READ : CHUNK_EMPTY, std::memory_order_release);
            return ok;
        }
        // Another thread is reading it: one positioned read of a chunk.
        std::this_thread::yield();
    }
}

}  // namespace

FileCopy* file_copy_create(int fd, uint64_t size, uint64_t aligned)
{
    if (size == 0 || size > static_cast<uint64_t>(LLONG_MAX) - FILE_COPY_CHUNK)
        return nullptr;
    auto* copy = static_cast<FileCopy*>(allocate(sizeof(FileCopy)));
    if (copy == nullptr)
        return nullptr;
    copy->fd = fd;
    copy->size = size;
    copy->shift = static_cast<unsigned>(aligned & 1);
    copy->chunk_count = static_cast<std::size_t>((size + FILE_COPY_CHUNK - 1) / FILE_COPY_CHUNK);
    copy->bytes_size = static_cast<std::size_t>(size) + copy->shift;
    // Anonymous pages cost nothing until a chunk is read into them.
    void* bytes = mmap(nullptr, copy->bytes_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    copy->states = new (std::nothrow) std::atomic<uint8_t>[copy->chunk_count];
    if (bytes == MAP_FAILED || copy->states == nullptr) {
        if (bytes != MAP_FAILED)
            munmap(bytes, copy->bytes_size);
        delete[] copy->states;
        std::free(copy);
        return nullptr;
    }
    for (std::size_t i = 0; i < copy->chunk_count; i++)
        copy->states[i].store(CHUNK_EMPTY, std::memory_order_relaxed);
    copy->bytes = static_cast<unsigned char*>(bytes);
    return copy;
}

void file_copy_free(FileCopy* copy)
{
    if (copy == nullptr)
        return;
    munmap(copy->bytes, copy->bytes_size);
    delete[] copy->states;
    std::free(copy);
}

const unsigned char* file_copy_bytes(FileCopy* copy, uint64_t offset, std::size_t count)
{
    if (offset > copy->size || count > copy->size - offset)
        return nullptr;
    if (count > 0) {
        const std::size_t last = static_cast<std::size_t>((offset + count - 1) / FILE_COPY_CHUNK);
        for (std::size_t i = static_cast<std::size_t>(offset / FILE_COPY_CHUNK); i <= last; i++)
            if (!ensure_chunk(copy, i))
                return nullptr;
    }
    return copy->bytes + copy->shift + offset;
}

}  // namespace quenda
