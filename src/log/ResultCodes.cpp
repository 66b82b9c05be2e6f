/*
 * Turns a result code back into the catalogue's spelling of it, for logs. A file-local table pairs
 * each named code with the layer that gives it and with the constant's own name. ResultName
 * searches that table in up to two passes: first for the asked layer's own entry, then for every
 * matching name from the layers before it, or from all layers with ResultLayer::Any.
 */
#include "ResultCodes.h"

#include <cstdint>

namespace zorv {

namespace {

// One catalogue entry, kept in layer order in the table; name is the constant's identifier as
// text.
struct NamedCode {
  ResultLayer layer;
  ResultCode code;
  const char* name;
};

// Spelled through the constant so a renamed code cannot keep an old name here.
#define ZORV_NAMED(layer, constant) {ResultLayer::layer, constant, #constant}

// Every code of the catalogue that has a meaning of its own, in its layer.
// The run's aliases of lower codes are not listed: they name the lower code.
constexpr NamedCode kNamedCodes[] = {
    ZORV_NAMED(Any, kResultOK),
    ZORV_NAMED(Any, kResultNothing),
    ZORV_NAMED(Any, kErrMissingArgument),
    ZORV_NAMED(Any, kErrArgumentRange),
    ZORV_NAMED(Any, kErrNoAnswer),
    ZORV_NAMED(Any, kErrLastAttemptSilent),
    ZORV_NAMED(Any, kErrNotUnderstood),
    ZORV_NAMED(Any, kErrStopped),
    ZORV_NAMED(Any, kErrOutOfMemory),
    ZORV_NAMED(Serial, kErrPortAbsent),
    ZORV_NAMED(Serial, kErrPortBusy),
    ZORV_NAMED(Serial, kErrNoPortName),
    ZORV_NAMED(Serial, kErrPortSetUp),
    ZORV_NAMED(Serial, kErrPortGone),
    ZORV_NAMED(Serial, kErrPortNoPermission),
    ZORV_NAMED(Device, kErrNoSettings),
    ZORV_NAMED(Device, kErrLinkNotSupported),
    ZORV_NAMED(Device, kErrNotListening),
    ZORV_NAMED(Device, kErrEmptyAnswer),
    ZORV_NAMED(Device, kErrEchoedCommand),
    ZORV_NAMED(Device, kErrRefused),
    ZORV_NAMED(Device, kErrIdentification),
    ZORV_NAMED(Device, kErrLoaderActive),
    ZORV_NAMED(Device, kErrLoaderWaiting),
    ZORV_NAMED(SDI12, kErrSDIUndetermined),
    ZORV_NAMED(SDI12, kErrSDIRefused),
    ZORV_NAMED(SDI12, kErrSDIFirmwareCorrupt),
    ZORV_NAMED(SDI12, kErrSDINoLoader),
    ZORV_NAMED(Connection, kErrNoSnapshotForType),
    ZORV_NAMED(Connection, kErrFileNotFound),
    ZORV_NAMED(Connection, kErrFileAccessDenied),
    ZORV_NAMED(Connection, kErrFileBadHandle),
    ZORV_NAMED(Connection, kErrNotSupported),
    ZORV_NAMED(Loader, kBSLRefused),
    ZORV_NAMED(Loader, kErrNotTIText),
    ZORV_NAMED(Loader, kErrImageCorrupt),
    ZORV_NAMED(Loader, kErrLoaderNoAttach),
    ZORV_NAMED(Loader, kErrImageInUse),
    ZORV_NAMED(App, kRunConnectFailed),
    ZORV_NAMED(App, kRunLoaderWaitingNoSettings),
    ZORV_NAMED(App, kRunSettingsFileUnreadable),
    ZORV_NAMED(App, kRunWhichSensor),
    ZORV_NAMED(App, kRunLoaderUnreachable),
    ZORV_NAMED(App, kRunWrongDevice),
    ZORV_NAMED(App, kRunBatteryLow),

    // The data folder's files.
    ZORV_NAMED(App, kRunSettingsNotSaved),
};

#undef ZORV_NAMED

}  // namespace

std::string ResultName(ResultCode code, ResultLayer layer) {
  // Only a hit in the asked layer returns a single name. With Any this pass is skipped, so the
  // loop below gathers every layer's name.
  if (layer != ResultLayer::Any) {
    for (const NamedCode& n : kNamedCodes) {
      if (n.layer == layer && n.code == code) return n.name;
    }
  }
  std::string names;
  for (const NamedCode& n : kNamedCodes) {
    if (n.code != code) continue;
    // Keeps only layers that come earlier in the enum. Asking App for -1 (App has no -1 of its
    // own) gathers "kErrNoSettings/kErrSDIUndetermined/kBSLRefused". Asking Serial for -13 finds
    // nothing earlier and falls through to the system-error text.
    if (layer != ResultLayer::Any && n.layer >= layer) continue;
    if (!names.empty()) names += '/';
    names += n.name;
  }
  if (!names.empty()) return names;
  // Zero is listed as kResultNothing, so only unlisted positive values such as byte counts reach
  // here.
  if (code > 0) return "kResultOK";
  // Widened before negating so the most negative int32 does not overflow: -28 gives "system error
  // 28".
  return "system error " + std::to_string(-static_cast<std::int64_t>(code));
}

}  // namespace zorv
