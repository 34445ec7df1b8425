/* Quenda: the types shared by the library's interfaces (quenda.h, the engine;
 * quenda_text.h, the text front end): the version, the codes, the
 * diagnostic record, the event record and the callback types. It declares
 * no call, so that any part of a program may include it alone.
 *
 * Versioned records. Every record that crosses the interface begins with
 * size_t struct_size, the size the caller's header gave it. The library
 * reads and writes only the first min(struct_size, its own size) bytes of a
 * record the caller owns and takes its defaults for the rest, so that a
 * caller built against an older header (a smaller record) or a newer one (a
 * larger record) works unchanged. New fields are only ever appended. A
 * record the library hands to a callback (a diagnostic, an event) carries
 * the library's own size: fields beyond it are not there.
 */
#ifndef QUENDA_QUENDA_TYPES_H
#define QUENDA_QUENDA_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define QUENDA_API
#elif defined(__GNUC__)
#define QUENDA_API __attribute__((visibility("default")))
#else
#define QUENDA_API
#endif

/* ---- Version ---------------------------------------------------------- */
/* One version for the package, the libraries and their sonames: the major
 * number changes when the interface breaks (the soname is
 * libquenda.so.<major>), the minor when calls or appended fields are added,
 * the patch for fixes. quenda_version() gives the number of the library
 * actually loaded, to compare with QUENDA_VERSION_NUMBER, the header's. */
#define QUENDA_VERSION_MAJOR 2
#define QUENDA_VERSION_MINOR 0
#define QUENDA_VERSION_PATCH 0
#define QUENDA_VERSION_STRING "2.0.0"
#define QUENDA_MAKE_VERSION(major, minor, patch) ((major) * 10000 + (minor) * 100 + (patch))
#define QUENDA_VERSION_NUMBER \
    QUENDA_MAKE_VERSION(QUENDA_VERSION_MAJOR, QUENDA_VERSION_MINOR, QUENDA_VERSION_PATCH)

/* ---- Codes ------------------------------------------------------------ */
/* Every call that can fail returns QUENDA_OK or one of these negative
 * codes. The diagnostic of a failure (and of a warning) also carries a
 * detail code below, which tells the exact cause. */
enum {
    QUENDA_OK = 0,
    QUENDA_ERR_INVALID_ARGUMENT = -1, /* a null or out-of-range argument, or a call in the wrong state */
    QUENDA_ERR_NO_MEMORY = -2,        /* an allocation failed */
    QUENDA_ERR_IO = -3,               /* a file cannot be opened, or reading failed */
    QUENDA_ERR_BAD_DATABASE = -4,     /* the database is damaged or inconsistent (detail: where) */
    QUENDA_ERR_UNSUPPORTED = -5,      /* a database of another byte order, version or coding */
    QUENDA_ERR_BAD_INPUT = -6,        /* the phonetic input cannot be spoken (detail: why) */
    QUENDA_ERR_MISSING_DIPHONE = -7,  /* the voice lacks a diphone the input needs */
    QUENDA_ERR_OUTPUT = -8,           /* the sink refused samples, or a callback asked to stop */
    QUENDA_ERR_UNAVAILABLE = -9,      /* built without the part the call needs (the text front end) */
    QUENDA_ERR_FRONT_END = -10        /* the text front end failed (out of memory inside it, mostly) */
};

