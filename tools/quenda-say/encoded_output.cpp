/*
 * Carries samples to an encoder or resampler, and the result to a stream. main checks the options,
 * asks needs_output_stage and, on true, opens the stage, writes samples and finishes it, which
 * also frees it. The library hands its bytes back through write_bytes, which reports a refused
 * write in the flag the caller passed in. Built without QUENDA_HAVE_AUDIO, the same functions
 * refuse the options and say that no stage is needed, which leaves the caller its direct path.
 */
#include "encoded_output.h"

#include <quenda/quenda.h>

#ifdef QUENDA_HAVE_AUDIO
#include <quenda/quenda_audio.h>
#endif

namespace quenda::say {

#ifdef QUENDA_HAVE_AUDIO

namespace {

int write_bytes(void* user, const void* bytes, size_t size)
{
    Encoded& s = *static_cast<Encoded*>(user);
    if (std::fwrite(bytes, 1, size, s.stream) != size) {
        *s.failed = true;
        return 1;
    }
    return 0;
}

}  // namespace

std::string check_output_options(const std::string& format, unsigned sample_rate)
{
    if (!format.empty() && quenda_output_format_named(format.c_str()) < 0)
        return "--format takes wav, raw, au, aif, aiff, flac, opus, mp3 or aac, not '" + format + "'";
    if (!format.empty() && !quenda_output_format_available(quenda_output_format_named(format.c_str())))
        return "--format " + format + " is not available in this build";
    if (sample_rate != 0 && !quenda_output_rate_supported(sample_rate))
        return "--sample-rate takes 8000, 16000, 22050, 24000, 44100 or 48000";
    return "";
}

int output_format(const std::string& format, const std::string& name)
{
    if (!format.empty())
        return quenda_output_format_named(format.c_str());
    return quenda_output_format_from_path(name.c_str());
}

bool needs_output_stage(int format, unsigned sample_rate, unsigned voice_rate)
{
    // Formats numbered up to QUENDA_FORMAT_AIFF are the engine's own. A sample_rate of 0 means the
    // voice's rate and asks for no resampling.
    return format > QUENDA_FORMAT_AIFF || (sample_rate != 0 && sample_rate != voice_rate);
}

bool open_output_stage(Encoded& e, int format, unsigned voice_rate, unsigned sample_rate, FILE* stream,
                       bool* failed)
{
    e.stream = stream;
    e.failed = failed;
    quenda_output_options o;
    quenda_output_options_init(&o);
    o.format = format;
    o.input_rate = voice_rate;
    o.rate = sample_rate;
    o.write = write_bytes;
    // write_bytes gets e back through this pointer, so e must stay at the same address until the
    // stage is finished.
    o.write_user = &e;
    e.format = format;
    return quenda_output_open(&o, &e.output) == QUENDA_OK;
}

int write_samples(Encoded& e, const int16_t* samples, size_t count)
{
    return quenda_output_write(e.output, samples, count) == QUENDA_OK ? 0 : 1;
}

bool finish_output_stage(Encoded& e, FILE* stream, bool seekable)
{
    bool ok = quenda_output_finish(e.output) == QUENDA_OK;
    // The number of samples is known only now, so the header is written again at the start of the
    // stream.
    if (ok && seekable && e.format >= QUENDA_FORMAT_WAV && e.format <= QUENDA_FORMAT_AIFF) {
        uint8_t header[64];
        int size = quenda_format_header(e.format, quenda_output_samples(e.output), quenda_output_rate(e.output),
                                        header, sizeof header);
        if (std::fflush(stream) != 0 || std::fseek(stream, 0, SEEK_SET) != 0 ||
            std::fwrite(header, 1, static_cast<size_t>(size), stream) != static_cast<size_t>(size))
            ok = false;
    }
    // Freed after a failure too. The null tells main's sink that no stage is open.
    quenda_output_free(e.output);
    e.output = nullptr;
    return ok;
}

#else

std::string check_output_options(const std::string& format, unsigned sample_rate)
{
    if (!format.empty() || sample_rate != 0)
        return "this build has no encoders or resampler (libquenda_audio): --format and --sample-rate are off";
    return "";
}

int output_format(const std::string&, const std::string& name)
{
    return quenda_format_from_name(name.c_str());
}

bool needs_output_stage(int, unsigned, unsigned)
{
    return false;
}

bool open_output_stage(Encoded&, int, unsigned, unsigned, FILE*, bool*)
{
    return false;
}

int write_samples(Encoded&, const int16_t*, size_t)
{
    return 1;
}

bool finish_output_stage(Encoded&, FILE*, bool)
{
    return false;
}

#endif

}  // namespace quenda::say
