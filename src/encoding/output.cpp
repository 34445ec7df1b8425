// libquenda_audio: resampling by libsoxr, encoding by libFLAC, libopusenc
// and LAME, all fed block by block so that bytes leave as soon as an
// encoder lets them go.
#include <quenda/quenda_audio.h>

#include <FLAC/stream_encoder.h>
#include <lame/lame.h>
#include <opus/opusenc.h>
#include <soxr.h>
#include <strings.h>

#ifdef QUENDA_HAVE_AAC
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}
#endif

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// The index is the format number: quenda_output_format_named() returns the position of the match,
// and the name and MIME getters index with it. The order therefore has to agree with the
// QUENDA_FORMAT_ constants, and both tables need FORMAT_COUNT entries. "aif" and "aiff" are
// separate numbers, 3 and 4, with the same MIME type.
const char* const NAMES[] = {"raw", "wav", "au", "aif", "aiff", "flac", "opus", "mp3", "aac"};
const char* const MIMES[] = {"audio/L16",  "audio/wav", "audio/basic", "audio/aiff", "audio/aiff",
                             "audio/flac", "audio/ogg", "audio/mpeg",  "audio/aac"};
constexpr int FORMAT_COUNT = 9;
// The output rates a caller may ask for by name. An input rate kept as it is doesn't have to be in
// this list.
constexpr unsigned RATES[] = {8000, 16000, 22050, 24000, 44100, 48000};

// Looks at the first byte in memory of a 16-bit 1: it is 1 when the low byte comes first, 0
// otherwise.
bool host_little_endian()
{
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// What quenda_output needs from a codec. write() takes mono 16-bit samples already at the output's
// rate, and count may be 0. finish() is called at most once, after the last write(), and pushes
// out what the codec still holds. Implementations keep a reference to their quenda_output and send
// bytes through its put(), so they must be destroyed before it.
class Encoder {
public:
    virtual ~Encoder() = default;
    // False when the encoder or the write callback failed.
    virtual bool write(const int16_t* samples, size_t count) = 0;
    virtual bool finish() = 0;
};

}  // namespace

// One open stream. Samples pass through the resampler, if there is one, then encode(), then the
// encoder, which hands its bytes to put() and so to the caller's write callback. The two flags
// guard that path: failed stops further output, finished stops further calls.
struct quenda_output {
    quenda_output_options options{};
    // Rate of the samples the encoder receives, which is the input rate unless the caller chose
    // another.
    unsigned rate = 0;
    // Null when input and output rates are equal; samples then go straight to the encoder.
    soxr_t resampler = nullptr;
    std::unique_ptr<Encoder> encoder;
    // Scratch space for the resampler's output, kept between calls and grown when a larger block
    // arrives.
    std::vector<int16_t> resampled;
    uint64_t samples = 0;
    bool failed = false;  // the write callback refused bytes
    bool finished = false;

    // The one place where bytes reach the caller. A non-zero result from the callback sets failed
    // for good, so later calls return false without calling it again. With size 0 the callback is
    // skipped and the result just reports whether the stream is still good; the MP3 encoder relies
    // on this when a block yields no bytes yet.
    bool put(const void* bytes, size_t size)
    {
        if (failed)
            return false;
        if (size > 0 && options.write(options.write_user, bytes, size) != 0)
            failed = true;
        return !failed;
    }
    bool encode(const int16_t* block, size_t count);
    ~quenda_output()
    {
        // The encoder goes first, while the rest of this object is intact: deleting a FLAC encoder
        // that was not finished finishes it, which can still call put(). The caller's callback and
        // write_user must therefore stay valid until quenda_output_free() returns.
        encoder.reset();
        if (resampler != nullptr)
            soxr_delete(resampler);
    }
};

