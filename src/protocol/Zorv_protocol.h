// The updater's single handle on the instrument chain: the command layer to
// the comm device and, through it, the SDI-12 layer to the sensor behind it.
#pragma once

#include <cstdint>

#include "ProtocolConstants.h"
#include "VADRO_Protocol.h"
#include "ZorvLog.h"

class ZorvSDI12;
namespace zorv {
struct InstrumentInfo;
}

class Zorv_protocol {
 public:
  explicit Zorv_protocol(ZorvLog* log);
  ~Zorv_protocol();
  Zorv_protocol(const Zorv_protocol&) = delete;
  Zorv_protocol& operator=(const Zorv_protocol&) = delete;

  // Opens the port, logs in and identifies the comm device; fills info from
  // its version text. The update run passes baud index 2 and 3 tries.
  ResultCode ZPConnect(const char* portName, std::int8_t baudIndex, std::uint32_t serialTries,
                       zorv::InstrumentInfo* info);
  // 1 released, 0 nothing was connected; always pauses 100 ms.
  ResultCode ZPDisconnect();
  // "get -batt": 1 with percent set; percent -1 when the command failed.
  ResultCode ZPCheckBattery(std::int32_t* percent);

  // Owned; created by the constructor (null only when memory ran out).
  VADRO_Protocol* vadro = nullptr;
  ZorvSDI12* sdi12 = nullptr;
  // Type code and version number of the connected comm device, set by ZPConnect.
  SettingsRecord deviceSettings{};
  // InstrumentType of the instrument whose settings are snapshot (10: digital sensor).
  std::int8_t instrumentType = 0;
  ZorvLog* log = nullptr;

  // ---- Settings snapshot and settings file (ZorvSettingsFile.cpp) ----
  // Declarations of ZPSaveInfo, ZPRestoreInfo, WriteInfoFile, ReadInfoFile
  // and the snapshot-taken flag belong here.

  // ---- end of settings snapshot section ----
};
