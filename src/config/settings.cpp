#include "config/settings.h"

namespace tavo {

Settings settings;

}  // namespace tavo
