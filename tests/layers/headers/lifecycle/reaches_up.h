#pragma once
// Reaches a layer that lifecycle may not use.
#include "registry/registry.h"
