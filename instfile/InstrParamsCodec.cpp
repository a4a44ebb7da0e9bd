/*
 * Translates the instrument parameter record between its byte image and tInstrParamValues.
 * Unpacking starts from a packed image of the defaults and lays the given bytes over it, so it
 * depends on PackInstrParams for whatever a short image leaves out. Both directions must keep the
 * same bit layout, or values would not survive a round trip.
 */
#include "instfile/InstrParamsCodec.h"

#include <cstring>

void UnpackInstrParams(const void* image, uint32_t size, tInstrParamValues& v)
{
    // Unread bytes keep the defaults of a new instrument.
    tInstrParamValues defaults;
    InstrParams r;
    PackInstrParams(defaults, r);
    if (image)
        memcpy(&r, image, size < sizeof(r) ? size : sizeof(r));

    v.word0 = r.word0;
    v.word2 = r.word2;
    v.word6 = r.word6;
    v.pitchBendRange = r.pitchBendRange;
    // Bit 0 is the piano release flag, bits 1 to 7 the low key and bits 8 to 14 the high key: the
    // defaults 28 and 35 pack to 56 + 8960 = 0x2338.
    v.pianoRelease = (r.keyRangeWord & 1) != 0;
    v.keyRangeLow = (r.keyRangeWord >> 1) & 0x7F;
    v.keyRangeHigh = (r.keyRangeWord >> 8) & 0x7F;
    v.word16 = r.word16;
    v.controllers[0].present = (r.controller1Number & 0x80) != 0;
    v.controllers[0].number = r.controller1Number & 0x7F;
    v.controllers[0].value = r.controller1Value & 0x7F;
    v.controllers[0].extraFlag = false;
    v.controllers[1].present = (r.controller2Number & 0x80) != 0;
    v.controllers[1].number = r.controller2Number & 0x7F;
    v.controllers[1].value = r.controller2Value & 0x7F;
    v.controllers[1].extraFlag = (r.controller2Value & 0x80) != 0;
    v.block.assign(r.block, r.block + sizeof(r.block));
}

void PackInstrParams(const tInstrParamValues& v, InstrParams& r)
{
    memset(&r, 0, sizeof(r));
    r.word0 = v.word0;
    r.word2 = v.word2;
    r.word6 = v.word6;
    r.pitchBendRange = uint16_t(v.pitchBendRange);
    r.keyRangeWord =
        uint16_t((v.pianoRelease ? 1 : 0) | (v.keyRangeLow & 0x7F) << 1 | (v.keyRangeHigh & 0x7F) << 8);
    r.word16 = v.word16;
    // An absent controller is written as two zero bytes.
    const tInitialController& c1 = v.controllers[0];
    if (c1.present) {
        r.controller1Number = uint8_t(0x80 | (c1.number & 0x7F));
        r.controller1Value = uint8_t(c1.value & 0x7F);
    }
    const tInitialController& c2 = v.controllers[1];
    if (c2.present) {
        r.controller2Number = uint8_t(0x80 | (c2.number & 0x7F));
        r.controller2Value = uint8_t((c2.value & 0x7F) | (c2.extraFlag ? 0x80 : 0));
    }
    // A longer block is cut to the record; a shorter one leaves the zeros of the memset behind it.
    size_t n = v.block.size() < sizeof(r.block) ? v.block.size() : sizeof(r.block);
    if (n)
        memcpy(r.block, v.block.data(), n);
}