namespace {

// Raw, wav, au and aiff: a header, then the samples in the format's order.
class PcmEncoder final : public Encoder {
public:
    // Sends the header at once, so the write callback runs during quenda_output_open(). A
    // constructor can't return failure; the caller checks out.failed afterwards.
    PcmEncoder(quenda_output& out, int format) : out_(out)
    {
        // True when the byte orders differ. A big-endian format on a little-endian host compares
        // true == true and swaps; a little-endian format on the same host compares false == true
        // and doesn't.
        swap_ = (quenda_format_big_endian(format) != 0) == host_little_endian();
        uint8_t header[64];
        // The length isn't known when the header leaves, and nothing goes back to patch it. A size
        // of 0 or less means there is nothing to send.
        int size = quenda_format_header(format, QUENDA_LENGTH_UNKNOWN, out.rate, header, sizeof header);
        if (size > 0)
            out_.put(header, static_cast<size_t>(size));
    }
    bool write(const int16_t* samples, size_t count) override
    {
        if (!swap_)
            return out_.put(samples, count * 2);
        // The input is const and belongs to the caller, so swapping goes through a stack block,
        // 2048 samples at a time: 5000 samples leave as 2048, 2048 and 904.
        uint16_t block[2048];
        while (count > 0) {
            size_t n = count < 2048 ? count : 2048;
            for (size_t i = 0; i < n; ++i) {
                uint16_t s = static_cast<uint16_t>(samples[i]);
                // 0x1234 becomes 0x12 | 0x123400, and the cast to 16 bits leaves 0x3412. Working
                // on the unsigned value keeps the right shift from copying the sign bit.
                block[i] = static_cast<uint16_t>((s >> 8) | (s << 8));
            }
            if (!out_.put(block, n * 2))
                return false;
            samples += n;
            count -= n;
        }
        return true;
    }
    bool finish() override { return !out_.failed; }

private:
    quenda_output& out_;
    bool swap_ = false;
};

class FlacEncoder final : public Encoder {
public:
    explicit FlacEncoder(quenda_output& out) : out_(out) {}
    ~FlacEncoder() override
    {
        if (encoder_ != nullptr)
            FLAC__stream_encoder_delete(encoder_);
    }
    // Settings have to be made before init_stream, which already writes the stream's header
    // through on_write. A false result can thus come from the write callback as well as from
    // libFLAC; out_.failed tells the two apart.
    bool open()
    {
        encoder_ = FLAC__stream_encoder_new();
        if (encoder_ == nullptr)
            return false;
        FLAC__stream_encoder_set_channels(encoder_, 1);
        FLAC__stream_encoder_set_bits_per_sample(encoder_, 16);
        FLAC__stream_encoder_set_sample_rate(encoder_, out_.rate);
        FLAC__stream_encoder_set_compression_level(encoder_, 5);
        FLAC__stream_encoder_set_streamable_subset(encoder_, true);
        // No seek callback: the stream is written once, front to back, and
        // its STREAMINFO says "length unknown".
        return FLAC__stream_encoder_init_stream(encoder_, on_write, nullptr, nullptr, nullptr, this) ==
               FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    }
    bool write(const int16_t* samples, size_t count) override
    {
        // libFLAC takes 32-bit integers even for 16-bit audio, so samples are widened block by
        // block. With one channel, interleaved data is simply the samples in order.
        FLAC__int32 block[2048];
        while (count > 0) {
            size_t n = count < 2048 ? count : 2048;
            for (size_t i = 0; i < n; ++i)
                block[i] = samples[i];
            if (!FLAC__stream_encoder_process_interleaved(encoder_, block, static_cast<unsigned>(n)))
                return false;
            samples += n;
            count -= n;
        }
        return !out_.failed;
    }
    bool finish() override { return FLAC__stream_encoder_finish(encoder_) && !out_.failed; }

private:
    // libFLAC passes back the pointer given to init_stream. The encoder is built on the heap and
    // only its unique_ptr is moved, so that address stays valid.
    static FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                   size_t bytes, uint32_t, uint32_t, void* user)
    {
        FlacEncoder& self = *static_cast<FlacEncoder*>(user);
        return self.out_.put(buffer, bytes) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                            : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    quenda_output& out_;
    FLAC__StreamEncoder* encoder_ = nullptr;
};

class OggOpusWriter final : public Encoder {
public:
    explicit OggOpusWriter(quenda_output& out) : out_(out) {}
    ~OggOpusWriter() override
    {
        if (encoder_ != nullptr)
            ope_encoder_destroy(encoder_);
        if (comments_ != nullptr)
            ope_comments_destroy(comments_);
    }
    // Flushing the header here makes the callback see the first pages before any audio, and lets a
    // refused write show up as a failed open. kbps is in thousands of bits per second: 32 gives a
    // bitrate of 32000.
    bool open(unsigned kbps)
    {
        comments_ = ope_comments_create();
        if (comments_ == nullptr)
            return false;
        OpusEncCallbacks callbacks = {on_write, on_close};
        int error = 0;
        // The stream's header keeps the rate the samples had; the codec
        // itself runs at 48 kHz (libopusenc resamples on the way in).
        encoder_ = ope_encoder_create_callbacks(&callbacks, this, comments_, static_cast<opus_int32>(out_.rate), 1, 0,
                                                &error);
        if (encoder_ == nullptr)
            return false;
        ope_encoder_ctl(encoder_, OPUS_SET_BITRATE(static_cast<opus_int32>(kbps * 1000)));
        ope_encoder_ctl(encoder_, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
        // A page goes out every 20 ms frame or so, not once a second: a
        // listener of a stream hears it start at once.
        ope_encoder_ctl(encoder_, OPE_SET_MUXING_DELAY(960));
        ope_encoder_ctl(encoder_, OPE_SET_COMMENT_PADDING(0));
        return ope_encoder_flush_header(encoder_) == OPE_OK && !out_.failed;
    }
    bool write(const int16_t* samples, size_t count) override
    {
        return ope_encoder_write(encoder_, samples, static_cast<int>(count)) == OPE_OK && !out_.failed;
    }
    bool finish() override { return ope_encoder_drain(encoder_) == OPE_OK && !out_.failed; }

private:
    // libopusenc expects 0 for success, the reverse of put()'s true.
    static int on_write(void* user, const unsigned char* bytes, opus_int32 size)
    {
        OggOpusWriter& self = *static_cast<OggOpusWriter*>(user);
        return self.out_.put(bytes, static_cast<size_t>(size)) ? 0 : 1;
    }
    // Nothing to close: the destination belongs to whoever supplied the write callback.
    static int on_close(void*) { return 0; }
    quenda_output& out_;
    OggOpusComments* comments_ = nullptr;
    OggOpusEnc* encoder_ = nullptr;
};

class Mp3Encoder final : public Encoder {
public:
    explicit Mp3Encoder(quenda_output& out) : out_(out) {}
    ~Mp3Encoder() override
    {
        if (lame_ != nullptr)
            lame_close(lame_);
    }
    bool open(unsigned kbps)
    {
        lame_ = lame_init();
        if (lame_ == nullptr)
            return false;
        lame_set_num_channels(lame_, 1);
        lame_set_mode(lame_, MONO);
        lame_set_in_samplerate(lame_, static_cast<int>(out_.rate));
        // Set equal to the input rate because LAME may otherwise choose a lower rate to suit the
        // bitrate, and the stream would no longer match quenda_output_rate().
        lame_set_out_samplerate(lame_, static_cast<int>(out_.rate));
        lame_set_brate(lame_, static_cast<int>(kbps));
        lame_set_quality(lame_, 5);
        // A stream has no place for a header that needs the whole length.
        lame_set_bWriteVbrTag(lame_, 0);
        // LAME checks the settings together here. It hands its output back from the encode calls
        // instead of through a callback, so opening writes no bytes and a failure can't be the
        // caller's.
        return lame_init_params(lame_) >= 0;
    }
    bool write(const int16_t* samples, size_t count) override
    {
        while (count > 0) {
            size_t n = count < 4096 ? count : 4096;
            // LAME's worst case for n samples is 1.25 * n + 7200 bytes; a full block of 4096 needs
            // 5120 + 7200 = 12320.
            buffer_.resize(n * 5 / 4 + 7200);
            // The same pointer serves as left and right channel, as the stream is mono. The result
            // is a byte count, often 0 while LAME gathers a whole frame, or negative on error; the
            // test for negative must come before the cast to size_t.
            int made = lame_encode_buffer(lame_, samples, samples, static_cast<int>(n), buffer_.data(),
                                          static_cast<int>(buffer_.size()));
            if (made < 0 || !out_.put(buffer_.data(), static_cast<size_t>(made)))
                return false;
            samples += n;
            count -= n;
        }
        return true;
    }
    bool finish() override
    {
        // The flush takes no new samples, so the fixed 7200 bytes of the worst case are enough.
        buffer_.resize(7200);
        int made = lame_encode_flush(lame_, buffer_.data(), static_cast<int>(buffer_.size()));
        return made >= 0 && out_.put(buffer_.data(), static_cast<size_t>(made));
    }

private:
    quenda_output& out_;
    lame_global_flags* lame_ = nullptr;
    std::vector<unsigned char> buffer_;
};

#ifdef QUENDA_HAVE_AAC
// AAC in ADTS frames: FFmpeg's own AAC encoder, its ADTS muxer writing
// through a callback. The encoder takes float frames of a fixed size.
class AacEncoder final : public Encoder {
public:
    explicit AacEncoder(quenda_output& out) : out_(out) {}
    ~AacEncoder() override
    {
        // The FFmpeg free functions for packet, frame and codec accept null, so a half-finished
        // open() can be undone here. The I/O context is custom and isn't freed with the format
        // context. Its buffer is freed through io_->buffer because FFmpeg may have replaced the
        // one allocated in open().
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&codec_);
        if (format_ != nullptr)
            avformat_free_context(format_);
        if (io_ != nullptr) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
    }
    // The codec must be open before its parameters are copied to the stream, and the I/O context
    // attached before the header is written. Members are filled in as they are made, so returning
    // early leaves the cleanup to the destructor.
    bool open(unsigned kbps)
    {
        // FFmpeg's encoder reports its statistics on standard error when it
        // closes; a process that left FFmpeg's log level at its default gets
        // errors only. (FFmpeg has no per-context level.)
        if (av_log_get_level() == AV_LOG_INFO)
            av_log_set_level(AV_LOG_ERROR);
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (codec == nullptr || (codec_ = avcodec_alloc_context3(codec)) == nullptr)
            return false;
        codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec_->sample_rate = static_cast<int>(out_.rate);
        // Timestamps count samples: one tick is one sample at the output rate, which is how send()
        // advances pts_.
        codec_->time_base = AVRational{1, static_cast<int>(out_.rate)};
        av_channel_layout_default(&codec_->ch_layout, 1);
        codec_->bit_rate = static_cast<int64_t>(kbps) * 1000;
        if (avcodec_open2(codec_, codec, nullptr) < 0)
            return false;
        if (avformat_alloc_output_context2(&format_, nullptr, "adts", nullptr) < 0 || format_ == nullptr)
            return false;
        AVStream* stream = avformat_new_stream(format_, nullptr);
        if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, codec_) < 0)
            return false;
        stream->time_base = codec_->time_base;
        auto* buffer = static_cast<unsigned char*>(av_malloc(4096));
        if (buffer == nullptr)
            return false;
        io_ = avio_alloc_context(buffer, 4096, 1, this, nullptr, on_write, nullptr);
        if (io_ == nullptr) {
            // Until the I/O context exists nothing else owns the buffer, so it is freed by hand
            // here.
            av_free(buffer);
            return false;
        }
        format_->pb = io_;
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_write_header(format_, nullptr) < 0)
            return false;
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (frame_ == nullptr || packet_ == nullptr)
            return false;
        frame_size_ = codec_->frame_size > 0 ? static_cast<size_t>(codec_->frame_size) : 1024;
        return true;
    }
    bool write(const int16_t* samples, size_t count) override
    {
        for (size_t i = 0; i < count; ++i) {
            // Maps 16-bit samples to the range from -1.0 up to just below 1.0: -32768 gives -1.0
            // and 16384 gives 0.5.
            pending_.push_back(static_cast<float>(samples[i]) / 32768.0f);
            // Sending as soon as a frame is full, and clearing pending_ in send(), keeps it from
            // growing past one frame. What remains waits for the next write() or for finish().
            if (pending_.size() == frame_size_ && !send(frame_size_))
                return false;
        }
        return !out_.failed;
    }
    bool finish() override
    {
        // The last frame padded with silence to the frame's size.
        if (!pending_.empty()) {
            size_t n = pending_.size();
            pending_.resize(frame_size_, 0.0f);
            if (!send(n))
                return false;
        }
        // The null frame tells the codec that no more input follows, so it releases its delayed
        // packets. They have to reach the muxer before the trailer does.
        if (!drain(nullptr) || av_write_trailer(format_) < 0)
            return false;
        avio_flush(io_);
        return !out_.failed;
    }

