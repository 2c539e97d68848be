#include "base/../log/log_names.h"
