// The program's exit statuses for the library's failures: each cause keeps
// the status it has always had.
#include "messages.h"
#include "quenda/quenda_types.h"

namespace quenda::cli {

// The detail is tried first, since it names the cause more closely, and the code decides only when
// the detail has no case here. QUENDA_DETAIL_NONE has none, so a caller that holds no detail for
// its code passes that. QUENDA_ERR_IO with QUENDA_DETAIL_READ gives STATUS_PHONE_READ; with
// QUENDA_DETAIL_NONE it gives STATUS_FILE.
int exit_status(int code, int detail)
{
    switch (detail) {
    case QUENDA_DETAIL_MAPPED_TWICE:
    case QUENDA_DETAIL_MEMORY:
        return STATUS_MEMORY;
    case QUENDA_DETAIL_ARGUMENT:
    case QUENDA_DETAIL_STATE:
    case QUENDA_DETAIL_STRUCT_SIZE:
        return STATUS_INVALID;
    case QUENDA_DETAIL_FILE:
        return STATUS_FILE;
    case QUENDA_DETAIL_READ:
        return STATUS_PHONE_READ;
    case QUENDA_DETAIL_MAGIC:
        return STATUS_MAGIC;
    case QUENDA_DETAIL_SILENCE:
        return STATUS_SILENCE;
    case QUENDA_DETAIL_INFO:
        return STATUS_INFO;
    case QUENDA_DETAIL_PERIOD:
        return STATUS_PERIOD;
    case QUENDA_DETAIL_INDEX:
        return STATUS_INDEX;
    case QUENDA_DETAIL_CODEBOOK:
        return STATUS_CODEBOOK;
    case QUENDA_DETAIL_PHONE_SIZE:
        return STATUS_PHONE_SIZE;
    case QUENDA_DETAIL_SMOOTH:
        return STATUS_SMOOTH;
    case QUENDA_DETAIL_OLD_DATABASE:
        return STATUS_OLD_DATABASE;
    case QUENDA_DETAIL_VERSION:
        return STATUS_VERSION;
    case QUENDA_DETAIL_CODING:
        return STATUS_CODING;
    case QUENDA_DETAIL_LINE:
        return STATUS_BAD_LINE;
    case QUENDA_DETAIL_PITCH_PAIR:
        return STATUS_PITCH_PAIR;
    case QUENDA_DETAIL_PITCH_MARKS:
        return STATUS_CONCAT;
    case QUENDA_DETAIL_NO_PITCH:
        return STATUS_NO_PITCH;
    case QUENDA_DETAIL_SATURATION:
        return STATUS_SATURATION;
    case QUENDA_DETAIL_UNKNOWN_DIPHONE:
    case QUENDA_DETAIL_UNKNOWN_PHONE:
        return STATUS_UNKNOWN_DIPHONE;
    case QUENDA_DETAIL_FRONT_END:
        return STATUS_MEMORY;
    // Both must stay on STATUS_OUTPUT: end_run compares against it to choose the header rewrite
    // that works in place, without first writing out the pending block.
    case QUENDA_DETAIL_SINK:
    case QUENDA_DETAIL_STOPPED:
        return STATUS_OUTPUT;
    default:
        break;
    }
    // Reached only through the default above, so QUENDA_OK yields 0 only when no listed detail
    // comes with it.
    switch (code) {
    case QUENDA_OK:
        return 0;
    case QUENDA_ERR_NO_MEMORY:
        return STATUS_MEMORY;
    case QUENDA_ERR_IO:
        return STATUS_FILE;
    case QUENDA_ERR_OUTPUT:
        return STATUS_OUTPUT;
    case QUENDA_ERR_MISSING_DIPHONE:
        return STATUS_UNKNOWN_DIPHONE;
    // A code without a case still ends in a defined status.
    default:
        return STATUS_INVALID;
    }
}

}  // namespace quenda::cli