private:
    // Encodes the frame held in pending_, which must contain frame_size_ samples. valid is how
    // many of them are real: with a frame of 1024 and 300 samples left, finish() pads to 1024 but
    // passes 300, so pts_ advances by the audio alone.
    bool send(size_t valid)
    {
        av_frame_unref(frame_);
        frame_->nb_samples = static_cast<int>(frame_size_);
        frame_->format = AV_SAMPLE_FMT_FLTP;
        frame_->sample_rate = static_cast<int>(out_.rate);
        // A fresh buffer for each frame, since the codec may still hold a reference to the
        // previous one.
        if (av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout) < 0 || av_frame_get_buffer(frame_, 0) < 0)
            return false;
        // The sample format is planar and there is one channel, so plane 0 holds the whole frame.
        std::memcpy(frame_->data[0], pending_.data(), frame_size_ * sizeof(float));
        frame_->pts = pts_;
        pts_ += static_cast<int64_t>(valid);
        pending_.clear();
        return drain(frame_);
    }
    bool drain(AVFrame* frame)
    {
        if (avcodec_send_frame(codec_, frame) < 0)
            return false;
        for (;;) {
            int r = avcodec_receive_packet(codec_, packet_);
            // EAGAIN means the codec wants more input first, EOF that it is fully flushed; both
            // are normal ends of the loop. A single frame can yield no packet or several.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                break;
            if (r < 0)
                return false;
            packet_->stream_index = 0;
            if (av_interleaved_write_frame(format_, packet_) < 0)
                return false;
        }
        avio_flush(io_);  // each frame leaves at once
        return !out_.failed;
    }
    static int on_write(void* user, uint8_t* bytes, int size)
    {
        AacEncoder& self = *static_cast<AacEncoder*>(user);
        // FFmpeg expects the number of bytes taken, or a negative error code.
        return self.out_.put(bytes, static_cast<size_t>(size)) ? size : AVERROR(EIO);
    }
    quenda_output& out_;
    AVCodecContext* codec_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<float> pending_;
    size_t frame_size_ = 1024;
    int64_t pts_ = 0;
};
#endif

}  // namespace

