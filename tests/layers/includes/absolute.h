#include "/abs/src/log/log_names.h"
