// Opening the personal area once per scan (see personal_area.h).
#include "scan/personal_area.h"

#include "config/settings.h"
#include "run/fatal.h"

namespace tavo {

namespace {

bool holding = false;
AreaHandle* held = nullptr;

}  // namespace

AreaHandle* use_personal_area(const std::string& failure) {
  if (held != nullptr) return held;
  AreaHandle* area = open_area(settings.personal_area_path, AREA_OPEN_CREATE_IF_MISSING,
                               static_cast<uint16_t>(settings.personal_area_type));
  if (area == nullptr) fatal_error(failure);
  if (holding) held = area;
  return area;
}

bool done_with_personal_area(AreaHandle* area) {
  if (area == held) return true;
  return area->ops.close_area(area) != -1;
}

void hold_personal_area() { holding = true; }

bool release_personal_area() {
  holding = false;
  AreaHandle* area = held;
  held = nullptr;
  return area == nullptr || area->ops.close_area(area) != -1;
}

}  // namespace tavo