bool quenda_output::encode(const int16_t* block, size_t count)
{
    // Counted before the encoder runs, so a block whose write fails is included.
    samples += count;
    return encoder->write(block, count);
}

extern "C" {

// Matches without regard to case. "pcm" and "ogg" are accepted as further words for raw and opus,
// though quenda_output_format_name() doesn't give them back. The result is negative for an unknown
// word.
int quenda_output_format_named(const char* word)
{
    if (word == nullptr)
        return QUENDA_ERR_INVALID_ARGUMENT;
    for (int f = 0; f < FORMAT_COUNT; ++f) {
        if (strcasecmp(word, NAMES[f]) == 0)
            return f;
    }
    if (strcasecmp(word, "pcm") == 0)
        return QUENDA_FORMAT_RAW;
    if (strcasecmp(word, "ogg") == 0)
        return QUENDA_FORMAT_OPUS;
    return QUENDA_ERR_INVALID_ARGUMENT;
}

int quenda_output_format_from_path(const char* path)
{
    if (path == nullptr)
        return QUENDA_FORMAT_RAW;
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    // A dot counts as the start of an extension only inside the last path component and not as its
    // first character. "dir.d/file" has its dot before the slash, and ".mp3" or "dir/.mp3" are
    // hidden files without an extension; all of these are raw.
    if (dot == nullptr || dot == path || (slash != nullptr && dot <= slash + 1))
        return QUENDA_FORMAT_RAW;
    const char* ext = dot + 1;
    if (strcasecmp(ext, "oga") == 0 || strcasecmp(ext, "ogg") == 0 || strcasecmp(ext, "opus") == 0)
        return QUENDA_FORMAT_OPUS;
    if (strcasecmp(ext, "flac") == 0)
        return QUENDA_FORMAT_FLAC;
    if (strcasecmp(ext, "mp3") == 0)
        return QUENDA_FORMAT_MP3;
    if (strcasecmp(ext, "aac") == 0)
        return QUENDA_FORMAT_AAC;
    // The engine's own reading of .wav, .au, .aif and .aiff.
    return quenda_format_from_name(path);
}

const char* quenda_output_format_name(int format)
{
    return format >= 0 && format < FORMAT_COUNT ? NAMES[format] : nullptr;
}

const char* quenda_output_format_mime(int format)
{
    return format >= 0 && format < FORMAT_COUNT ? MIMES[format] : nullptr;
}

// Tells whether this build can encode the format, as AAC depends on a compile-time switch. Opening
// an unavailable format gives QUENDA_ERR_UNAVAILABLE.
int quenda_output_format_available(int format)
{
#ifndef QUENDA_HAVE_AAC
    if (format == QUENDA_FORMAT_AAC)
        return 0;
#endif
    return format >= 0 && format < FORMAT_COUNT ? 1 : 0;
}

int quenda_output_rate_supported(unsigned rate)
{
    for (unsigned r : RATES) {
        if (r == rate)
            return 1;
    }
    return 0;
}

namespace {

quenda_output_options output_defaults()
{
    quenda_output_options o;
    std::memset(&o, 0, sizeof o);
    o.struct_size = sizeof o;
    o.format = QUENDA_FORMAT_RAW;
    o.input_rate = 16000;
    return o;
}

}  // namespace

// Fills in defaults for a caller whose record may differ in length from the one known here. At
// most the smaller of the two sizes is written, and struct_size keeps the caller's figure so that
// quenda_output_open() knows how much to read. A size too small for a size_t leaves the record
// untouched.
void quenda_output_options_init_size(quenda_output_options* options, size_t size)
{
    if (options == nullptr || size < sizeof(size_t))
        return;
    quenda_output_options d = output_defaults();
    d.struct_size = size;
    std::memcpy(options, &d, size < sizeof d ? size : sizeof d);
}

// Checks the options, sets up the resampler and encoder, and hands over the stream only when all
// of it worked; *output stays null on other failures. The write callback can run before this
// returns, since several formats send their header on opening. The record is copied, so it need
// not outlive the call.
int quenda_output_open(const quenda_output_options* options, quenda_output** output)
{
    if (output == nullptr)
        return QUENDA_ERR_INVALID_ARGUMENT;
    *output = nullptr;
    // The caller's record may be older and shorter: the rest are defaults;
    // it reaches write_user at least.
    if (options == nullptr || options->struct_size < offsetof(quenda_output_options, write_user) + sizeof(void*))
        return QUENDA_ERR_INVALID_ARGUMENT;
    quenda_output_options given = output_defaults();
    std::memcpy(&given, options, options->struct_size < sizeof given ? options->struct_size : sizeof given);
    options = &given;
    if (options->write == nullptr || options->format < 0 || options->format >= FORMAT_COUNT ||
        options->input_rate < 1000 || options->input_rate > 48000)
        return QUENDA_ERR_INVALID_ARGUMENT;
    // Rate 0 keeps the input rate, whatever it is between 1000 and 48000. An input of 11025 with
    // rate 0 is accepted and not resampled, while asking for 11025 explicitly is refused because
    // it isn't in RATES.
    unsigned rate = options->rate == 0 ? options->input_rate : options->rate;
    if (options->rate != 0 && !quenda_output_rate_supported(rate))
        return QUENDA_ERR_INVALID_ARGUMENT;
    std::unique_ptr<quenda_output> out(new (std::nothrow) quenda_output);
    if (!out)
        return QUENDA_ERR_NO_MEMORY;
    out->options = *options;
    out->rate = rate;
    if (rate != options->input_rate) {
        soxr_error_t error = nullptr;
        soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        // Rounded, not dithered: the same input gives the same bytes.
        io.flags |= SOXR_NO_DITHER;
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        out->resampler = soxr_create(options->input_rate, rate, 1, &error, &io, &quality, nullptr);
        if (error != nullptr)
            return QUENDA_ERR_NO_MEMORY;
    }
    // Exceptions must not escape through the C interface, so running out of memory while building
    // an encoder becomes an error code.
    try {
        unsigned kbps = options->bitrate;
        switch (options->format) {
        case QUENDA_FORMAT_FLAC: {
            auto e = std::make_unique<FlacEncoder>(*out);
            // On failure e is destroyed before out, as the encoder's reference requires. If the
            // callback refused the header the error is QUENDA_ERR_OUTPUT, otherwise the encoder
            // itself could not be set up.
            if (!e->open())
                return out->failed ? QUENDA_ERR_OUTPUT : QUENDA_ERR_NO_MEMORY;
            out->encoder = std::move(e);
            break;
        }
        case QUENDA_FORMAT_OPUS: {
            auto e = std::make_unique<OggOpusWriter>(*out);
            // A bitrate of 0 selects a default for each lossy codec: 32 kbit/s for Opus, 64 for
            // MP3 and 48 for AAC. FLAC and the PCM formats ignore the bitrate.
            if (!e->open(kbps == 0 ? 32 : kbps))
                return out->failed ? QUENDA_ERR_OUTPUT : QUENDA_ERR_INVALID_ARGUMENT;
            out->encoder = std::move(e);
            break;
        }
        case QUENDA_FORMAT_MP3: {
            auto e = std::make_unique<Mp3Encoder>(*out);
            if (!e->open(kbps == 0 ? 64 : kbps))
                return QUENDA_ERR_INVALID_ARGUMENT;
            out->encoder = std::move(e);
            break;
        }
        case QUENDA_FORMAT_AAC: {
#ifdef QUENDA_HAVE_AAC
            auto e = std::make_unique<AacEncoder>(*out);
            if (!e->open(kbps == 0 ? 48 : kbps))
                return out->failed ? QUENDA_ERR_OUTPUT : QUENDA_ERR_INVALID_ARGUMENT;
            out->encoder = std::move(e);
            break;
#else
            return QUENDA_ERR_UNAVAILABLE;
#endif
        }
        default:
            out->encoder = std::make_unique<PcmEncoder>(*out, options->format);
            if (out->failed)
                return QUENDA_ERR_OUTPUT;
        }
    } catch (const std::bad_alloc&) {
        return QUENDA_ERR_NO_MEMORY;
    }
    *output = out.release();
    return QUENDA_OK;
}

int quenda_output_write(quenda_output* output, const int16_t* samples, size_t count)
{
    if (output == nullptr || output->finished || (samples == nullptr && count > 0))
        return QUENDA_ERR_INVALID_ARGUMENT;
    if (output->failed)
        return QUENDA_ERR_OUTPUT;
    if (output->resampler == nullptr)
        return output->encode(samples, count) ? QUENDA_OK : QUENDA_ERR_OUTPUT;
    try {
        // Space for the expected output plus a margin: 1600 samples from 16000 to 24000 Hz give
        // 2400 + 64 = 2464. An estimate is enough, because the loop below comes back for input the
        // resampler didn't take.
        size_t room = static_cast<size_t>(static_cast<double>(count) * output->rate / output->options.input_rate) + 64;
        if (output->resampled.size() < room)
            output->resampled.resize(room);
    } catch (const std::bad_alloc&) {
        return QUENDA_ERR_NO_MEMORY;
    }
    while (count > 0) {
        size_t used = 0, made = 0;
        if (soxr_process(output->resampler, samples, count, &used, output->resampled.data(), output->resampled.size(),
                         &made) != nullptr)
            return QUENDA_ERR_NO_MEMORY;
        // The resampler holds samples back, so a short block may produce nothing yet; the rest
        // comes out in quenda_output_finish().
        if (made > 0 && !output->encode(output->resampled.data(), made))
            return QUENDA_ERR_OUTPUT;
        samples += used;
        count -= used;
    }
    return QUENDA_OK;
}

int quenda_output_finish(quenda_output* output)
{
    if (output == nullptr || output->finished)
        return QUENDA_ERR_INVALID_ARGUMENT;
    // Set before any work, so that after a failed finish a second call or a further write is
    // refused too.
    output->finished = true;
    if (output->failed)
        return QUENDA_ERR_OUTPUT;
    if (output->resampler != nullptr) {
        if (output->resampled.size() < 4096)
            output->resampled.resize(4096);
        for (;;) {
            size_t made = 0;
            // Null input marks the end of the stream for soxr, which then releases its held
            // samples over as many calls as needed until it makes none. This has to come before
            // the encoder's finish(), which closes the codec to further samples.
            if (soxr_process(output->resampler, nullptr, 0, nullptr, output->resampled.data(),
                             output->resampled.size(), &made) != nullptr)
                return QUENDA_ERR_NO_MEMORY;
            if (made == 0)
                break;
            if (!output->encode(output->resampled.data(), made))
                return QUENDA_ERR_OUTPUT;
        }
    }
    return output->encoder->finish() ? QUENDA_OK : QUENDA_ERR_OUTPUT;
}

// Samples given to the encoder, at the output rate: one second of 16000 Hz input sent out at 48000
// Hz counts about 48000. With a resampler the total is complete only after quenda_output_finish().
uint64_t quenda_output_samples(const quenda_output* output)
{
    return output == nullptr ? 0 : output->samples;
}

unsigned quenda_output_rate(const quenda_output* output)
{
    return output == nullptr ? 0 : output->rate;
}

// Accepts null. It doesn't replace quenda_output_finish(): samples still held by the resampler are
// dropped.
void quenda_output_free(quenda_output* output)
{
    delete output;
}

}  // extern "C"
