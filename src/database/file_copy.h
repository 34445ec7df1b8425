// This process's own copy of a voice file's bytes, read from the file chunk
// by chunk on first use and then read in place by every synthesizer of the
// voice. A mapping of the file would share the page cache, but a file cut
// short while mapped turns the next touch of a lost page into SIGBUS, which
// no check made before the touch can prevent. A positioned read of a cut
// file only comes back short: the copy is filled with such reads, so a cut
// file gives a read error and never a signal, at one read per chunk for the
// life of the voice rather than one system call per diphone used.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quenda {

struct FileCopy {
    int fd;
    uint64_t size;  // the file's size at open: the copy holds no byte past it
    // Anonymous memory of size + shift bytes, touched only where chunks are
    // read; file byte k is bytes[k + shift].
    unsigned char* bytes;
    std::size_t bytes_size;
    unsigned shift;
    // Per chunk: empty, being read by one thread, or read.
    std::atomic<uint8_t>* states;
    std::size_t chunk_count;
};

constexpr std::size_t FILE_COPY_CHUNK = 16384;

// A copy of the size bytes of fd (which must stay open while it is used), in
// which file offsets of the parity of `aligned` land at even addresses, so
// that 16-bit samples can be read in place. Null when memory runs out.
FileCopy* file_copy_create(int fd, uint64_t size, uint64_t aligned);
void file_copy_free(FileCopy* copy);

// The bytes [offset, offset + count) of the file, reading the chunks that
// hold them if they have not been read. Null when they lie past the size at
// open, or when the file no longer holds them all (cut short) or cannot be
// read: the caller then reads them itself to learn how much is left.
// Any number of threads may ask at once.
const unsigned char* file_copy_bytes(FileCopy* copy, uint64_t offset, std::size_t count);

}  // namespace quenda
