#include "..\log\log_names.h"
