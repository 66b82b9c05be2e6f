// Built when the loader library with the carried image is part of the build.
#include "CarriedImage.h"
#include "ZorvSim.h"

namespace zorvsim {

bool UseCarriedImage(SimOptions* options) {
  if (!options) return false;
  options->imagePath.clear();
  options->imageText.assign(zorv::kCarriedImageText);
  options->imageVectors.assign(zorv::kCarriedImageVectors, zorv::kCarriedImageVectors + kVectorWords);
  return true;
}

}  // namespace zorvsim
