#include "run/driver.h"

namespace tavo {

int run_program(int, char**) { return 0; }

}  // namespace tavo
