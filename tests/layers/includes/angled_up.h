#include <../log/log/log_names.h>
