// The sensor operations against a scripted sensor behind a scripted comm
// device on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SensorBench.h"
#include "TextEscape.h"

using namespace zorv;
using namespace zorvtest;

namespace {

// The default second calibrations the SecondCalibration cases expect: kOldTable for the oldest
// versions of both families, kZXTable for types 'z' and 'x', kWTable for type 'w'.
const std::string kOldTable = "1 1.44832 1.91683 2.35961 2.991";
const std::string kZXTable = "1 1.39619 2.03054 2.54573 2.9907";
const std::string kWTable = "1 1.4724 2.03944 2.5652 2.9907";

// ---- identification ----------------------------------------------------

struct IdentCase {
  // The whole answer to "?I!", address and line end included.
  std::string answer;
  // Expected return of ReadVersion, which Settings().version must hold as well.
  ResultCode version;
  char address;
  // The answer without its address and the SDI-12 version "13", as held and as logged.
  std::string identification;
};

// Each case opens its own bench, so no answer rule or held value carries over from one case to the
// next.
TEST(SensorVersion, IdentificationAndVersionComeFromTheirPlaces) {
  const std::vector<IdentCase> cases = {
      {IdentAnswer("Z9DG  ", "398"), 398, '0', "ZORVANE Z9DG  398A01"},
      {IdentAnswer("Q7A   ", "355", 'b'), 355, 'b', "ZORVANE Q7A   355A01"},
      // Digits stop at the first character that is not one.
      {"013ZORVANE Z9DG  3x8\r\n", 3, '0', "ZORVANE Z9DG  3x8"},
      // Too short to carry a version.
      {"013ZORVANE\r\n", 0, '0', "ZORVANE"},
      {"0\r\n", 0, '0', ""},
      // The identification field keeps 35 characters.
      {"013ZORVANE Z9DG  398" + std::string(40, 'q') + "\r\n", 398, '0',
       ("ZORVANE Z9DG  398" + std::string(40, 'q')).substr(0, 35)},
  };
  for (const IdentCase& c : cases) {
    SCOPED_TRACE(zorv::Printable(c.answer));
    SensorBench b;
    ASSERT_TRUE(b.Ready());
    // The version is read from the three characters after the 6-character model, and the held
    // address from the answer's first character, 'b' in the second case.
    b.peer.On("?I!", c.answer).Start();
    EXPECT_EQ(b.sdi.ReadVersion(), c.version);
    EXPECT_EQ(b.sdi.Settings().version, static_cast<std::uint32_t>(c.version));
    EXPECT_EQ(b.sdi.Settings().address, c.address);
    EXPECT_EQ(b.sdi.Settings().identity, c.identification);
    EXPECT_TRUE(b.log.Has("SDIGetSensorVersion found sensor info: " + c.identification));
  }
}

// ---- calibration ---------------------------------------------------------

struct RepairCase {
  char type;
  std::uint32_t version;
  // The X4 answer with address and line end; stored is what must be held after the repair, with
  // both stripped.
  std::string x4;
  std::string stored;
  bool repaired;
};

class CalibrationRepair : public ::testing::TestWithParam<RepairCase> {};

// Types 'z' and 'x' at version 400 get every whole "-1" turned into "+0" and the repair logged,
// while "-1.5" and "-10" stay; type 'w' at 402 keeps its "-1" values, and an answer without any
// logs nothing.
TEST_P(CalibrationRepair, MinusOneIsClearedOnlyForQ7Sensors) {
  const RepairCase& c = GetParam();
  SensorBench b;
  ASSERT_TRUE(b.Ready());
  b.Hold({.version = c.version, .type = c.type});
  // The Xa answer is stripped of its address like X4, so calibration2 holds "2 2.1 2.2 2.3 2.4" in
  // every case.
  b.peer.On("?!", "0\r\n").On("?X4!", c.x4).On("?Xa!", "0 2 2.1 2.2 2.3 2.4\r\n").Start();
  EXPECT_EQ(b.sdi.ReadCalibration(), 1);
  EXPECT_EQ(b.sdi.Settings().calibration, c.stored);
  EXPECT_EQ(b.log.Has("SDIGetSensorCalibration updated X4 to remove '-1'"), c.repaired);
  EXPECT_EQ(b.sdi.Settings().calibration2, "2 2.1 2.2 2.3 2.4");
}

INSTANTIATE_TEST_SUITE_P(
    Types, CalibrationRepair,
    ::testing::Values(RepairCase{'z', 400, "0 -1 -1 -1\r\n", "+0 +0 +0", true},
                      RepairCase{'x', 400, "0 -1 -1.5 -10 -1\r\n", "+0 -1.5 -10 +0", true},
                      RepairCase{'z', 400, "0 1.5 2.5\r\n", "1.5 2.5", false},
                      RepairCase{'w', 402, "0 -1 -1 -1\r\n", "-1 -1 -1", false}));

struct SecondCalCase {
  const char* name;
  char type;
  std::uint32_t version;
  std::string xa;  // empty: the sensor stays silent
  std::string stored;
  bool set;
};

class SecondCalibration : public ::testing::TestWithParam<SecondCalCase> {};

TEST_P(SecondCalibration, DefaultTablesByTypeAndVersion) {
  const SecondCalCase& c = GetParam();
  SensorBench b;
  ASSERT_TRUE(b.Ready());
  b.Hold({.version = c.version, .type = c.type});
  // One answer to the attention query only: a silent "?Xa!" then finds the
  // comm device silent too and fails quickly.
  b.peer.On("?!", "0\r\n", 1).On("?X4!", "0 1.5 2.5\r\n");
  // No rule for "?Xa!" stands for a sensor that never answers it; w350_silent shows that silence
  // gets the same default table as a short answer.
  if (!c.xa.empty()) b.peer.On("?Xa!", c.xa);
  b.peer.Start();
  EXPECT_EQ(b.sdi.ReadCalibration(), 1);
  EXPECT_EQ(b.sdi.Settings().calibration2, c.stored);
  // "set" is logged when a default table replaced the answer, "found" when the answer's own values
  // were kept.
  const std::string logged =
      std::string("SDIGetSensorCalibration ") + (c.set ? "set" : "found") + " calibration Xa \"" + c.stored + "\"";
  EXPECT_TRUE(b.log.Has(logged)) << logged;
  EXPECT_EQ(b.sdi.Settings().calibration, "1.5 2.5");
}

const std::string kShort = "0\r\n";
const std::string kOther = "0 9 9.1 9.2 9.3\r\n";
const std::string kOldAnswer = "0 " + kOldTable + "\r\n";

// Read across the cases: below version 400 ('z') or 402 ('w') a short answer gets a table, the old
// one up to 355 ('z') or 352 ('w') and the newer one from 356 or 353; from 360 ('z'), 399 ('x') or
// 353 ('w') any other values are replaced by the newer table, but an answer that is exactly the
// old table is kept; at 400 and 402, and for type 'l', the answer stands, empty if short.
INSTANTIATE_TEST_SUITE_P(
    Bounds, SecondCalibration,
    ::testing::Values(SecondCalCase{"z355_short", 'z', 355, kShort, kOldTable, true},
                      SecondCalCase{"z355_other", 'z', 355, kOther, "9 9.1 9.2 9.3", false},
                      SecondCalCase{"z356_short", 'z', 356, kShort, kZXTable, true},
                      SecondCalCase{"z360_old", 'z', 360, kOldAnswer, kOldTable, false},
                      SecondCalCase{"z360_other", 'z', 360, kOther, kZXTable, true},
                      SecondCalCase{"x399_other", 'x', 399, kOther, kZXTable, true},
                      SecondCalCase{"z400_short", 'z', 400, kShort, "", false},
                      SecondCalCase{"z400_other", 'z', 400, kOther, "9 9.1 9.2 9.3", false},
                      SecondCalCase{"w352_short", 'w', 352, kShort, kOldTable, true},
                      SecondCalCase{"w353_other", 'w', 353, kOther, kWTable, true},
                      SecondCalCase{"w353_old", 'w', 353, kOldAnswer, kOldTable, false},
                      SecondCalCase{"w401_short", 'w', 401, kShort, kWTable, true},
                      SecondCalCase{"w402_short", 'w', 402, kShort, "", false},
                      SecondCalCase{"l360_other", 'l', 360, kOther, "9 9.1 9.2 9.3", false},
                      SecondCalCase{"w350_silent", 'w', 350, "", kOldTable, true}),
    [](const ::testing::TestParamInfo<SecondCalCase>& info) { return std::string(info.param.name); });

// ---- whole snapshot --------------------------------------------------------

struct SnapshotCase {
  // The type the sensor answers to "?X8!", which decides whether the silent Xa fails the snapshot.
  char type;
  ResultCode expected;
};

class SnapshotWithSilentXa : public ::testing::TestWithParam<SnapshotCase> {};

// The sensor answers at address 3, never answers "?Xa!" and answers the attention query only once;
// every value read before the Xa step is held either way, calibration2 stays empty and error -21
// is logged, but only type 'y' makes ReadSettings return kErrNoAnswer, while 'l' completes with 1.
TEST_P(SnapshotWithSilentXa, FailsForHX1AndCompletesForHX4) {
  const SnapshotCase& c = GetParam();
  SensorBench b;
  ASSERT_TRUE(b.Ready());
  b.peer.On("?I!", IdentAnswer("HX-1  ", "398", '3'))
      .On("?X8!", std::string("3") + c.type + "\r\n")
      .On("?X#!", "3 SN4711\r\n")
      .On("?!", "3\r\n", 1)
      .On("?X4!", "3 1.0 2.0\r\n")
      .Start();
  EXPECT_EQ(b.sdi.ReadSettings(), c.expected);
  EXPECT_EQ(b.sdi.Settings().address, '3');
  EXPECT_EQ(b.sdi.Settings().version, 398u);
  EXPECT_EQ(b.sdi.Settings().type, c.type);
  EXPECT_EQ(b.sdi.Settings().serialNumber, "SN4711");
  EXPECT_EQ(b.sdi.Settings().calibration, "1.0 2.0");
  EXPECT_EQ(b.sdi.Settings().calibration2, "");
  EXPECT_TRUE(b.log.Has("SDIGetSensorCalibration recieved error -21 looking for Xa"));
}

INSTANTIATE_TEST_SUITE_P(Types, SnapshotWithSilentXa,
                         ::testing::Values(SnapshotCase{'y', kErrNoAnswer}, SnapshotCase{'l', 1}));

TEST(Snapshot, StartsFromClearedValues) {
  SensorBench b;
  ASSERT_TRUE(b.Ready());
  // Held values the sensor's answers do not set must not survive the snapshot: the bare "0\r\n" to
  // "?X#!" leaves serialNumber empty, not "OLD".
  b.Hold({.calibration2 = "OLD", .serialNumber = "OLD"});
  b.peer.On("?I!", IdentAnswer("Z9DG  ", "398"))
      .On("?X8!", "0u\r\n")
      .On("?X#!", "0\r\n")
      .On("?!", "0\r\n")
      .On("?X4!", "0 1.0 2.0\r\n")
      .Start();
  EXPECT_EQ(b.sdi.ReadSettings(), 1);
  EXPECT_EQ(b.sdi.Settings().type, 'u');
  EXPECT_EQ(b.sdi.Settings().serialNumber, "");
  EXPECT_EQ(b.sdi.Settings().calibration2, "");
  EXPECT_EQ(CountOf(b.peer.Received(), "?Xa!"), 0u);  // "u" has no second calibration
}

struct ConvertCase {
  char type;
  std::string version;
  std::string stored;
};

class OldCalibration : public ::testing::TestWithParam<ConvertCase> {};

// "0 1 2 3 4 5 6 7 8 9" is the address and nine numbers; types 't' and 'u' at 339 get them
// converted as ConvertOldCalibration does, while at 340, or for type 'z', the text stays.
TEST_P(OldCalibration, ConvertedDuringTheSnapshotUpToVersion339) {
  const ConvertCase& c = GetParam();
  SensorBench b;
  ASSERT_TRUE(b.Ready());
  b.peer.On("?I!", IdentAnswer("LQ3   ", c.version))
      .On("?X8!", std::string("0") + c.type + "\r\n")
      .On("?X#!", "0\r\n")
      .On("?!", "0\r\n")
      .On("?X4!", "0 1 2 3 4 5 6 7 8 9\r\n")
      .On("?Xa!", "0 2 2.1 2.2 2.3 2.4\r\n")
      .Start();
  EXPECT_EQ(b.sdi.ReadSettings(), 1);
  EXPECT_EQ(b.sdi.Settings().calibration, c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, OldCalibration,
    ::testing::Values(ConvertCase{'t', "339", "1.000 -2.000000e+03 1.000000e+03 0.000000e+00 5.5 9.0"},
                      ConvertCase{'u', "339", "1.000 -2.000000e+03 1.000000e+03 0.000000e+00 5.5 9.0"},
                      ConvertCase{'t', "340", "1 2 3 4 5 6 7 8 9"},
                      ConvertCase{'z', "300", "1 2 3 4 5 6 7 8 9"}));

// ---- serial number and restore ---------------------------------------------

using SensorOps = SensorOverPty;

// A serial number that could not be read must not pass for a sensor without
// one: the snapshot fails, as for a calibration that could not be read.
struct SerialAnswerCase {
  const char* name;
  const char* answer;  // to "?X#!"; null: none
  ResultCode read;     // ReadSerialNumber
  ResultCode snapshot; // ReadSettings
  const char* held;
};

// Names the case in gtest's failure output instead of printing the struct's bytes.
void PrintTo(const SerialAnswerCase& c, std::ostream* os) { *os << c.name; }

class SerialAnswer : public ::testing::TestWithParam<SerialAnswerCase> {};

TEST_P(SerialAnswer, OnlyAnAnswerFromTheSensorCounts) {
  const SerialAnswerCase& c = GetParam();
  SensorBench b;
  ASSERT_TRUE(b.Ready());
  // Bounds the waits for a sensor that does not answer, as in the NoAnswer case.
  b.sdi.SetAnswerTimeout(300);
  b.peer.On("?I!", IdentAnswer("Z9DG  ", "390", '3')).On("?X8!", "3u\r\n").On("?!", "3\r\n").On("?X4!",
                                                                                                 "3 1.0 2.0\r\n");
  if (c.answer) b.peer.On("?X#!", c.answer);
  b.peer.Start();
  EXPECT_EQ(b.sdi.ReadSettings(), c.snapshot);
  EXPECT_EQ(b.sdi.Settings().serialNumber, c.held);
  EXPECT_EQ(b.sdi.Settings().calibration, "1.0 2.0");
  // ReadSerialNumber runs after the snapshot and sends "?X#!" again; it gives 0 where the sensor
  // answered at its own address without a number or with a refusal, although the snapshot gave 1
  // for both.
  EXPECT_EQ(b.sdi.ReadSerialNumber(), c.read);
}

// An answer from address 5 fails both calls, with -34 for a refusal and -30 for a value; no answer
// at all gives -22.
INSTANTIATE_TEST_SUITE_P(Sensor, SerialAnswer,
                         ::testing::Values(SerialAnswerCase{"Held", "3 SN4711\r\n", 1, 1, "SN4711"},
                                           SerialAnswerCase{"NoneSet", "3\r\n", 0, 1, ""},
                                           // firmware without the command: the same refusal each time
                                           SerialAnswerCase{"RefusedAlike", "3ERROR\r\n", 0, 1, ""},
                                           SerialAnswerCase{"RefusedByAnother", "5ERROR\r\n", -34, -34, ""},
                                           SerialAnswerCase{"OtherAddress", "5 SN4711\r\n", -30, -30, ""},
                                           SerialAnswerCase{"NoAnswer", nullptr, -22, -22, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A sensor that refuses a read answers "ERROR" in place of the value. Kept as
// a value, it would go into the settings file and back into the sensor after
// the erase; the snapshot fails instead, before anything is touched.
struct RefusedReadCase {
  const char* name;
  const char* command;  // the read the sensor refuses
  ResultCode snapshot;
  char type;
  const char* serial;
  const char* calibration;
  int refusals = -1;  // how often the read is refused; -1: always
};

void PrintTo(const RefusedReadCase& c, std::ostream* os) { *os << c.name; }

class RefusedRead : public ::testing::TestWithParam<RefusedReadCase> {};

TEST_P(RefusedRead, IsNoValue) {
  const RefusedReadCase& c = GetParam();
  SensorBench b;
  ASSERT_TRUE(b.Ready());
  b.sdi.SetAnswerTimeout(300);
  // The refusal rule is registered before the regular one for the same command, so it answers
  // first; with refusals 1 the regular answer follows on the next query.
  b.peer.On(c.command, "3ERROR\r\n", c.refusals)
      .On("?I!", IdentAnswer("Z9DG  ", "390", '3'))
      .On("?X8!", "3u\r\n")
      .On("?X#!", "3 SN4711\r\n")
      .On("?!", "3\r\n")
      .On("?X4!", "3 1.0 2.0\r\n")
      .Start();
  EXPECT_EQ(b.sdi.ReadSettings(), c.snapshot);
  EXPECT_EQ(b.sdi.Settings().type, c.type);
  EXPECT_EQ(b.sdi.Settings().serialNumber, c.serial);
  EXPECT_EQ(b.sdi.Settings().calibration, c.calibration);
  // Whatever step failed, "ERROR" must not end up as calibration text.
  EXPECT_EQ(b.sdi.Settings().calibration.find("ERROR"), std::string::npos);
}

// A refused identification stops the snapshot before any other value is held; a refused serial
// number or calibration empties only that field and gives -34, while the other fields are still
// read.
INSTANTIATE_TEST_SUITE_P(
    Sensor, RefusedRead,
    ::testing::Values(RefusedReadCase{"Identification", "?I!", -34, 0, "", ""},
                      // no failure of the snapshot: the type is looked up from the model, which names none here
                      RefusedReadCase{"Type", "?X8!", 1, 0, "SN4711", "1.0 2.0"},
                      // refused once, then answered: no refusal alike, so no "none"
                      RefusedReadCase{"SerialNumberOnce", "?X#!", -34, 'u', "", "1.0 2.0", 1},
                      RefusedReadCase{"Calibration", "?X4!", -34, 'u', "SN4711", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Writing settings back into a sensor that was not erased: it answers at its
// present address, and is moved only when that differs.
TEST_F(SensorOps, RestoreIntoASensorMovesItFromWhereItAnswers) {
  // The sensor answers the serial number write from address 7, the address RestoreSettings is
  // given, is then moved to the held '3' with "7A3!", and answers the calibration write from 3.
  bench.Hold({.address = '3', .type = 'u', .calibration = "1 2", .serialNumber = "SN9"});
  peer.On("?X#SN9!", "7OK\r\n").On("7A3!", "3\r\n").On("?X51 2!", "3OK\r\n").Start();
  EXPECT_EQ(sdi.RestoreSettings('7'), 1);
  // SerialNumberWrite reports the outcome of the restore's serial number step, here 1 for the
  // confirmed write.
  EXPECT_EQ(sdi.SerialNumberWrite(), 1);
  EXPECT_EQ(CountOf(peer.Received(), "7A3!"), 1u);
  EXPECT_EQ(CountOf(peer.Received(), "0A"), 0u);
}

// With no serial number held nothing about it is sent, so SerialNumberWrite gives 0, and no
// address command goes out since the sensor is at '3' already.
TEST_F(SensorOps, RestoreIntoASensorAlreadyAtItsAddressLeavesTheAddress) {
  bench.Hold({.address = '3', .type = 'u', .calibration = "1 2"});
  peer.On("?X51 2!", "3OK\r\n").Start();
  EXPECT_EQ(sdi.RestoreSettings('3'), 1);
  EXPECT_EQ(sdi.SerialNumberWrite(), 0);
  EXPECT_EQ(CountOf(peer.Received(), "A3!"), 0u);
}

TEST_F(SensorOps, RefusedSerialNumberIsKeptAsTheRestoresSerialResult) {
  bench.Hold({.address = '3', .type = 'u', .calibration = "1 2", .serialNumber = "SN9"});
  // WriteSettings starts from address 0: the serial write is refused there, yet the address change
  // and the calibration still run and the restore gives 1, while the -34 stays readable
  // afterwards.
  peer.On("?X#SN9!", "0ERROR\r\n").On("0A3!", "3\r\n").On("?X51 2!", "3OK\r\n").Start();
  EXPECT_EQ(sdi.WriteSettings(), 1);
  EXPECT_EQ(sdi.SerialNumberWrite(), -34);
}

TEST_F(SensorOps, SensorWithoutSerialNumberStoresNothingAndRestoreSkipsIt) {
  bench.Hold({.type = 'u'});
  // A bare answer to "?X#!" means the sensor has no serial number: 0, an empty field, and no "?X#"
  // write during the later restore.
  peer.On("?X#!", "0\r\n").On("0A0!", "0\r\n").On("?X51.0 2.0!", "0OK\r\n").Start();
  EXPECT_EQ(sdi.ReadSerialNumber(), 0);
  EXPECT_EQ(sdi.Settings().serialNumber, "");
  // Hold replaces the settings again, now with a calibration the restore can write.
  bench.Hold({.type = 'u', .calibration = "1.0 2.0"});
  EXPECT_EQ(sdi.WriteSettings(), 1);
  EXPECT_EQ(CountOf(peer.Received(), "?X#"), 1u);  // only the read
  EXPECT_TRUE(log.Has("SDISetSensorSN didn't find a valid serial number"));
  EXPECT_TRUE(log.Has("SDISetSensorCalibration successfully set sensor X5 calibration to \"1.0 2.0\""));
}

TEST_F(SensorOps, RestoreWritesSerialNumberAddressAndBothCalibrations) {
  bench.Hold({.address = 'c', .type = 'z', .calibration = "1 2", .calibration2 = "3 4", .serialNumber = "SN9"});
  // Expect fixes the order: serial number, then address, then X5 and, for type 'z', Xb; Finish and
  // Error report whether the script ran as laid out.
  peer.Expect("|?X#SN9!").Send("0OK\r\n")
      .Expect("|0Ac!").Send("c\r\n")
      .Expect("|?X51 2!").Send("0OK\r\n")
      .Expect("|?Xb3 4!").Send("0OK\r\n")
      .Start();
  EXPECT_EQ(sdi.WriteSettings(), 1);
  EXPECT_TRUE(peer.Finish()) << peer.Error();
}

// The restore's outcome: the calibration write's failure first, then the
// address change's; the serial number never fails it.
struct RestoreCase {
  const char* name;
  std::string snAnswer;
  std::string addressAnswer;
  std::string x5Answer;
  ResultCode expected;
};

class RestoreOutcome : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreOutcome, CalibrationThenAddressDecide) {
  const RestoreCase& c = GetParam();
  SensorBench b;
  ASSERT_TRUE(b.Ready());
  b.Hold({.address = 'c', .type = 'u', .calibration = "1 2", .serialNumber = "SN9"});
  // A sensor that took the address answers the calibration from 'c'; in address_not_taken and
  // both_fail it still answers from '0'.
  b.peer.On("?X#SN9!", c.snAnswer).On("0Ac!", c.addressAnswer).On("?X51 2!", c.x5Answer).Start();
  EXPECT_EQ(b.sdi.WriteSettings(), c.expected);
  // Every step is tried whatever an earlier one gave.
  EXPECT_EQ(CountOf(b.peer.Received(), "0Ac!"), 1u);
  EXPECT_GE(CountOf(b.peer.Received(), "?X51 2!"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RestoreOutcome,
    ::testing::Values(RestoreCase{"all_confirmed", "0OK\r\n", "c\r\n", "cOK\r\n", 1},
                      RestoreCase{"serial_number_refused", "0ERROR\r\n", "c\r\n", "cOK\r\n", 1},
                      RestoreCase{"address_not_taken", "0OK\r\n", "0\r\n", "0OK\r\n", kErrNotUnderstood},
                      RestoreCase{"calibration_refused", "0OK\r\n", "c\r\n", "cERROR\r\n", kErrSDIRefused},
                      RestoreCase{"both_fail", "0OK\r\n", "0\r\n", "0ERROR\r\n", kErrSDIRefused}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.name); });

TEST_F(SensorOps, AddressChangeMustBeConfirmedByTheNewAddress) {
  // The same command gets "b" once, a confirmation, then "0" from the old address, which does not
  // count as a change.
  peer.On("0Ab!", "b\r\n", 1).On("0Ab!", "0\r\n").Start();
  EXPECT_EQ(sdi.WriteAddress('b'), 1);
  EXPECT_EQ(sdi.WriteAddress('b'), kErrNotUnderstood);
  EXPECT_TRUE(log.Has("SDISetSensorAddress could not set sensor address to 'b'"));
}

TEST_F(SensorOps, RefusedCalibrationIsTriedFiveTimesAndGivesMinus34) {
  bench.Hold({.type = 'u'});
  peer.On("?X51 2!", "0ERROR\r\n").Start();
  // Each refusal is retried until kSDIAttempts writes have gone out, and then the refusal code is
  // returned.
  EXPECT_EQ(sdi.WriteCalibration("1 2"), kErrSDIRefused);
  EXPECT_EQ(CountOf(peer.Received(), "?X51 2!"), kSDIAttempts);
  EXPECT_TRUE(log.Has("SDISetSensorCalibration did not set sensor calibration"));
}

// Each write is retried until confirmed; the outcome of the pair is the
// first write's failure, unless the second one was refused, and otherwise
// the second write's own outcome.
struct CalibrationPairCase {
  const char* name;
  std::vector<std::string> x5;  // answers in order; the last one repeats
  std::vector<std::string> xb;
  ResultCode expected;
  // How often "?Xb3 4!" must have been sent.
  std::size_t xbSent;
};

class CalibrationPair : public ::testing::TestWithParam<CalibrationPairCase> {};

TEST_P(CalibrationPair, ResultOfBothWrites) {
  const CalibrationPairCase& c = GetParam();
  SensorBench b;
  ASSERT_TRUE(b.Ready());
  b.Hold({.type = 'z', .calibration = "1 2", .calibration2 = "3 4"});
  // Every answer but the last is given once; the last, with count -1, answers all further
  // attempts, so {kRefusal, kBare, kOK} gives three different answers and then kOK for good.
  for (std::size_t i = 0; i < c.x5.size(); ++i) b.peer.On("?X51 2!", c.x5[i], i + 1 < c.x5.size() ? 1 : -1);
  for (std::size_t i = 0; i < c.xb.size(); ++i) b.peer.On("?Xb3 4!", c.xb[i], i + 1 < c.xb.size() ? 1 : -1);
  b.peer.Start();
  // With nullptr the held calibration and calibration2 are written, the latter as "?Xb" for type
  // 'z'.
  EXPECT_EQ(b.sdi.WriteCalibration(nullptr), c.expected);
  EXPECT_EQ(CountOf(b.peer.Received(), "?Xb3 4!"), c.xbSent);
  // The failure line must appear exactly when the pair's outcome is not 1, and Xb's success line
  // exactly when its last scripted answer is a confirmation.
  EXPECT_EQ(b.log.Has("SDISetSensorCalibration did not set sensor calibration"), c.expected != 1);
  EXPECT_EQ(b.log.Has("SDISetSensorCalibration successfully set sensor Xb calibration to \"3 4\""),
            c.xb.back() == "0OK\r\n");
}

const std::string kOK = "0OK\r\n";
const std::string kRefusal = "0ERROR\r\n";
const std::string kBare = "0\r\n";  // answered, but neither confirmed nor refused

INSTANTIATE_TEST_SUITE_P(
    Outcomes, CalibrationPair,
    ::testing::Values(CalibrationPairCase{"both_confirmed", {kOK}, {kOK}, 1, 1},
                      CalibrationPairCase{"second_refused", {kOK}, {kRefusal}, kErrSDIRefused, kSDIAttempts},
                      CalibrationPairCase{"second_never_confirmed", {kOK}, {kBare}, kErrLastAttemptSilent,
                                          kSDIAttempts},
                      CalibrationPairCase{"second_refused_then_confirmed", {kOK}, {kRefusal, kOK}, 1, 2},
                      CalibrationPairCase{"first_refused_then_confirmed", {kRefusal, kBare, kOK}, {kOK}, 1, 1},
                      CalibrationPairCase{"first_refused", {kRefusal}, {kOK}, kErrSDIRefused, 1},
                      CalibrationPairCase{"first_never_confirmed", {kBare}, {kOK}, kErrLastAttemptSilent, 1},
                      CalibrationPairCase{"first_never_confirmed_second_refused", {kBare}, {kRefusal},
                                          kErrSDIRefused, kSDIAttempts},
                      CalibrationPairCase{"first_refused_second_never_confirmed", {kRefusal}, {kBare},
                                          kErrSDIRefused, kSDIAttempts}),
    [](const ::testing::TestParamInfo<CalibrationPairCase>& info) { return std::string(info.param.name); });

TEST_F(SensorOps, NoCalibrationMeansNothingToWrite) {
  peer.Start();
  // With neither calibration nor serial number held, both writes return 0 without sending
  // anything.
  EXPECT_EQ(sdi.WriteCalibration(nullptr), 0);
  EXPECT_EQ(sdi.WriteSerialNumber(), 0);
  EXPECT_EQ(peer.Received(), "");
  EXPECT_TRUE(log.Has("SDISetSensorCalibration doesn't have a valid X5 calibration string"));
}

// Held values of any length they can have go out whole; a caller's text too
// long for the command buffer is refused before anything is sent.
TEST_F(SensorOps, LongestHeldCalibrationsAreSentWhole) {
  const std::string cal(kSDICalibrationMax, '7');
  const std::string cal2(kSDICalibrationMax, '8');
  // Both held strings are exactly kSDICalibrationMax characters long.
  bench.Hold({.type = 'x', .calibration = cal, .calibration2 = cal2});
  peer.Expect("|?X5" + cal + "!").Send("0OK\r\n").Expect("|?Xb" + cal2 + "!").Send("0OK\r\n").Start();
  EXPECT_EQ(sdi.WriteCalibration(nullptr), 1);
  EXPECT_TRUE(peer.Finish()) << peer.Error();
}

TEST_F(SensorOps, CallersCalibrationTooLongForTheCommandIsRefused) {
  peer.Start();
  const std::string tooLong(kSDICalibrationMax + 1, '7');
  // One character over kSDICalibrationMax gives kErrArgumentRange; the logged 257 shows
  // kSDICalibrationMax is 256.
  EXPECT_EQ(sdi.WriteCalibration(tooLong.c_str()), kErrArgumentRange);
  EXPECT_EQ(peer.Received(), "");
  EXPECT_TRUE(log.Has("SDISetSensorCalibration refused an X5 calibration string of 257 characters"));
}

TEST_F(SensorOps, LongestSerialNumberIsSentWhole) {
  const std::string sn(kSDISerialNumberMax, 'S');
  bench.Hold({.serialNumber = sn + "X"});  // longer than the field: held cut at its size
  // Only the first kSDISerialNumberMax characters are held, so the command carries sn without the
  // "X".
  peer.Expect("|?X#" + sn + "!").Send("0OK\r\n").Start();
  EXPECT_EQ(sdi.WriteSerialNumber(), 1);
  EXPECT_TRUE(peer.Finish()) << peer.Error();
}

// ---- sensor type -------------------------------------------------------------

struct TypeAnswerCase {
  std::string x8;
  std::string identification;  // held before the call
  ResultCode expected;
  int type;
};

TEST(SensorTypeRead, FromTheAnswerOrFromTheModel) {
  // A character after the address, with or without one blank, is the type; with none, the held
  // model decides: Q7A gives 'z', QR-11 '}', QR-12 127, and Z9DG none, so kErrSDIUndetermined with
  // type 0.
  const std::vector<TypeAnswerCase> cases = {
      {"0z\r\n", "", 1, 'z'},
      {"0 w\r\n", "", 1, 'w'},
      // An answer without a type falls back on the model.
      {"0\r\n", "ZORVANE Q7A   355", 1, 'z'},
      {"0\r\n", "ZORVANE QR-11 101", 1, '}'},
      {"0\r\n", "ZORVANE QR-12 101", 1, 127},
      {"0\r\n", "ZORVANE Z9DG  398", kErrSDIUndetermined, 0},
  };
  for (const TypeAnswerCase& c : cases) {
    SCOPED_TRACE(zorv::Printable(c.x8) + " " + c.identification);
    SensorBench b;
    ASSERT_TRUE(b.Ready());
    b.Hold({.identity = c.identification});
    b.peer.On("?X8!", c.x8).Start();
    EXPECT_EQ(b.sdi.ReadType(), c.expected);
    EXPECT_EQ(b.sdi.Settings().type, c.type);
    // None of these cases sends "?I!", whether or not an identity was held.
    EXPECT_EQ(CountOf(b.peer.Received(), "?I!"), 0u);
  }
}

TEST_F(SensorOps, SilentTypeQueryIdentifiesTheSensorFirst) {
  // When "?X8!" gets no answer at all (error -21), ReadType sends "?I!" and takes the type from
  // the QR-11 model.
  peer.On("?I!", IdentAnswer("QR-11 ", "101")).Start();
  EXPECT_EQ(sdi.ReadType(), 1);
  EXPECT_EQ(sdi.Settings().type, '}');
  EXPECT_TRUE(log.Has("SDIGetSensorType recieved error -21"));
  EXPECT_TRUE(log.Has("SDIGetSensorType found sensor type as \"}\""));
}

struct SetTypeCase {
  int held;
  SensorType requested;
  std::string command;  // empty: nothing may be sent
  std::string answer;
  ResultCode expected;
};

TEST(SensorTypeWrite, FamiliesStandForTheSensorsOwnType) {
  // A family request sends the held type itself, and only for the held types listed with it; any
  // other held type, or none, sends nothing. A direct type is sent as asked and needs an OK, while
  // 0, 255, values above 255 and negatives are refused before sending.
  const std::vector<SetTypeCase> cases = {
      {'l', kSensorFamilyHX, "?X9 l!", "0OK\r\n", 1},
      {'y', kSensorFamilyHX, "?X9 y!", "0OK\r\n", 1},
      {'t', kSensorFamilyHX, "", "", kErrNotUnderstood},
      {'s', kSensorFamilyFLQ, "?X9 s!", "0OK\r\n", 1},
      {'n', kSensorFamilyFLQ, "?X9 n!", "0OK\r\n", 1},
      {'z', kSensorFamilyFLQ, "", "", kErrNotUnderstood},
      {'j', kSensorFamilyLQ3, "?X9 j!", "0OK\r\n", 1},
      {'u', kSensorFamilyLQ3, "", "", kErrNotUnderstood},
      {0, kSensorFamilyLQ3, "", "", kErrNotUnderstood},
      {'u', 'u', "?X9 u!", "0OK\r\n", 1},
      {'u', 'z', "?X9 z!", "0\r\n", kErrNotUnderstood},
      {'u', 0, "", "", kErrArgumentRange},
      {'u', 255, "", "", kErrArgumentRange},
      // Values that are no type character would reach the sensor as another type.
      {'u', 256 + 'u', "", "", kErrArgumentRange},
      {'u', -5, "", "", kErrArgumentRange},
  };
  for (const SetTypeCase& c : cases) {
    SCOPED_TRACE("held " + std::to_string(c.held) + " requested " + std::to_string(c.requested));
    SensorBench b;
    ASSERT_TRUE(b.Ready());
    b.Hold({.type = c.held});
    if (!c.command.empty()) b.peer.On(c.command, c.answer);
    b.peer.Start();
    EXPECT_EQ(b.sdi.WriteType(c.requested), c.expected);
    // Received must hold exactly the one command, or nothing when the request was refused before
    // sending.
    EXPECT_EQ(b.peer.Received(), c.command.empty() ? "" : "|" + c.command);
  }
}

TEST_F(SensorOps, WrongFamilyIsLoggedWithItsName) {
  peer.Start();
  bench.Hold({.type = 't'});
  EXPECT_EQ(sdi.WriteType(kSensorFamilyHX), kErrNotUnderstood);
  EXPECT_TRUE(log.Has("SDISetSensorType didn't get a valid HX Sensor type"));
}

// ---- loader and firmware check ---------------------------------------------

TEST_F(SensorOps, LoaderStartWithoutAnswerStillSwitchesTheCommDevice) {
  peer.Start();
  // With no answer to "?B!" the retries show in Received and the comm device is switched all the
  // same; afterwards attempts and answer timeout are back at their defaults.
  EXPECT_EQ(sdi.StartLoader(), 1);
  EXPECT_EQ(peer.Received(), "|?B!|||?!]P");
  EXPECT_EQ(sdi.Attempts(), kSDIAttempts);
  EXPECT_EQ(sdi.AnswerTimeoutMs(), kSDIAnswerTimeoutMs);
}

TEST_F(SensorOps, LoaderStartAnsweredSwitchesTheCommDevice) {
  peer.On("?B!", "0\r\n").Start();
  EXPECT_EQ(sdi.StartLoader(), 1);
  // An answer on the first try switches at once, with no further queries.
  EXPECT_EQ(peer.Received(), "|?B!]P");
}

TEST_F(SensorOps, SensorWithoutLoaderIsNotSwitched) {
  peer.On("?B!", "0No BSL\r\n").Start();
  // A "No BSL" answer gives kErrSDINoLoader, and nothing follows "?B!".
  EXPECT_EQ(sdi.StartLoader(), kErrSDINoLoader);
  EXPECT_EQ(peer.Received(), "|?B!");
  EXPECT_TRUE(log.Has("SDIInvokeZorvBSL: sensor reported a missing ZorvBSL"));
  EXPECT_EQ(sdi.Attempts(), kSDIAttempts);
  EXPECT_EQ(sdi.AnswerTimeoutMs(), kSDIAnswerTimeoutMs);
}

TEST(FirmwareCheck, GoodCorruptOrUndetermined) {
  const std::vector<std::pair<std::string, ResultCode>> cases = {
      {"0Code Good\r\n", 1},
      {"0Code Corrupt\r\n", kErrSDIFirmwareCorrupt},
      {"0Code ?\r\n", kErrSDIUndetermined},
  };
  for (const auto& [answer, expected] : cases) {
    SCOPED_TRACE(answer);
    SensorBench b;
    ASSERT_TRUE(b.Ready());
    // The word after "Code" in the answer to "?post!" decides: Good gives 1, Corrupt
    // kErrSDIFirmwareCorrupt, and "?" kErrSDIUndetermined.
    b.peer.On("?post!", answer).Start();
    EXPECT_EQ(b.sdi.CheckFirmware(), expected);
  }
}

}  // namespace