/* The detail of a diagnostic: one value for each distinct cause. */
enum {
    QUENDA_DETAIL_NONE = 0,
    /* QUENDA_ERR_INVALID_ARGUMENT */
    QUENDA_DETAIL_ARGUMENT = 1,         /* a null, malformed or out-of-range argument */
    QUENDA_DETAIL_STATE = 2,            /* a call the object's state does not allow */
    QUENDA_DETAIL_MAPPED_TWICE = 3,     /* a rename or clone list maps one phoneme twice */
    QUENDA_DETAIL_STRUCT_SIZE = 4,      /* a record whose struct_size is too small */
    /* QUENDA_ERR_NO_MEMORY */
    QUENDA_DETAIL_MEMORY = 10,
    /* QUENDA_ERR_IO */
    QUENDA_DETAIL_FILE = 20,            /* a file cannot be opened */
    QUENDA_DETAIL_READ = 21,            /* a diphone's waveform cannot be read */
    /* QUENDA_ERR_BAD_DATABASE */
    QUENDA_DETAIL_MAGIC = 30,           /* not a database, or another byte order */
    QUENDA_DETAIL_SILENCE = 31,         /* no silence diphone */
    QUENDA_DETAIL_INFO = 32,            /* too many information strings */
    QUENDA_DETAIL_PERIOD = 33,          /* a period or sample rate that cannot be */
    QUENDA_DETAIL_INDEX = 34,           /* the diphone index is damaged */
    QUENDA_DETAIL_CODEBOOK = 35,        /* the codebook is damaged */
    QUENDA_DETAIL_PHONE_SIZE = 36,      /* a diphone longer than the engine takes */
    QUENDA_DETAIL_SMOOTH = 37,          /* smoothing over an unvoiced frame (a warning) */
    QUENDA_DETAIL_OLD_DATABASE = 38,    /* an old database format (a warning) */
    /* QUENDA_ERR_UNSUPPORTED */
    QUENDA_DETAIL_VERSION = 40,         /* a database version this library cannot read */
    QUENDA_DETAIL_CODING = 41,          /* a database coding this library cannot decode */
    /* QUENDA_ERR_BAD_INPUT */
    QUENDA_DETAIL_LINE = 50,            /* a pho line without a name and a duration */
    QUENDA_DETAIL_PITCH_PAIR = 51,      /* a malformed pitch pair */
    QUENDA_DETAIL_PITCH_MARKS = 52,     /* the pitch gives too many marks in one diphone */
    QUENDA_DETAIL_NO_PITCH = 53,        /* too many phones without pitch (a warning) */
    QUENDA_DETAIL_SATURATION = 54,      /* samples clipped (a warning) */
    QUENDA_DETAIL_SSML = 55,            /* malformed SSML (line and column in the message);
                                           a warning when it is spoken leniently */
    QUENDA_DETAIL_SSML_VALUE = 56,      /* an SSML value or element that is ignored (a warning) */
    QUENDA_DETAIL_LEXICON = 57,         /* a lexicon line or word that is skipped (the line
                                           number in the message) */
    /* QUENDA_ERR_MISSING_DIPHONE */
    QUENDA_DETAIL_UNKNOWN_DIPHONE = 60, /* fatal; a warning when it is spoken as silence */
    QUENDA_DETAIL_UNKNOWN_PHONE = 61,   /* the text front end met a phone the voice lacks (a warning) */
    /* QUENDA_ERR_OUTPUT */
    QUENDA_DETAIL_SINK = 70,            /* the sink returned non-zero */
    QUENDA_DETAIL_STOPPED = 71,         /* a callback asked to stop */
    /* QUENDA_ERR_FRONT_END */
    QUENDA_DETAIL_FRONT_END = 75,       /* Flite reported a failure */
    /* A notice (code QUENDA_OK) */
    QUENDA_DETAIL_FLUSHED = 80          /* a flush request cancelled input */
};

enum {
    QUENDA_SEVERITY_NOTICE = 0,  /* information: nothing went wrong */
    QUENDA_SEVERITY_WARNING = 1, /* the call goes on */
    QUENDA_SEVERITY_ERROR = 2    /* the call that reported it returns code */
};

/* ---- Diagnostics ------------------------------------------------------ */
/* One warning, failure or notice. The strings are valid during the callback
 * only (or, from quenda_*_last_error, until the object's next call); those
 * that do not apply are null. */
