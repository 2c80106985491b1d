#pragma once
// The request bytes of the oscilloscope's telegrams: bytes and little-endian
// fields, the set-up telegrams that carry a trigger or a channel address, and
// the check that every value of a set-up fits the field it is sent in
// (sample and delay periods, number of samples, trigger levels, UPIDs and RAM
// addresses), made before anything is sent.
#include <cstdint>
#include <initializer_list>

#include "diagnostics/osOscSet.h"
#include "platform/AnsiString.h"

namespace vo {

// The bytes of a telegram, each value taken modulo 256.
MyAnsiString OsciBytes(std::initializer_list<int> List);
// The low Count bytes of Value, least significant first (zeros past 8).
MyAnsiString OsciLE(std::uint64_t Value, int Count);

// Whether trigger Index (A = 0) takes part in the set-up's trigger
// condition and is on with a variable.
bool OsciTriggerArmed(const TGeneralSettings& Settings, int Index);

// S [80h or 81h, ...] of trigger Index: not armed: 81h, idx, 0, 0, 0; by RAM
// address (source type 1): a BOOL16 variable its bit, an IEEE float (versions
// 33h and 34h) the level as a float, any other the level as an integer of
// the variable's size, after the event, the size code and the address; by
// UPID: a BOOL variable no level, an IEEE float the level as a float, any
// other type (BOOL16 too) the level as an integer.
MyAnsiString OsciTriggerTelegram(const TGeneralSettings& Settings, int Index, std::int32_t OsciVersion);

// S ['A' or 'B', ...] of channel Channel: its UPID (source type 0) or its RAM
// address.
MyAnsiString OsciChannelAddrTelegram(const TChannelSettings& Channel, int Index, std::int32_t OsciVersion);

// The message for the first value of an activated set-up that does not fit
// its telegram field, for Triggers trigger channels and Channels channels of
// the drive; empty when every value fits.
MyAnsiString OsciSetupFieldError(const TGeneralSettings& Settings, std::int32_t OsciVersion, int Triggers,
                                 int Channels);

} // namespace vo
