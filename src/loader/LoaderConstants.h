// Codes, sizes, addresses and time spans of the loader host and the firmware
// image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ResultCodes.h"

namespace zorv {

// This layer's result codes are in the catalogue, ResultCodes.h.

// Command framing.
inline constexpr std::size_t kBSLBufferSize = 544;        // command and block buffers
inline constexpr std::uint32_t kBSLMaxTextData = 512;     // characters of a text command
inline constexpr std::uint32_t kBSLMaxValues = 128;       // values of a value command
inline constexpr std::uint32_t kBSLAnswerReadMax = 20;    // characters of an answer read
inline constexpr std::size_t kBSLAnswerBufferSize = kBSLAnswerReadMax + 1;
inline constexpr std::uint32_t kBSLChecksumSeed = '.';    // the "." before the checksum digits counts too
inline constexpr std::uint32_t kBSLChecksumModulus = 65535;
inline constexpr char kBSLChecksumMark = '.';

// Loader commands and the characters their answers end with.
inline constexpr char kBSLCmdAddress = '@';
inline constexpr char kBSLCmdWrite = 'W';
inline constexpr char kBSLCmdErase = 'X';
inline constexpr char kBSLCmdVectors = 'V';
inline constexpr char kBSLAttachChar = 'P';
inline constexpr char kBSLAttachedChar = '#';
inline constexpr char kBSLLineEnd = '\r';
inline constexpr char kBSLAck = '+';

// How the loader answers a framed command. The first match in this order
// decides (LoaderHost::ClassifyAnswer).
// - kBSLAck first: the loader's own acknowledgement.
// - kBSLNak or kBSLUnknownCommand first: it refused the frame (bad checksum,
//   or a command it does not know); whatever follows cannot undo that.
// - kBSLAck second: the acknowledgement behind one stray byte (a line feed,
//   for example), which the loader can leave on the line before it.
// - kBSLErrorText anywhere in a value command's answer, or a bare line end
//   first in a text command's answer: a refusal in the loader's text form.
// - kBSLAckLetter first, for either form, kBSLAckValue first for a value
//   command, kBSLAckTextHigh / kBSLAckTextTop first for a text command: the
//   other first bytes the loader is known to answer a completed command
//   with. They count as acknowledgements because the updater has always
//   accepted them and the loaders in sensors cannot be changed: refusing
//   them now could fail updates that used to succeed.
inline constexpr char kBSLNak = '-';
inline constexpr char kBSLUnknownCommand = '?';
inline constexpr const char* kBSLErrorText = "ERROR";
inline constexpr unsigned char kBSLAckLetter = 'e';
inline constexpr unsigned char kBSLAckValue = ';';
inline constexpr unsigned char kBSLAckTextHigh = 0xC3;
inline constexpr unsigned char kBSLAckTextTop = 0xF0;

// Attempts and time spans (ms).
inline constexpr std::uint32_t kBSLDefaultTries = 3;
inline constexpr std::uint32_t kBSLAnswerWaitMs = 1000;
inline constexpr std::uint32_t kBSLRetryDelayMs = 175;
inline constexpr std::uint32_t kBSLCheckSettleMs = 1000;   // before probing the line
inline constexpr std::uint32_t kBSLProbeReplyMs = 200;     // after the probing carriage return
inline constexpr std::uint32_t kBSLAttachReplyMs = 175;    // after "P"
inline constexpr std::uint32_t kBSLProbeReadMax = 31;
inline constexpr std::uint32_t kBSLVectorsSettleMs = 50;

// Flash layout the host knows without the instrument table.
inline constexpr std::uint32_t kFlashSegmentSize = 0x200;
inline constexpr std::uint32_t kWriteBlockChars = 512;        // 256 bytes per "W"
inline constexpr std::uint32_t kWriteBlockBytes = kWriteBlockChars / 2;
inline constexpr std::uint32_t kEraseProgressEvery = 10;      // segments between erase reports
inline constexpr std::uint32_t kLoaderAreaStart = 0xFA00;     // loader, its data and the vectors
inline constexpr std::uint32_t kLoaderAreaLast = 0xFFFF;
inline constexpr std::uint32_t kLoaderCodeEnd = 0xFE00;       // loader code below, image and vectors above
inline constexpr std::uint32_t kAboveSixteenBits = 0x10000;
inline constexpr std::uint32_t kVectorAreaStart = 0xFFE0;
inline constexpr std::uint32_t kVectorAreaLast = 0xFFFE;     // last address a vector segment may start at
inline constexpr std::size_t kVectorCount = 16;
inline constexpr std::uint32_t kErasedWord = 0xFFFF;
inline constexpr std::uint32_t kLargestImageAddress = 0xFFFFF;  // "@%05X" holds five digits
inline constexpr std::uint32_t kLoaderAddressBound = kLargestImageAddress + 1;  // highest erase bound
inline constexpr std::uint32_t kImageAddressDigits = 5;

// Progress hook phases and kinds.
enum class ProgressPhase { Running, Ended };
inline constexpr char kProgressWrite = 'W';
inline constexpr char kProgressErase = 'X';

// Firmware image.
inline constexpr std::size_t kImageHeaderMax = 64;
inline constexpr std::size_t kImageVersionDigitsMax = 11;
inline constexpr std::uint32_t kDumpCharsPerLine = 32;

inline constexpr const char* kBSLModule = "ZorvBSL";

}  // namespace zorv
