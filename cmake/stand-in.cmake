# STAND-IN, to be removed when the real library lands: quenda_shared and
# quenda_static built from a few fake calls of include/quenda/quenda.h, so
# that installation and packaging can be built and tested before the engine
# is a library. It speaks nothing real (a silent 100 samples per text line)
# and writes a fake header; tests that compare real output are disabled
# while it is in use (QUENDA_STAND_IN).
if(NOT TARGET quenda_shared)
  set(QUENDA_STAND_IN ON)
  message(STATUS "quenda_shared and quenda_static: STAND-IN library (fake output)")
  file(WRITE ${CMAKE_BINARY_DIR}/stand_in/stand_in.cpp [==[
#include <quenda/quenda.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
struct quenda_voice { std::string path; };
struct quenda_synth { quenda_synth_options o; std::string text; uint64_t samples = 0; };
extern "C" {
const char* quenda_strerror(int) { return "stand-in"; }
void quenda_voice_options_init(quenda_voice_options* o) { std::memset(o, 0, sizeof *o); o->struct_size = sizeof *o; }
int quenda_voice_open(const char* path, const quenda_voice_options* o, quenda_voice** v)
{
    *v = nullptr;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        if (o != nullptr && o->diagnostic != nullptr)
            o->diagnostic(o->diagnostic_user, QUENDA_E_FILE, 1, "stand-in: cannot open the voice\n");
        return QUENDA_E_FILE;
    }
    std::fclose(f);
    *v = new quenda_voice{path};
    return 0;
}
void quenda_voice_close(quenda_voice* v) { delete v; }
int quenda_voice_rate(const quenda_voice*) { return 16000; }
void quenda_synth_options_init(quenda_synth_options* o)
{
    std::memset(o, 0, sizeof *o);
    o->struct_size = sizeof *o;
    o->volume = o->pitch_ratio = o->time_ratio = 1.0f;
    o->smoothing = 1;
}
int quenda_synth_create(const quenda_voice*, const quenda_synth_options* o, quenda_synth** s)
{
    *s = new quenda_synth;
    if (o != nullptr)
        (*s)->o = *o;
    else
        quenda_synth_options_init(&(*s)->o);
    return 0;
}
void quenda_synth_free(quenda_synth* s) { delete s; }
unsigned quenda_synth_output_rate(const quenda_synth*) { return 16000; }
uint64_t quenda_synth_samples(const quenda_synth* s) { return s->samples; }
int quenda_synth_input_text(quenda_synth* s) { s->text.clear(); return 0; }
int quenda_synth_push_text(quenda_synth* s, const char* t, size_t n) { s->text.append(t, n); return 0; }
int quenda_synth_end_text(quenda_synth* s)
{
    for (char c : s->text) {
        if (c != '\n')
            continue;
        std::vector<int16_t> block(100, 0);
        if (s->o.sink != nullptr && s->o.sink(s->o.sink_user, block.data(), block.size()) != 0)
            return QUENDA_E_OUTPUT;
        s->samples += block.size();
    }
    return 0;
}
void quenda_synth_request_flush(quenda_synth*) {}
int quenda_format_from_name(const char*) { return QUENDA_FORMAT_WAV; }
int quenda_format_big_endian(int) { return 0; }
int quenda_format_header(int, uint64_t, unsigned, uint8_t* b, size_t capacity)
{
    if (capacity < 44)
        return QUENDA_E_INVALID;
    std::memset(b, 0, 44);
    std::memcpy(b, "RIFF", 4);
    return 44;
}
}
]==])
  add_library(quenda_shared SHARED ${CMAKE_BINARY_DIR}/stand_in/stand_in.cpp)
  set_target_properties(quenda_shared PROPERTIES OUTPUT_NAME quenda SOVERSION 1 VERSION 1.0.0
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  add_library(quenda_static STATIC ${CMAKE_BINARY_DIR}/stand_in/stand_in.cpp)
  set_target_properties(quenda_static PROPERTIES OUTPUT_NAME quenda)
  foreach(t quenda_shared quenda_static)
    target_include_directories(${t} PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>)
  endforeach()
endif()
