// Menu command and control ids: defined once, beside the resource script.
#pragma once

#include "ResourceIds.h"
