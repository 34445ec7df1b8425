// The order of a whole run once the command line has been read: database,
// synthesizer, information strings, output, every input file, final header.
#include "frontend/run_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio_format.h"
#include "common/diagnostics.h"
#include "common/memory.h"
#include "common/messages.h"
#include "database/database.h"
#include "frontend/name_map.h"
#include "frontend/settings.h"
#include "phonetic/line_reader.h"
#include "phonetic/phone_source.h"
#include "synth/synthesizer.h"

namespace quenda {

namespace {

// Audio is written in blocks of this many bytes; every pass still ends
// with a flush, so a listener behind a pipe waits no longer for it.
// The buffer is static so that it outlives the stream, which for standard
// output is only flushed at exit.
constexpr std::size_t OUTPUT_BUFFER_SIZE = 1 << 16;
char output_buffer[OUTPUT_BUFFER_SIZE];

float default_pitch_of(const Database* db)
{
    return static_cast<float>(db->sample_rate) / db->period;
}

[[noreturn]] void output_failed()
{
    report_fatal(CODE_OUTPUT, MSG_OUTPUT_FILE, output_name);
}

// Hands what the output stream holds to the system; a failure there, or one
// met earlier on the stream, ends the run.
void flush_output()
{
    if (std::fflush(output_stream) != 0 || std::ferror(output_stream))
        output_failed();
}

// A file output gets its header again, counting every sample written. A
// named output that cannot be repositioned (a FIFO) keeps the provisional one.
void finish_file_output(AudioFormat format, const Synthesizer* synth)
{
    flush_output();
    if (std::fseek(output_stream, 0, SEEK_SET) == 0) {
        write_audio_header(format, synth->samples_written, synth_output_rate(synth), output_stream);
        flush_output();
    }
    std::FILE* file = output_stream;
    output_stream = nullptr;
    if (std::fclose(file) != 0)
        output_failed();
}

}  // namespace

void run_input_file(Synthesizer* synth, const char* path)
{
    const bool is_stdin = std::strcmp(path, "-") == 0;
    std::FILE* input = is_stdin ? stdin : std::fopen(path, "rt");
    if (input == nullptr)
        report_fatal(CODE_FILE, MSG_INPUT_FILE, path);

    const Database* db = synth->database;
    LineReader* reader = line_reader_create(input);
    PhoneSource* source = pho_source_create(reader, db->silence, default_pitch_of(db), settings.time_ratio,
                                            settings.freq_ratio, settings.comment, settings.flush);
    synth_set_source(synth, source);

    // One pass per flush; the parser ends the program on the errors that
    // would give PHONE_ERROR, and a source reporting it anyway is not retried.
    int status;
    do {
        synth_reset(synth);
        status = synth_run(synth);
        flush_output();
    } while (status == PHONE_FLUSH);

    source->close(source);
    synth_set_source(synth, nullptr);
    reader->close(reader);
    if (!is_stdin)
        std::fclose(input);
}

int run_synthesis(int argc, char** argv, int d, int show_info)
{
    Database* db = open_database(argv[d], rename_map, clone_map);
    if (rename_map != nullptr) {
        name_map_free(rename_map);
        rename_map = nullptr;
    }
    if (clone_map != nullptr) {
        name_map_free(clone_map);
        clone_map = nullptr;
    }

    Synthesizer* synth = synth_create(db);
    synth_set_volume(synth, settings.volume_ratio);
    synth_set_smoothing(synth, settings.smoothing);
    synth_set_ignore_errors(synth, settings.ignore_errors);
    if (settings.voice_freq != 0)
        synth_set_voice_freq(synth, settings.voice_freq);

    if (show_info) {
        for (int index = 0;; index++) {
            int size = database_info_string(db, nullptr, 0, index);
            if (size == 0)
                break;
            char* text = static_cast<char*>(xmalloc(static_cast<std::size_t>(size)));
            database_info_string(db, text, size, index);
            std::printf("\n%s\n", text);
            std::free(text);
        }
    }

    if (argc <= d + 2) {
        db->close(db);
        synth_free(synth);
        report_fatal(CODE_ARGUMENTS, "%s", MSG_NOT_ENOUGH_ARGUMENTS);
    }

    // Only the first character decides standard output; the whole name the format.
    const char* name = argv[argc - 1];
    output_name = name;
    const bool to_stdout = name[0] == '-';
    if (to_stdout) {
        output_stream = stdout;
        // A larger buffer means fewer, larger writes; standard output may
        // only get one while nothing has been written to it yet.
        if (!show_info)
            std::setvbuf(output_stream, output_buffer, _IOFBF, OUTPUT_BUFFER_SIZE);
    } else {
        output_stream = std::fopen(name, "wb");
        if (output_stream == nullptr)
            report_fatal(CODE_OUTPUT, MSG_OUTPUT_FILE, name);
        std::setvbuf(output_stream, output_buffer, _IOFBF, OUTPUT_BUFFER_SIZE);
    }
    const AudioFormat format = audio_format_from_name(name);
    write_audio_header(format, synth->samples_written, synth_output_rate(synth), output_stream);

    // All inputs feed one continuous output.
    for (int i = d + 1; i < argc - 1; i++)
        run_input_file(synth, argv[i]);

    if (!to_stdout)
        finish_file_output(format, synth);
    else
        flush_output();

    synth_free(synth);
    db->close(db);
    std::free(settings.flush);
    settings.flush = nullptr;
    std::free(settings.comment);
    settings.comment = nullptr;
    return 0;
}

}  // namespace quenda
