// Placeholder until the scanner lands.
#include "scan/scan_driver.h"

namespace tavo {

void scan_areas(std::vector<AreaEntry>&) {}

}  // namespace tavo
