// Small helpers shared by the steps of a pass: voicing codes read inside the
// voicing table only, and conversions that never leave the 32-bit range.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "database/database.h"
#include "database/diphone_table.h"
#include "database/frame_periods.h"

namespace quenda::detail {

// Voicing code of frame `frame` (counted from 1; 0 is the entry just before
// the diphone's first frame) of the diphone `info`. An entry outside the
// voicing table reads as 0, unvoiced.
inline int voicing_code(const Database* db, const DiphoneInfo* info, int frame)
{
    int64_t index = static_cast<int64_t>(info->first_frame) + frame - 1;
    if (db->voicing == nullptr || index < 0 || index >= db->frame_count)
        return 0;
    return db->voicing[index];
}

inline bool is_voiced(int code)
{
    return is_voiced_code(code);
}

inline int32_t clamp_int32(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Truncation toward zero, saturated at the 32-bit limits (NaN gives 0), so
// that no out-of-range double is ever converted.
inline int32_t trunc_int32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// True when value truncates to an int without leaving the int range.
inline bool fits_int32(double value)
{
    return value > -2147483649.0 && value < 2147483648.0;
}

}  // namespace quenda::detail
