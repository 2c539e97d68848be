#pragma once
#include "log/log_names.h"
#include <windows.h>
#include "a..b.h"
#include "...h"
