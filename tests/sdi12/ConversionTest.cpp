// The conversion of old "t"/"u" calibrations and the answer interpreters,
// without a sensor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SensorBench.h"

using namespace zorv;
using namespace zorvtest;

namespace {

// The sensor works on a settings value of its owner's, here the test's.
struct Unlinked {
  // settings is declared before sdi, so it is built first and already exists when sdi is handed
  // it; sdi.Settings() then shows whatever Hold puts there.
  explicit Unlinked(LogFile* log = nullptr) : sdi(log, settings) {}
  SensorSettings settings;
  Sdi12Sensor sdi;
};

// Replaces the whole settings value, so every field but the calibration starts from its default;
// the text reaches sdi only through what Fitted() returns.
void Hold(Unlinked& u, const std::string& text) { u.settings = SensorSettings{.calibration = text}.Fitted(); }

TEST(OldCalibrationConversion, NineNumbersBecomeTheSixNewValues) {
  Unlinked u;
  Sdi12Sensor& sdi = u.sdi;
  Hold(u, "1 2 3 4 5 6 7 8 9");
  // In both conversion cases the expected numbers fit -1000·x2/(x3-x2) and 1000/(x3-x2) for the
  // second and third values, the mean of x5 and x6 for the fifth, x1 with three decimals first and
  // x9 with one decimal last: here -2000, 1000, (5+6)/2 = 5.5 and 9.0.
  EXPECT_EQ(sdi.ConvertOldCalibration(), 1);
  EXPECT_EQ(sdi.Settings().calibration, "1.000 -2.000000e+03 1.000000e+03 0.000000e+00 5.5 9.0");
}

TEST(OldCalibrationConversion, NegativeAndFractionalValues) {
  Unlinked u;
  Sdi12Sensor& sdi = u.sdi;
  Hold(u, "-0.5 0.25 0.75 0 -1 2 0 0 -3.25");
  // With x3-x2 = 0.5: -1000·0.25/0.5 = -500, 1000/0.5 = 2000, (-1+2)/2 = 0.5, and -3.25 shown with
  // one decimal as -3.2.
  EXPECT_EQ(sdi.ConvertOldCalibration(), 1);
  EXPECT_EQ(sdi.Settings().calibration, "-0.500 -5.000000e+02 2.000000e+03 0.000000e+00 0.5 -3.2");
}

struct KeptCase {
  std::string text;
  std::string logged;
};

// Whatever cannot be converted into finite numbers stays as the sensor
// reported it: the sensor must never be sent "inf" or "nan".
TEST(OldCalibrationConversion, UnconvertibleCalibrationsAreKept) {
  // "-0" counts as equal to 0, so it fails like "2 2"; the 1e-38 case fails on size instead, since
  // 1000/(2e-38 - 1e-38) is 1e41, far above the 3.4e38 magnitudes the extreme-values test shows
  // still convert.
  const std::vector<KeptCase> cases = {
      {"1 2 2 4 5 6 7 8 9", "x3 equals x2"},
      {"1 0 -0 4 5 6 7 8 9", "x3 equals x2"},
      {"1 nan 3 4 5 6 7 8 9", "it does not convert to finite numbers"},
      {"1 2 inf 4 5 6 7 8 9", "it does not convert to finite numbers"},
      {"1 1e-38 2e-38 4 5 6 7 8 9", "it does not convert to finite numbers"},
      {"1 2 3 4 5 6 7 8 1e39", "it does not convert to finite numbers"},
      {"1 2 3 4 5 6 7 8", "8 of 9 numbers found"},
      {"", "0 of 9 numbers found"},
      {"abc", "0 of 9 numbers found"},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.text);
    ScratchLog log;
    Unlinked u(log.get());
    Sdi12Sensor& sdi = u.sdi;
    Hold(u, c.text);
    EXPECT_EQ(sdi.ConvertOldCalibration(), 0);
    const std::string held = sdi.Settings().calibration;
    EXPECT_EQ(held, c.text);
    // A text that printed a non-finite number would show an "inf" the input did not have; both
    // finds must agree, npos or the same position.
    EXPECT_EQ(held.find("inf"), c.text.find("inf"));
    EXPECT_TRUE(log.Has("SDIConvertOldCalibration kept calibration \"" + c.text + "\": " + c.logged)) << log.Text();
  }
}

TEST(OldCalibrationConversion, ExtremeFiniteValuesStillFitTheField) {
  Unlinked u;
  Sdi12Sensor& sdi = u.sdi;
  // Magnitudes near 3.4e38 still convert, and the result must stay shorter than kSDICalibrationMax
  // with neither "inf" nor "nan" in it.
  Hold(u, "-3.4e38 1 2 0 -3.4e38 -3.4e38 0 0 -3.4e38");
  EXPECT_EQ(sdi.ConvertOldCalibration(), 1);
  const std::string held = sdi.Settings().calibration;
  EXPECT_LT(held.size(), kSDICalibrationMax);
  EXPECT_EQ(held.find("inf"), std::string::npos);
  EXPECT_EQ(held.find("nan"), std::string::npos);
}

TEST(AnswerInterpreters, SerialNumberValueSkipsOneBlank) {
  Unlinked u;
  Sdi12Sensor& sdi = u.sdi;
  // The address character and exactly one blank after it are dropped, so the second blank stays
  // part of the value.
  EXPECT_TRUE(sdi.TakeSerialNumber("0  SN1\r\n"));
  EXPECT_EQ(sdi.Settings().serialNumber, " SN1");
  EXPECT_FALSE(sdi.TakeSerialNumber("0\r\n"));
  EXPECT_FALSE(sdi.TakeSerialNumber(""));
  // With no blank after the address the value starts right after it, and the 50 characters are cut
  // to kSDISerialNumberMax.
  EXPECT_TRUE(sdi.TakeSerialNumber(("0" + std::string(50, 'n')).c_str()));
  EXPECT_EQ(sdi.Settings().serialNumber, std::string(kSDISerialNumberMax, 'n'));
}

TEST(AnswerInterpreters, MinusOneRepairTouchesOnlyWholeMinusOnes) {
  Unlinked u;
  Sdi12Sensor& sdi = u.sdi;
  char answer[] = "0-1 -12 2e-1 -1.0 -1\r\n-1\r\n";
  // The answer is changed in place and the call returns whether anything changed; the exponent in
  // "2e-1 " is also turned into "2e+0", while "-12" and "-1.0" stay as they are.
  EXPECT_TRUE(sdi.RepairCalibrationAnswer(answer));
  // Every "-1 ", and only the first "-1\r".
  EXPECT_EQ(std::string(answer), "0+0 -12 2e+0 -1.0 +0\r\n-1\r\n");
  char clean[] = "0 1.5 -2\r\n";
  EXPECT_FALSE(sdi.RepairCalibrationAnswer(clean));
}

}  // namespace
