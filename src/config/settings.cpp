// The one global settings record, filled by the configuration reader.
#include "config/settings.h"

namespace tavo {

Settings settings;
SourcePlace reading_place;

}  // namespace tavo
