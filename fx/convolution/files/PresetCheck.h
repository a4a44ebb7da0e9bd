// The check every preset record passes before it is used, whether it comes from a bank,
// a preset file, an instrument file or a host chunk: it must have been made for this
// effect and not be too old. Records of the older formats are upgraded in place, step by
// step, to the current format; this is the only place that knows their layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// `record` holds `size` bytes, which must be kPresetRecordSize (an older, shorter record
// is padded by its reader first). 0 when the record can be used (upgraded when it was
// older); 13 when it cannot, with the reason in *message when given. A record refused
// by the effect or version check is unchanged; one refused by an upgrade step keeps the
// steps before it.
int CheckPresetRecord(uint8_t* record, size_t size, std::string* message);
