/* Quenda's output stage for programs: the engine's 16-bit samples resampled
 * to a chosen rate and encoded to a chosen format, block by block, as they
 * come. It lives in libquenda_audio, beside libquenda, so that the engine
 * itself needs no codec; the resampler is libsoxr, the encoders libFLAC,
 * libopusenc (Ogg Opus), LAME (MP3) and, when built with it, FFmpeg's AAC
 * encoder with its ADTS muxer.
 *
 * An output belongs to one thread at a time; any number may run at once.
 * No call prints or exits. The one state shared by the process: the first
 * AAC output lowers FFmpeg's log level to errors when it is still at
 * FFmpeg's default, so that the encoder's statistics stay off standard
 * error. */
#ifndef QUENDA_QUENDA_AUDIO_H
#define QUENDA_QUENDA_AUDIO_H

#include <quenda/quenda.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Formats beyond those of quenda.h (raw, wav, au, aif, aiff: 0 to 4). */
enum {
    QUENDA_FORMAT_FLAC = 5,
    QUENDA_FORMAT_OPUS = 6, /* Ogg Opus */
    QUENDA_FORMAT_MP3 = 7,
    QUENDA_FORMAT_AAC = 8   /* AAC in ADTS frames, when built with FFmpeg's libraries */
};

/* The format a word names: "raw" (or "pcm"), "wav", "au", "aif", "aiff",
 * "flac", "opus" (or "ogg"), "mp3", "aac", in any case; QUENDA_ERR_INVALID_ARGUMENT for any
 * other word. */
QUENDA_API int quenda_output_format_named(const char* word);
/* The format a file name's extension chooses (.wav, .au, .aif, .aiff, .flac,
 * .opus, .ogg, .oga, .mp3, .aac, in any case); raw for any other name. */
QUENDA_API int quenda_output_format_from_path(const char* path);
/* The format's usual name ("wav", ...) and media type ("audio/wav", ...);
 * null for an unknown format. */
QUENDA_API const char* quenda_output_format_name(int format);
QUENDA_API const char* quenda_output_format_mime(int format);

/* 1 when this build can make the format (aac needs FFmpeg's libraries). */
QUENDA_API int quenda_output_format_available(int format);

/* 1 for the rates an output can be made at: 8000, 16000, 22050, 24000,
 * 44100 and 48000 Hz. */
QUENDA_API int quenda_output_rate_supported(unsigned rate);

/* Receives encoded bytes as they are made; a non-zero return stops the
 * output: the running call returns QUENDA_ERR_OUTPUT. */
typedef int (*quenda_write_fn)(void* user, const void* bytes, size_t size);

typedef struct quenda_output_options {
    size_t struct_size;   /* sizeof(quenda_output_options) */
    int format;           /* QUENDA_FORMAT_*: raw */
    unsigned input_rate;  /* the samples' rate (the voice's): 16000 */
    unsigned rate;        /* the output's rate; 0: input_rate */
    unsigned bitrate;     /* kbit/s of the lossy formats; 0: 32 for opus, 64 for mp3, 48 for aac */
    quenda_write_fn write;
    void* write_user;
} quenda_output_options;

/* Fills the first size bytes of options with the defaults and sets
 * struct_size to size (the struct_size rule of quenda_types.h);
 * quenda_output_options_init gives the header's size. */
QUENDA_API void quenda_output_options_init_size(quenda_output_options* options, size_t size);
static inline void quenda_output_options_init(quenda_output_options* options)
{
    quenda_output_options_init_size(options, sizeof *options);
}

typedef struct quenda_output quenda_output;

/* Creates an output; a wav, au or aiff output writes its header at once,
 * with the length of a stream of unknown length (a seekable file may
 * rewrite it at the end with quenda_format_header and the count of
 * quenda_output_samples). QUENDA_ERR_INVALID_ARGUMENT for an unknown format, a rate
 * that is not supported, a missing write callback. */
QUENDA_API int quenda_output_open(const quenda_output_options* options, quenda_output** output);

/* Resamples and encodes samples at the input rate; what is encoded goes to
 * the write callback as soon as the encoder lets it go. */
QUENDA_API int quenda_output_write(quenda_output* output, const int16_t* samples, size_t count);

/* Ends the output: the resampler's and the encoder's last samples, and the
 * stream's end. Further writes return QUENDA_ERR_INVALID_ARGUMENT. */
QUENDA_API int quenda_output_finish(quenda_output* output);

/* Samples made at the output rate so far, and that rate. */
QUENDA_API uint64_t quenda_output_samples(const quenda_output* output);
QUENDA_API unsigned quenda_output_rate(const quenda_output* output);

QUENDA_API void quenda_output_free(quenda_output* output);

#ifdef __cplusplus
}
#endif

#endif /* QUENDA_QUENDA_AUDIO_H */
