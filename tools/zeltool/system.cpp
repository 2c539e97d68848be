#include "system.h"

namespace zeltool {

const SystemCalls kSystemDefaults = {
#define ZELTOOL_SYSTEM_DEFAULT(name, result, parameters, fallback) .name = fallback,
    ZELTOOL_SYSTEM_CALLS(ZELTOOL_SYSTEM_DEFAULT)
#undef ZELTOOL_SYSTEM_DEFAULT
};

SystemCalls system_calls = kSystemDefaults;

} // namespace zeltool