typedef struct quenda_diagnostic {
    size_t struct_size;    /* the library's sizeof(quenda_diagnostic) */
    int code;              /* QUENDA_ERR_*, or QUENDA_OK for a notice */
    int detail;            /* QUENDA_DETAIL_* */
    int severity;          /* QUENDA_SEVERITY_* */
    const char* message;   /* the exact text (it may lack a final newline) */
    const char* left;      /* the phone, or the left phone of the diphone, named */
    const char* right;     /* the right phone of the diphone named */
    const char* line;      /* the input line at fault, as read */
    const char* file;      /* the file it is about: the database opened or read */
} quenda_diagnostic;

/* Called with each diagnostic at the moment it happens, in order. */
typedef void (*quenda_diagnostic_fn)(void* user, const quenda_diagnostic* diagnostic);

/* ---- Callbacks -------------------------------------------------------- */
/* Reads size bytes at offset into buffer; returns the number of bytes read
 * (less than size only at the end of the data), or -1 on an error; a count
 * above size is taken as an error. Called from any thread that uses the
 * voice, possibly at the same time. */
typedef int64_t (*quenda_read_at_fn)(void* user, uint64_t offset, void* buffer, size_t size);

/* Receives samples at the voice's rate, in the machine's byte order. A
 * non-zero return stops synthesis: the running call returns
 * QUENDA_ERR_OUTPUT. */
typedef int (*quenda_sink_fn)(void* user, const int16_t* samples, size_t count);

/* ---- Phone records --------------------------------------------------- */
/* A phone for front ends without pho text, spoken as the equivalent pho
 * line "name duration (percent,hz)..." would be. Handed in arrays, these two
 * records have no struct_size and are never extended: a later version that
 * needs more adds a call of its own. */
typedef struct quenda_pitch_point {
    float percent;  /* 0 is the phone's start, 100 its end */
    float hz;
} quenda_pitch_point;
typedef struct quenda_phone {
    const char* name;
    float duration_ms;
    const quenda_pitch_point* points;
    size_t point_count;
} quenda_phone;

/* ---- Events ----------------------------------------------------------- */
/* Event types. The engine sends QUENDA_EVENT_DIPHONE; a text speaker
 * (quenda_text.h) sends the others, with first_sample and sample_count
 * spanning the phone, word or sentence (a mark: sample_count 0). */
typedef enum quenda_event_type {
    QUENDA_EVENT_DIPHONE = 1,  /* a diphone's output begins */
    QUENDA_EVENT_PHONE = 2,    /* a phone's output begins */
    QUENDA_EVENT_WORD = 3,     /* a word's output begins */
    QUENDA_EVENT_MARK = 4,     /* a named mark of the input is reached */
    QUENDA_EVENT_SENTENCE = 5  /* a sentence's output begins */
} quenda_event_type;

/* An event: the fields after mark_count are appended in later versions;
 * read one only when struct_size covers it. */
typedef struct quenda_event {
    size_t struct_size;       /* the library's sizeof(quenda_event) */
    int type;                 /* quenda_event_type */
    const char* left;         /* phone names of the diphone */
    const char* right;
    uint64_t first_sample;    /* position in the output of the diphone's first sample */
    uint64_t boundary_sample; /* where its left phone ends and its right phone begins */
    uint64_t sample_count;    /* samples the diphone gives */
    uint32_t mark_count;      /* its pitch marks: one stored period is added at each */
    /* Sent by a text speaker (quenda_text.h); null and 0 in
     * a diphone's event. The phone, the word, the mark's name (a sentence:
     * null). */
    const char* name;
    /* A word or a sentence: its bytes in the text given to quenda_text_speak
     * (a word of a sub or say-as element: the whole element). */
    uint64_t text_offset;
    uint64_t text_length;
} quenda_event;

/* Called at the start of each diphone's output, before its samples reach the
 * sink. The event and its strings are valid during the call only. */
typedef void (*quenda_event_fn)(void* user, const quenda_event* event);

#ifdef __cplusplus
}
#endif

#endif /* QUENDA_QUENDA_TYPES_H */
