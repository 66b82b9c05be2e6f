// The update run's constants: its numbers (RunNumbers.h) and its texts with
// their fill function (RunTexts.h).
#pragma once

#include "RunNumbers.h"
#include "RunTexts.h"
