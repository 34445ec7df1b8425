#include "playback.h"

#ifdef QUENDA_SAY_PULSE
#include <pulse/error.h>
#include <pulse/simple.h>
#endif

#include <cerrno>
#include <cstdint>

namespace quenda::say {

#ifdef QUENDA_SAY_PULSE

namespace {

ssize_t play_bytes(void* cookie, const char* bytes, size_t size)
{
    auto* server = static_cast<pa_simple*>(cookie);
    // A sample never straddles two writes: the stream is unbuffered and the
    // synthesizer hands whole samples.
    int error = 0;
    if (pa_simple_write(server, bytes, size, &error) < 0) {
        errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

int finish(void* cookie)
{
    auto* server = static_cast<pa_simple*>(cookie);
    int error = 0;
    int status = pa_simple_drain(server, &error) < 0 ? -1 : 0;
    pa_simple_free(server);
    if (status != 0)
        errno = EIO;
    return status;
}

}  // namespace

bool can_play()
{
    return true;
}

std::FILE* open_playback(unsigned rate, const char* client_name, std::string* error)
{
    pa_sample_spec sample_format;
    sample_format.format = PA_SAMPLE_S16NE;
    sample_format.rate = rate;
    sample_format.channels = 1;
    // Playing starts once a block (20 ms) is there, not after the server's
    // default two seconds: a short line read from a pipe is heard at once.
    // The server holds at most a quarter of a second ahead.
    pa_buffer_attr buffer;
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(250000, &sample_format));
    buffer.prebuf = static_cast<uint32_t>(pa_usec_to_bytes(20000, &sample_format));
    buffer.minreq = static_cast<uint32_t>(-1);
    buffer.fragsize = static_cast<uint32_t>(-1);
    int code = 0;
    pa_simple* server =
        pa_simple_new(nullptr, client_name, PA_STREAM_PLAYBACK, nullptr, "speech", &sample_format, nullptr, &buffer, &code);
    if (server == nullptr) {
        *error = std::string("cannot reach the sound server: ") + pa_strerror(code);
        return nullptr;
    }
    cookie_io_functions_t functions{};
    functions.write = play_bytes;
    functions.close = finish;
    std::FILE* stream = ::fopencookie(server, "w", functions);
    if (stream == nullptr) {
        pa_simple_free(server);
        *error = "out of memory";
        return nullptr;
    }
    // Each block the synthesizer hands goes to the server at once, so that
    // playing starts with the first.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

#else

bool can_play()
{
    return false;
}

std::FILE* open_playback(unsigned, const char*, std::string* error)
{
    *error = "this quenda-say was built without PulseAudio's library (libpulse-dev): save with -o OUT.wav";
    return nullptr;
}

#endif

}  // namespace quenda::say
