// Readers of the comm device's answer texts. The texts come from outside:
// every reader stays inside its zero-terminated input and its output fields.
#pragma once

#include <cstdint>

#include "DeviceConstants.h"
#include "CommDevice.h"

namespace zorv {

// Code of a type word, compared in upper case; kLoggerNone when unknown.
LoggerType LoggerTypeOfWord(const char* word);

// Reads the labels of a "show" answer into record (device name, version text
// and number, radio mode, wake interval) and resets. Returns the error sum
// (1 name, 2 version, 4 radio, 8 wake, 16 resets; 0 when every label found
// could be read), or kErrLinkNotSupported when the version is below 1.10 -
// the labels after the version are then left unread.
ResultCode ParseShowText(const char* text, SettingsRecord* record, std::int32_t* resets);

// One decimal integer at the start of text, white space skipped. Values
// beyond int32 stick at its ends.
bool ReadLeadingInt(const char* text, std::int32_t* value);

// The hardware revision in a "get -hver" answer: its first character that is
// not white space (blank, tab, line ends, form feed). False, with *revision
// untouched, when there is none.
bool ReadHardwareRevision(const char* answer, char* revision);

}  // namespace zorv
