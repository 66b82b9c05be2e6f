// The updater's side of the sensor's bootstrap loader ("ZorvBSL"): framed loader
// commands, attaching to the loader over the comm device's open port (while
// the comm device passes the line through), erasing and programming the
// sensor's flash, and the firmware image it programs from.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "LoaderConstants.h"
#include "FirmwareImage.h"
#include "SerialPort.h"

namespace zorv {

// The commands SendFirmware sends for an image text when the loader
// acknowledges each at once: one "@" per segment, then the segment's data in
// "W" blocks of at most 256 bytes.
struct UploadSegment {
  std::uint32_t address = 0;
  std::uint32_t bytes = 0;
  std::uint32_t writes = 0;
};
// One "W" of the upload: its bytes, and where in the image text its walk
// is when the command has been sent and acknowledged; a progress report of
// the walk at that position or later comes after it.
struct PlannedWrite {
  std::uint32_t sentAt = 0;
  std::uint32_t bytes = 0;
};
struct UploadPlan {
  // kResultOK; what SendFirmware returns before sending anything for a text
  // it cannot send (kErrMissingArgument, kErrArgumentRange).
  ResultCode result = kResultOK;
  std::vector<UploadSegment> segments;
  std::vector<PlannedWrite> writes;
  std::uint32_t addressCommands = 0;
  std::uint32_t writeCommands = 0;
  std::uint32_t bytes = 0;
};
UploadPlan PlanUpload(const char* text, std::uint32_t length);

// The flash erase's walk: whether EraseFlash takes these bounds, and the
// segment it erases after address (the loader's area and the vectors at the
// top of the 16-bit space are stepped over).
bool EraseBoundsAccepted(std::uint32_t start, std::uint32_t end);
std::uint32_t NextEraseSegment(std::uint32_t address);
// The segments EraseFlash erases from start while below end; 0 when it
// refuses the bounds.
std::uint32_t EraseSegmentCount(std::uint32_t start, std::uint32_t end);

class LoaderHost {
 public:
  // Progress of a flash erase (kind 'X', in 512-byte segments) or of the
  // upload (kind 'W', in image characters): Running while it runs, Ended once
  // at its end, successful or not. Returning false stops the operation with
  // kErrStopped.
  // Called only when the line was taken with progress reports asked for.
  using ProgressHook = std::function<bool(std::uint32_t total, std::uint32_t done, ProgressPhase phase, char kind)>;

  // Loads and checks the carried image; see Status(). The port is the
  // instrument connection's: the host talks over it while it has the line,
  // never closes it, and the port must outlive the host.
  LoaderHost(LogFile* log, SerialPort& port);
  LoaderHost(const LoaderHost&) = delete;
  LoaderHost& operator=(const LoaderHost&) = delete;

  // kResultNothing after construction, kErrOutOfMemory when memory ran out,
  // kErrImageCorrupt when the carried image failed its check.
  ResultCode Status() const { return status_; }
  void SetProgressHook(ProgressHook hook) { progressHook_ = std::move(hook); }

  // One framed command: command character, payload, "." and the checksum in
  // four hex digits, carriage return. Returns the number of answer characters
  // when the loader acknowledged, kBSLRefused when it refused, or a failure
  // code;
  // *elapsedMs (may be null) is set on every path. answer must hold at least
  // kBSLAnswerBufferSize characters.
  // Text form: at most 512 data characters, sent as they are.
  ResultCode Command(char command, const char* data, std::uint32_t length, char terminator, char* answer,
                        std::uint32_t* elapsedMs);
  // Value form: each value as "%04X", or "%05X" with fiveDigits; at most 128
  // values, and no more than the command buffer holds.
  ResultCode Command(char command, const std::uint32_t* values, std::uint32_t count, char terminator,
                        char* answer, std::uint32_t* elapsedMs, bool fiveDigits);

