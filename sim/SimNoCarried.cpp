// Built when the carried image is not part of the build.
#include "ZorvSim.h"

namespace zorvsim {

bool UseCarriedImage(SimOptions*) { return false; }

}  // namespace zorvsim
