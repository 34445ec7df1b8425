/*
 * Gives the flag its single storage, starting with no request pending.
 */
#include "common/flush_request.h"

namespace quenda {

volatile sig_atomic_t flush_requested = 0;

}  // namespace quenda