  // The comm device passes the line through to the sensor's loader: from
  // here on the host talks over the port, each command tried up to tries
  // times (0 means 3), with progress reports when asked for. Nothing is sent
  // and the port is not reconfigured.
  void TakeLine(bool progress, std::uint32_t tries);
  // The line is the comm device's again: the host sends nothing more until
  // it takes the line again, and an image being programmed is no longer
  // held. The port stays open.
  void LeaveLine();
  // Probes the line: kErrLoaderActive loader in command mode,
  // kErrLoaderWaiting loader waiting for a connection, kErrNoAnswer nothing
  // recognisable, or a serial failure. Sets the port to baud; without the
  // line the host takes it, opening the port by name when it is closed.
  ResultCode Probe(const char* name, std::uint32_t baud);
  // Brings the loader into command mode: kResultOK (also when it already
  // was), kErrLoaderNoAttach when it never answered "P" with "#", or a serial
  // failure.
  ResultCode Attach();

  ResultCode SendAddress(std::uint32_t address, bool fiveDigits);
  ResultCode EraseInfo(std::uint32_t start, std::uint32_t segments, std::uint32_t segmentSize, bool fiveDigits);
  // Erases 512-byte segments from start while below end, skipping
  // 0xFA00-0xFFFF; kErrArgumentRange when start lies there, is not below end, or end lies
  // beyond the five-digit address space.
  ResultCode EraseFlash(std::uint32_t start, std::uint32_t end, bool fiveDigits);
  // Writes the image text: kErrMissingArgument without an image,
  // kErrArgumentRange when the text is not image text.
  ResultCode SendFirmware(bool fiveDigits);
  // Writes the 16 vector words; a missing acknowledgement gives kResultNothing, not a
  // failure (the restarted sensor's self-check tells).
  ResultCode SendVectors();

  // Replaces the image by a converted TI-Text file: kResultOK, kErrNotTIText
  // not a usable TI-Text file, kErrOutOfMemory, kErrImageInUse while the
  // image is being programmed (ImageHeld), or the negated system error
  // number. The image held before stays on every failure.
  ResultCode LoadImage(const char* path);
  // Writes the image as a dump (see WriteImageDump): kResultOK, or the negated system
  // error number when the file cannot be created.
  ResultCode SaveImage(const char* path);

  const zorv::FirmwareImage& Image() const { return image_; }
  const char* ImageTitle() const { return image_.Header(); }
  zorv::InstrumentType ImageType() const { return image_.typeRow; }
  std::int32_t ImageVersion() const { return image_.version; }
  std::uint32_t ImageLength() const { return image_.Length(); }

  // True from Attach until SendVectors has sent the image's vectors or
  // the line is left: the upload reads the image all that time.
  bool ImageHeld() const { return imageHeld_; }
  bool Connected() const { return connected_; }
  bool ProgressReports() const { return progress_; }
  std::uint32_t Tries() const { return tries_; }

 private:
  ResultCode Exchange(std::uint32_t frameLength, char terminator, char* answer, std::uint32_t* elapsedMs,
                      bool valueForm);
  // Reads an answer of got characters: its count when it acknowledges,
  // kBSLRefused, or kept (the exchange's own failure) when it says neither.
  static ResultCode ClassifyAnswer(const char* answer, std::uint32_t got, ResultCode kept, bool valueForm);
  template <class Attempt>
  ResultCode WithRetries(Attempt attempt);
  ResultCode SendEraseCommand(std::uint32_t address, bool fiveDigits);
  ResultCode SendBlock(std::uint32_t blockAddress, std::uint32_t blockLength, bool fiveDigits);
  bool ReportProgress(std::uint32_t total, std::uint32_t done, ProgressPhase phase, char kind);
  ResultCode ReadReply(char* buffer, std::uint32_t capacity, std::uint32_t* got);

  LogFile* log_ = nullptr;
  SerialPort& port_;
  bool connected_ = false;  // the host has the line
  bool progress_ = false;
  bool imageHeld_ = false;
  std::uint32_t tries_ = zorv::kBSLDefaultTries;
  std::array<char, zorv::kBSLBufferSize> commandBuffer_{};
  std::array<char, zorv::kBSLBufferSize> blockBuffer_{};
  ResultCode status_ = 0;
  zorv::FirmwareImage image_;
  ProgressHook progressHook_;
};

}  // namespace zorv
