// Old "t"/"u" calibrations of nine numbers, rewritten into the six values
// newer firmware expects.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Sdi12Answers.h"
#include "Sdi12Sensor.h"

namespace zorv {

using namespace sdi12;

ResultCode Sdi12Sensor::ConvertOldCalibration() {
  const char* text = held_.calibration.c_str();
  float x[kSDIOldCalibrationNumbers] = {};
  const int n = std::sscanf(text, "%f %f %f %f %f %f %f %f %f", &x[0], &x[1], &x[2], &x[3], &x[4], &x[5], &x[6],
                            &x[7], &x[8]);
  // Only a complete old calibration can be converted; anything else is kept
  // so the sensor's real values are never replaced by made-up ones.
  if (n != kSDIOldCalibrationNumbers) {
    LogMessage(log_, kLevel, kModule,
               "SDIConvertOldCalibration kept calibration \"%s\": %d of 9 numbers found", text, n < 0 ? 0 : n);
    return kResultNothing;
  }
  for (float v : x) {
    if (!std::isfinite(v)) {
      LogMessage(log_, kLevel, kModule,
                 "SDIConvertOldCalibration kept calibration \"%s\": it does not convert to finite numbers", text);
      return kResultNothing;
    }
  }
  if (x[2] == x[1]) {
    LogMessage(log_, kLevel, kModule, "SDIConvertOldCalibration kept calibration \"%s\": x3 equals x2", text);
    return kResultNothing;
  }
  // In double, so sums and quotients of single-precision values cannot overflow.
  const double x1 = x[0], x2 = x[1], x3 = x[2], x5 = x[4], x6 = x[5], x9 = x[8];
  const double y1 = -1000 * x2 / (x3 - x2);
  const double y2 = 1000 / (x3 - x2);
  const double y3 = 0;
  const double y4 = (x5 + x6) / 2;
  // The sensor keeps single-precision numbers: larger ones would be infinite there.
  if (!(std::fabs(y1) <= FLT_MAX) || !(std::fabs(y2) <= FLT_MAX)) {
    LogMessage(log_, kLevel, kModule,
               "SDIConvertOldCalibration kept calibration \"%s\": it does not convert to finite numbers", text);
    return kResultNothing;
  }
  char converted[kSDICalibrationMax];  // 255 characters and the terminator
  std::snprintf(converted, sizeof converted, "%0.3f %0.6e %0.6e %0.6e %0.1f %0.1f", x1, y1, y2, y3, y4, x9);
  held_.calibration = converted;
  LogMessage(log_, kLevel, kModule, "SDIConvertOldCalibration converted calibration to \"%s\"",
             held_.calibration.c_str());
  return kResultOK;
}

}  // namespace zorv
