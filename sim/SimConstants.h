// Sizes, addresses, texts and time spans of the simulated device chain.
#pragma once

#include <cstdint>

namespace zorvsim {

// ---- Line -------------------------------------------------------------------
inline constexpr std::uint32_t kDefaultBaud = 9600;
inline constexpr std::uint32_t kBitsPerByte = 10;                // 8N1: start, 8 data, stop
inline constexpr std::uint32_t kLoopSliceMs = 50;                // longest sleep of the serving loop
inline constexpr std::uint32_t kNoHostNapMs = 5;                 // nap while nobody holds the slave side
inline constexpr std::uint32_t kReadChunk = 4096;
inline constexpr std::uint32_t kTranscriptLimit = 20000;         // entries kept in the report
inline constexpr std::uint32_t kTranscriptTextLimit = 48;        // characters of one entry's text
inline constexpr std::uint32_t kHostTurnLimit = 20000;           // host turnarounds kept in the report
inline constexpr const char* kTraceVariable = "ZORVSIM_TRACE";  // set: trace to stderr when no trace is given

// ---- Comm device ------------------------------------------------------------
inline constexpr char kCtrlSdi12 = '[';
inline constexpr char kCtrlTransparent = ']';
inline constexpr char kCtrlCommand = '`';
inline constexpr char kSdi12Wake = '|';
inline constexpr char kPrompt = '>';
inline constexpr std::uint32_t kCommandLineLimit = 256;          // longer lines are refused
inline constexpr std::uint32_t kSdi12CommandLimit = 128;         // longer SDI-12 commands are dropped
inline constexpr const char* kRefusal = "ERROR";

inline constexpr const char* kDefaultVcdVersion = "1.05";
inline constexpr const char* kDefaultQuickhandVersion = "1.23";
inline constexpr const char* kDefaultOldTr7Version = "1.20";
inline constexpr const char* kDefaultOtherWord = "ZLG";
inline constexpr const char* kDefaultOtherVersion = "2.01";
inline constexpr const char* kDefaultHardwareRevision = "B";
inline constexpr int kDefaultBattery = 85;

// ---- Sensor -----------------------------------------------------------------
inline constexpr char kDefaultAddress = '0';
inline constexpr char kDefaultSensorType = 'u';
inline constexpr const char* kDefaultSensorVersion = "390";      // firmware before the update
inline constexpr const char* kDefaultNewVersion = "398";         // firmware the update installs
inline constexpr const char* kDefaultVendor = "ZORVANE";
inline constexpr const char* kSdi12Version = "13";
inline constexpr const char* kDefaultCalibration = "0.512 -1.250000e+02 2.500000e+02 0.000000e+00 22.5 9.0";
inline constexpr const char* kDefaultSerialNumber = "Z9-0042317";
inline constexpr std::uint32_t kVendorWidth = 8;
inline constexpr std::uint32_t kModelWidth = 6;
inline constexpr std::uint32_t kSensorTextLimit = 255;          // calibration and serial number texts
inline constexpr const char* kSdi12LineEnd = "\r\n";
inline constexpr const char* kNoLoaderText = "No BSL";
inline constexpr const char* kCodeGood = "Code Good";
inline constexpr const char* kCodeCorrupt = "Code Corrupt";
inline constexpr const char* kSdi12Ok = "OK";

// ---- Loader -----------------------------------------------------------------
inline constexpr char kLoaderWaitingMark = '$';
inline constexpr char kLoaderAttach = 'P';
inline constexpr char kLoaderAttached = '#';
inline constexpr const char* kLoaderAck = "+\r";
inline constexpr const char* kLoaderNak = "-\r";
inline constexpr const char* kLoaderEmptyLine = "?\r";
// A line that is no frame at all (for example a comm device command that
// reached the loader because the comm device was left in transparent mode)
// gets the loader's sign-on, so the computer can tell who is listening.
inline constexpr const char* kLoaderSignOn = "+ZorvBSL\r";
inline constexpr std::uint32_t kLoaderLineLimit = 600;          // "W" + 512 digits + ".XXXX" fits
inline constexpr std::uint32_t kChecksumSeed = '.';
inline constexpr std::uint32_t kChecksumModulo = 65535;
inline constexpr std::uint32_t kChecksumDigits = 4;
inline constexpr std::uint32_t kVectorWords = 16;

// ---- Flash ------------------------------------------------------------------
inline constexpr std::uint32_t kMemorySize = 0x10000;
inline constexpr std::uint32_t kInfoStart = 0x1000;
inline constexpr std::uint32_t kInfoEnd = 0x1100;               // exclusive
inline constexpr std::uint32_t kInfoSegmentSize = 64;
inline constexpr std::uint32_t kMainStart = 0x8000;
inline constexpr std::uint32_t kMainSegmentSize = 512;
inline constexpr std::uint32_t kLoaderAreaStart = 0xFA00;
inline constexpr std::uint32_t kLoaderAreaEnd = 0xFE00;         // exclusive
inline constexpr std::uint32_t kTopSegmentStart = 0xFE00;
inline constexpr std::uint32_t kVectorStart = 0xFFE0;
inline constexpr std::uint32_t kResetVector = 0xFFFE;
inline constexpr std::uint8_t kErased = 0xFF;
inline constexpr std::uint16_t kErasedWord = 0xFFFF;
// Where the sensor keeps its settings in information memory.
inline constexpr std::uint32_t kInfoSettingsSegment = 0x1000;   // address, type, serial number
inline constexpr std::uint32_t kInfoCalibrationSegment = 0x1040;
inline constexpr std::uint32_t kInfoCalibration2Segment = 0x1080;

// ---- Device times, used only when the line is paced --------------------------
inline constexpr std::uint32_t kCommAnswerUs = 2000;            // command interpreter
inline constexpr std::uint32_t kSdi12ByteUs = 8333;             // 1200 baud on the SDI-12 bus
inline constexpr std::uint32_t kSdi12TurnaroundUs = 12000;      // marking and sensor start of answer
inline constexpr std::uint32_t kEraseMainUs = 15000;
inline constexpr std::uint32_t kEraseInfoUs = 15000;
inline constexpr std::uint32_t kWriteUsPerByte = 75;
inline constexpr std::uint32_t kLoaderAnswerUs = 500;
inline constexpr std::uint32_t kUsPerMs = 1000;
inline constexpr std::uint32_t kProgramMsPerFrameMax = 60000;   // --program-ms-per-frame

// ---- Faults -----------------------------------------------------------------
inline constexpr std::uint32_t kDefaultMidUploadBytes = 15872;  // 62 blocks of 256 bytes
inline constexpr std::uint32_t kDefaultSeed = 1;
// Transcript text (channel "line") before a command a Corrupt rule damaged, as received.
inline constexpr const char* kReceivedAs = "received as ";
// Mixed into the seed for the line noise's own generator, so its draws do not
// repeat those of the fault rules.
inline constexpr std::uint32_t kLineNoiseStream = 0x6C696E65;
inline constexpr int kBitsPerDataByte = 8;

}  // namespace zorvsim
