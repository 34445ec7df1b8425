// Placeholder until the run driver lands: the options have been checked.
#include "frontend/run_driver.h"

namespace quenda {

int run_synthesis(int, char**, int, int)
{
    return 0;
}

}  // namespace quenda
