#include "platform/fault_hooks.h"

namespace tavo {

WriteHook write_hook = nullptr;

}  // namespace tavo
