// Note-on, voice allocation and stealing, note-off and release-trigger voices.
#include "engine/core/note/NoteHandler.h"

#include "engine/core/midi/RuleStorage.h"

#include <algorithm>
#include <cstring>

#include "engine/core/base/InstrumentFields.h"
#include "engine/core/base/SharedVoiceWords.h"
#include "engine/core/stream/StreamAccess.h"
#include "engine/core/voice/LiveVoices.h"
#include "engine/core/voice/VoiceTable.h"
#include "instfile/InstrFormat.h"

namespace {

using VoiceAllocation::Sounding;

bool ReadU32Packed(const tWaveRecord* w)
{
    return (w->bPacked[0] | w->bPacked[1] | w->bPacked[2] | w->bPacked[3]) != 0;
}

// Transition voices for a limit: a quarter (an even number) from 32 voices on, else half.
uint16_t ReserveFor(uint32_t limit, uint16_t maximum)
{
    uint32_t t = limit >= 32 ? (limit >> 2) & 0x3FFE : (limit >> 1) & 0x7FFE;
    if (t < 2)
        t = 2;
    if (maximum && t > maximum)
        t = maximum;
    return uint16_t(t);
}

} // namespace

CNoteHandler::CNoteHandler(CMidiProcessor* processor)
    : m_p(processor), m_e(processor->pEngine), m_voices(processor->pEngine->pVoiceTable)
{}

uint32_t CNoteHandler::Limit() const
{
    if (!m_voices)
        return 0;
    // Offline (an export) every note has the whole polyphony: the limit that adapts to how
    // far the streams are behind reads the disk's progress, which an offline render, at
    // the edge of the data it waited for, always finds behind, and which would make the
    // export depend on the machine's speed.
    uint32_t limit = m_e->lOfflineRender ? m_e->wVoiceCount : m_e->wVoiceCountReq;
    if (limit > m_e->dwVoiceTableCount)
        limit = m_e->dwVoiceTableCount;
    return limit;
}

uint32_t CNoteHandler::Reserve() const
{
    // Offline, the reserve the user set, not the one the adaptive limit scaled down.
    if (m_e->lOfflineRender && m_e->wTransitionVoicesMax)
        return m_e->wTransitionVoicesMax;
    return m_e->wTransitionVoices;
}

void CNoteHandler::Cut(const VoiceAllocation::tVoiceScan& scan, uint32_t index)
{
    if (Sounding(m_voices[index]) && !VoiceAllocation::Stolen(m_voices[index]))
        InterlockedIncrement(&m_e->lVoicesCut);
    VoiceAllocation::Mark(scan, index);
}

bool CNoteHandler::PairMode() const
{
    return (m_e->dwHostFlags & kHostFlagVoicePairs) != 0;
}

// The record handed out: remembered as the last, and in pair mode, when no voice of the
// note follows, the record after it is stolen if it still sounds as a second half.
uint16_t CNoteHandler::HandOut(const VoiceAllocation::tVoiceScan& scan, uint32_t index, bool moreFollow)
{
    m_e->wLastAllocVoice = uint16_t(index);
    const uint32_t next = index + 1;
    if (scan.bPairs && !moreFollow && next < scan.dwLimit && Sounding(m_voices[next]) &&
        (m_voices[next].dwVoiceFlags2 & kVf2SecondHalf))
        Cut(scan, next);
    return uint16_t(index);
}

void CNoteHandler::AdaptVoiceLimit()
{
    tLumoraEngine* e = m_e;
    if (!m_voices || e->wVoiceCountReq <= e->wActiveVoices)
        return;
    uint32_t streams = 0, load = 0;
    bool behind = false;
    const uint32_t count = e->wVoiceCount < e->dwVoiceTableCount ? e->wVoiceCount : e->dwVoiceTableCount;
    for (uint32_t i = 0; i < count; ++i) {
        const tVoiceRecord& v = m_voices[i];
        if (!(v.wVoiceFlags & kVfStreams))
            continue;
        if (v.wVoiceFlags & kVfNew)
            streams += (v.pStreamRecord && (v.pStreamRecord->dwStreamFlags & kStreamStereo)) ? 2 : 1;
        if (v.wVoiceFlags & kVfSettingUp) {
            load += 1;
        } else {
            const uint32_t l = (v.dwPitchRate & 0xFFFF) >> 13;
            load += l ? l : 1;
        }
        if (v.wEmptySegments > 2)
            behind = true;
    }
    uint32_t limit = e->wVoiceCountReq;
    bool changed = false;
    if (streams / 8 + streams / 4 + load >= e->wVoiceCountAlloc) {
        limit = e->wActiveVoices;
        changed = true;
    } else if (behind) {
        const uint32_t gap = limit - e->wActiveVoices;
        const uint32_t drop = (gap + 1) / 2;
        if (limit > drop) {
            limit -= drop;
            changed = true;
        }
    }
    if (!changed)
        return;
    if (limit < 4)
        limit = 4;
    e->wVoiceCountReq = uint16_t(limit);
    e->wTransitionVoices = ReserveFor(limit, e->wTransitionVoicesMax);
}

uint16_t CNoteHandler::AllocateVoice(uint32_t key, bool firstOfNote, bool moreFollow, uint32_t velocity,
                                     bool dontAllocate, const tDimRegionRecord* choice, int32_t* wasWide)
{
    if (dontAllocate || !m_voices)
        return kNoVoice;
    tLumoraEngine* e = m_e;
    if ((e->dwHostFlags & kHostFlagAdaptiveLimit) && (e->wEngineFlags & kEngineFlagStreamVisits) &&
        !e->lOfflineRender)
        AdaptVoiceLimit();
    const uint32_t limit = Limit();
    if (!limit) {
        InterlockedIncrement(&e->lNotesNotStarted);
        return kNoVoice;
    }
    const VoiceAllocation::tVoiceScan scan{m_voices, limit, PairMode()};
    // A note whose voices come one by one in pair mode plays each on a pair of records.
    const bool pairNote = scan.bPairs && !moreFollow;
    const VoiceAllocation::tNoteKey note{m_p->bChannel, m_p->pChannelBlock, key};
    if (firstOfNote)
        VoiceAllocation::ReleaseExclusive(scan, note, velocity, choice ? choice->wKeyGroup : 0);

    // A free record, with a quiet old voice released in advance when the reserve runs short.
    const int32_t candidate = VoiceAllocation::FreeRecord(scan, pairNote);
    if (candidate >= 0) {
        if (VoiceAllocation::ReserveShort(scan, pairNote, e->wActiveVoices, Reserve())) {
            const int32_t victim = VoiceAllocation::QuietOld(scan);
            if (victim >= 0 && victim != candidate)
                Cut(scan, uint32_t(victim));
        }
        return HandOut(scan, uint32_t(candidate), moreFollow);
    }

    // No free record: a victim is released in advance, and a stolen voice that has
    // finished its fast release is taken first.
    const int32_t victim = VoiceAllocation::PreStealVictim(scan);
    const int32_t finished = VoiceAllocation::FinishedStolen(scan);
    if (finished >= 0) {
        if (victim >= 0 && victim != finished)
            Cut(scan, uint32_t(victim));
        return HandOut(scan, uint32_t(finished), moreFollow);
    }

    // A hard steal, unless the content forbids it.
    const VoiceAllocation::tTakeOver taken =
        VoiceAllocation::TakeOverChoice(scan, note, firstOfNote, e->wLastAllocVoice);
    if (e->dwContentFlags & 0x1) {
        InterlockedIncrement(&e->lNotesNotStarted);
        return kNoVoice;
    }
    if (Sounding(m_voices[taken.dwIndex]) && !VoiceAllocation::Stolen(m_voices[taken.dwIndex]))
        InterlockedIncrement(&e->lVoicesCut);
    VoiceAllocation::TakeOver(m_voices[taken.dwIndex], wasWide);
    if (victim >= 0 && uint32_t(victim) != taken.dwIndex)
        Cut(scan, uint32_t(victim));
    if (!taken.bSameKey && VoiceAllocation::Overloaded(scan, pairNote, e->wActiveVoices)) {
        const int32_t second = VoiceAllocation::OverloadVictim(scan, note, firstOfNote);
        if (second >= 0 && uint32_t(second) != taken.dwIndex)
            Cut(scan, uint32_t(second));
    }
    return HandOut(scan, taken.dwIndex, moreFollow);
}

// ---------------------------------------------------------------------------------
// Note-on

void CNoteHandler::FillStream(tVoiceRecord& v, tStreamRecord* s, const tDimRegionRecord* choice, bool right,
                              tStreamRecord* firstChannel, const tInstrumentRecord* instrument)
{
    const tWaveRecord* w = choice->pWaveK;
    const tParamBlock* params = choice->pParamsK ? choice->pParamsK : choice->pParams;
    const bool stereo = (w->wFlags & kWaveStereo) != 0;
    const bool wide = (w->wFlags & kWave24Bit) != 0;
    const bool streams = (v.wVoiceFlags & kVfStreams) != 0;
    uint32_t flags = 0;
    s->pWave = const_cast<tWaveRecord*>(w);
    s->hFile = w->hFile;
    s->wVoiceIndex = v.wVoiceIndex;
    s->dwDataOffset = w->dwDataOffset;
    s->dwFilePos = w->dwReadPos;
    const uint64_t end = uint64_t(w->dwDataOffset) + w->dwDataBytes;
    s->dwBytesLeft = end > s->dwFilePos ? uint32_t(end - s->dwFilePos) : 0;
    s->dwFilled = 0;
    s->dwLoopSegBytes = 0;
    s->dwLoopSegCount = 0;
    s->dwLoopLength = s->dwLoopCount = s->dwLoopStartPos = s->dwLoopBlock = 0;
    s->pPartner = nullptr;
    if (stereo) {
        flags |= kStreamStereo;
        if (right && firstChannel) {
            firstChannel->pPartner = s;
            s->pPartner = firstChannel;
        }
    }
    if ((choice->wFlags & kDimHasLoop) && params && params->dwLoopCount && params->pLoopsK) {
        const tLoopRecord& loop = params->pLoopsK[0];
        const uint32_t frame = (wide ? 3 : 2) * (stereo ? 2 : 1);
        flags |= kStreamLoops;
        s->dwLoopLength = loop.dwLength;
        s->dwLoopStartPos = w->dwDataOffset + loop.dwStart * frame;
        // The reader counts samples from where the stream starts to the loop start.
        const uint32_t startSample =
            s->dwFilePos > w->dwDataOffset ? (s->dwFilePos - w->dwDataOffset) / frame : 0;
        if (loop.dwStart < startSample) {
            flags |= kStreamLoopReached;
            const uint64_t loopEnd = uint64_t(loop.dwStart) + loop.dwLength;
            s->dwLoopCount = loopEnd > startSample ? uint32_t(loopEnd - startSample) : loop.dwLength;
        } else {
            s->dwLoopCount = loop.dwStart - startSample;
        }
        if (choice->wFlags & kDimShortLoop)
            flags |= kStreamShortLoop;
    }
    if (ReadU32Packed(w))
        flags |= kStreamRepositioned;
    if (instrument->wFlags & kInstrKeyMapped)
        flags |= kStreamKeyMapped;
    if (wide)
        flags |= kStreamWide;
    if (ReadU32Packed(w)) {
        memcpy(s->bDecoder, &w->Decoder, sizeof(w->Decoder));
        s->dwBlocksLeft = s->dwBlocksLeft2 = w->dwBlocksLeft;
        memset(s->wUnpackWords, 0, sizeof(s->wUnpackWords));
    }
    // A refill visit still running on this stream (begun for the voice's last note) keeps
    // its busy bit and learns of the restart when it ends: the worker then starts the
    // stream again from the new position. Reading the busy bit and storing the new flags
    // is one step, so a visit that begins in between is not missed.
    SharedUpdate(s->dwStreamFlags, [&](uint32_t old) {
        const uint32_t busy = old & kStreamBusy;
        const uint32_t restart = busy && streams ? uint32_t(kStreamRestarted) : 0u;
        return flags | busy | restart;
    });
}

int32_t CNoteHandler::NoteOn(tInstrumentRecord* instrument, const tNoteValue& note, bool isKeyDown,
                             tStackMember* layer)
{
    const uint32_t key = note.dwKey, velocity = note.dwVelocity;
    // Keys past the per-key table have no region.
    if (key >= 128 || !instrument || !m_voices)
        return -1;
    tChoiceList list;
    list.bRetriggerFound = false;
    if (!instrument->pKeyRegionsK[key]) {
        KeyswitchKey(instrument, key);
        return -1;
    }
    tRegionRecord* region = instrument->pKeyRegionsK[key];
    if (SelectDimensionRegion(list, note, isKeyDown) != 0)
        return -1;
    list.dwIndex = 0;
    list.lRemaining = int32_t(list.dwCount);
    list.bPairs = list.dwCount > 1 && !(list.dwEntries > 1 && list.wEntry[1] == -1);
    tDimRegionRecord* choice = NextChoice(list, instrument, key, isKeyDown);
    if (!choice)
        return -1;
    const uint32_t limit = Limit();
    uint16_t v =
        AllocateVoice(key, !list.bRetriggerFound, list.lRemaining >= 1, velocity, false, choice, nullptr);
    if (v == kNoVoice)
        return -1;
    const int32_t first = v;
    const bool pairs = PairMode();
    const bool stereoNote = list.bPairs;
    bool secondChannel = false;
    tStreamRecord* firstStream = nullptr;
    for (uint32_t guard = 0; guard < limit; ++guard) {
        // From the set-up bit on, the disk worker begins no visit on the record; a visit
        // it began before may still be running, so the words it changes (the flags and
        // the empty-segment count) take interlocked updates below, and the take count
        // tells that visit to leave the voice and its stream alone.
        tVoiceRecord& r = m_voices[v];
        TakeVoiceRecord(r);
        r.wState = int16_t(kVoiceFree);
        SharedAnd(r.dwVoiceFlags2, uint32_t(~kVf2FastRelease));
        const tWaveRecord* wave = choice->pWaveK;
        if (!wave) {
            // The records placed so far would stay set up for ever: they go back free.
            for (int32_t i = first, n = 0; i >= 0 && uint32_t(i) < limit && n < int32_t(limit); ++n) {
                tVoiceRecord& placed = m_voices[i];
                SharedAnd(placed.wVoiceFlags, uint16_t(~kVfSettingUp));
                placed.wState = int16_t(kVoiceFree);
                i = (i == int32_t(v) || placed.lNextLinkedVoice == kNoLinkedVoice) ? -1
                                                                                   : placed.lNextLinkedVoice;
            }
            return -1;
        }
        // The ring still holds the record's last note: the disk worker silences what its
        // first fill does not write, and the render what it reaches before that fill.

        // Where the next channel or layer goes.
        int32_t next = -1;
        bool nextBySide = false;
        if (list.lRemaining > 0 && (list.lRemaining & 1)) {
            const uint32_t n = uint32_t(v) + 1;
            if (n < limit && (pairs || IsVoiceFree(m_voices[n])))
                nextBySide = true;
        }
        if (stereoNote)
            SharedOr(r.dwVoiceFlags2, uint32_t(kVf2SecondHalf));
        else
            SharedAnd(r.dwVoiceFlags2, uint32_t(~kVf2SecondHalf));
        tDimRegionRecord* nextChoice =
            list.lRemaining > 0 ? NextChoice(list, instrument, key, isKeyDown) : nullptr;
        if (nextChoice) {
            if (nextBySide) {
                next = int32_t(v) + 1;
            } else {
                const uint16_t a =
                    AllocateVoice(key, false, list.lRemaining >= 1, velocity, false, nextChoice, nullptr);
                if (a == kNoVoice || a == v) {
                    nextChoice = nullptr;
                    list.lRemaining = 0;
                } else {
                    next = a;
                }
            }
        }

        // Voice and stream.
        const tParamBlock* params = choice->pParamsK ? choice->pParamsK : choice->pParams;
        const bool wide = (wave->wFlags & kWave24Bit) != 0;
        const bool inMemory = (wave->wFlags & kWaveInHead) != 0;
        const bool hasLoop = (choice->wFlags & kDimHasLoop) != 0;
        const bool loopInMemory = (choice->wFlags & kDimLoopInHead) != 0;
        const bool right = secondChannel && (wave->wFlags & kWaveStereo);
        r.wVoiceIndex = v;
        r.dwKeyGroup = choice->wKeyGroup;
        SharedStore(r.wEmptySegments, uint16_t(0));
        r.wStreamWork[0] = r.wStreamWork[1] = 0;
        r.pSampleBase = right ? wave->pHeadRightK : wave->pHeadLeftK;
        r.lEndOffset = int32_t(wave->dwLengthPerChannel);
        r.pDimRegion = choice;
        r.pInstrumentParams = instrument->Params;
        r.pInstrumentParams2 = instrument->Params + InstrumentFields::kImageWord16;
        r.pRegion = region;
        r.dwInstrumentSerial = instrument->bIndexInFile;
        r.pInstrument = instrument;
        r.pEngine = m_e;
        r.wPort = uint16_t(note.dwPort);
        r.pLayer = layer;
        r.lNextLinkedVoice = next >= 0 ? next : kNoLinkedVoice;
        r.dwHeadBytes = wave->dwHeadBytes;
        uint16_t vf =
            kVfStreams | kVfHeadStage | kVfPanMoves | kVfSettingUp | (right ? kVfRightChannel : kVfNew);
        if (instrument->wFlags & kInstrDoubleSegment) {
            vf |= kVfDoubleSegment;
            if (instrument->wFlags & kInstrTripleRefill)
                vf |= kVfTripleRefill;
        }
        uint32_t kind = wide ? kVf2Float : 0u;
        if (inMemory || loopInMemory) {
            if (loopInMemory) {
                vf |= kVfRightChannel | kVfNoRing;
                vf &= ~kVfNew;
            } else if (hasLoop) {
                vf |= kVfSecondLoopEnd;
            } else {
                vf |= kVfEndOneLeft;
                vf &= ~kVfNew;
                kind |= kVf2OneShot;
            }
        } else if (hasLoop) {
            vf |= kVfSecondLoopEnd;
        }
        SharedStore(r.wVoiceFlags, uint16_t(vf | kVfSettingUp));
        // An offline block looks at every voice before this one plays.
        LookAtEveryVoiceOffline(m_e);
        SharedUpdate(r.dwVoiceFlags2, [kind](uint32_t f) { return (f & ~(kVf2OneShot | kVf2Float)) | kind; });
        (void)params;
        tStreamRecord* s = r.pStreamRecordUser ? r.pStreamRecordUser : r.pStreamRecord;
        if (s) {
            FillStream(r, s, choice, right, firstStream, instrument);
            if (!secondChannel)
                firstStream = s;
        }
        if (!nextChoice || next < 0)
            break;
        // The other channel of a stereo wave plays the same sample's right side.
        secondChannel = stereoNote && !secondChannel;
        if (!stereoNote)
            firstStream = nullptr;
        choice = nextChoice;
        v = uint16_t(next);
    }
    return first;
}

// ---------------------------------------------------------------------------------
// Note-off

bool CNoteHandler::ReleaseVoice(tVoiceRecord& v, const tNoteValue& note)
{
    const CDimRegionParams p(static_cast<const tDimRegionRecord*>(v.pDimRegion));
    const bool defeat = p.Valid() && p.SustainDefeat();
    const tChannelRows* r = m_p->Rows();
    const bool pedalUp = !r || r->bSustain[note.dwChannel] < 64;
    const bool released = (v.wState < kEgDone && defeat) || pedalUp || (note.dwFlags & kMidiReleaseAll);
    v.wKeyState = released ? 0 : 2;
    return released;
}

bool CNoteHandler::IsVoiceOfNote(const tVoiceRecord& v, const tNoteValue& note,
                                 const tInstrumentRecord* instrument) const
{
    return v.wChannel == note.dwChannel && v.pChannelBlock == m_p->pChannelBlock && v.wKey == note.dwKey &&
           v.pInstrument == instrument;
}

bool CNoteHandler::HasReleaseTriggerDimension(const tInstrumentRecord* instrument, uint32_t key) const
{
    if (!instrument || key >= 128 || !instrument->pKeyRegionsK[key])
        return false;
    const tRegionRecord* region = instrument->pKeyRegionsK[key];
    const uint32_t slots = (instrument->wFlags & kInstrCurrentFormat) ? kRegionDims : 5;
    for (uint32_t s = 0; s < slots; ++s)
        if (region->Dims[s].bType == kDimReleaseTrigger && region->Dims[s].bBits)
            return true;
    return false;
}

int32_t CNoteHandler::ReleaseTriggerVelocity(const tInstrumentRecord* instrument, const tVoiceRecord& v) const
{
    // Only the "Release Trigger with Tracking" rule gives a velocity of its own: from the
    // level the release voice's envelope has (bit 1), or from its meter (bit 0).
    if (!instrument)
        return -1;
    const CRuleStorage rules = CRuleStorage::Blocks(const_cast<tInstrumentRecord*>(instrument));
    const int slot = rules.FindRuleHeader(kRuleTracking);
    if (slot < 0)
        return -1;
    const uint32_t bits = ReadU32(rules.Data(uint32_t(slot)), 0);
    if (bits & 2)
        return v.lEg1Level < 0x40000000 ? std::max(0, v.lEg1Level >> 23) : 127;
    if (bits & 1) {
        const uint32_t a = v.dwMeterLevel / (uint32_t(v.wVolume) + 1);
        return a < 1016 ? int32_t(a / 8 + 1) : 127;
    }
    return -1;
}

void CNoteHandler::NoteOff(int32_t voiceChain, const tNoteValue& note, tStackMember* layer,
                           tInstrumentRecord* instrument)
{
    if (!m_voices)
        return;
    const uint32_t limit = Limit();
    const uint32_t key = note.dwKey;
    if (voiceChain >= 0) {
        for (int32_t i = voiceChain, n = 0; i >= 0 && uint32_t(i) < limit && n < int32_t(limit); ++n) {
            tVoiceRecord& v = m_voices[i];
            ReleaseVoice(v, note);
            i = v.lNextLinkedVoice == kNoLinkedVoice ? -1 : v.lNextLinkedVoice;
        }
    } else if (!HasReleaseTriggerDimension(instrument, key) || (note.dwFlags & kMidiNoRetrigger)) {
        for (uint32_t i = 0; i < limit; ++i)
            if (Sounding(m_voices[i]) && IsVoiceOfNote(m_voices[i], note, instrument))
                ReleaseVoice(m_voices[i], note);
    } else {
        int32_t b = -1;
        int16_t refVelocity = 0;
        uint32_t refAge = 0;
        for (uint32_t i = 0; i < limit; ++i) {
            tVoiceRecord& v = m_voices[i];
            if (!Sounding(v) || !IsVoiceOfNote(v, note, instrument))
                continue;
            if (ReleaseVoice(v, note) && v.wVelocity >= 0) {
                if (b < 0)
                    b = int32_t(i);
                refVelocity = v.wVelocity;
                refAge = v.dwSamplesPlayed;
            }
        }
        if (b >= 0) {
            const tVoiceRecord reference = m_voices[b];
            const int32_t first = NoteOn(instrument, note, false, layer);
            if (first >= 0) {
                const CDimRegionParams p(static_cast<const tDimRegionRecord*>(m_voices[first].pDimRegion));
                const uint32_t s = p.Valid() ? p.ReleaseTriggerDecay() : 0;
                int32_t velocity = ReleaseTriggerVelocity(instrument, m_voices[first]);
                if (velocity < 0) {
                    const int64_t keep = 65535 - int64_t(refAge >> s);
                    velocity = int32_t((int64_t(refVelocity & 0x7F) * (keep > 0 ? keep : 0)) >> 16);
                }
                // The release voice sounds at the velocity it answers with; the note-off's
                // own velocity chose its records.
                tNoteValue release = note;
                release.dwVelocity = uint32_t(velocity) & 0x7F;
                const uint16_t saved = m_p->wVoice;
                StartVoice(uint16_t(first), release, true);
                m_p->wVoice = saved;
                for (int32_t i = first, n = 0; i >= 0 && uint32_t(i) < limit && n < int32_t(limit); ++n) {
                    tVoiceRecord& v = m_voices[i];
                    v.dwExpressionFlags = (v.dwExpressionFlags & ~uint32_t(kExprFilterB)) |
                                          (reference.dwExpressionFlags & kExprFilterB);
                    memcpy(v.fExpression, reference.fExpression, 12 * sizeof(float));
                    v.dwDefGlideLast = reference.dwDefGlideLast;
                    v.dwDefGlideNow = reference.dwDefGlideNow;
                    v.dwDefGlideTarget = reference.dwDefGlideTarget;
                    v.dwDefController = reference.dwDefController;
                    i = v.lNextLinkedVoice == kNoLinkedVoice ? -1 : v.lNextLinkedVoice;
                }
            }
        }
    }
    tMidiMonitor& m = m_e->MidiMonitor;
    if (key < 128)
        m.bKeyVelocity[key] = 0;
    const uint32_t port = m_p->dwPort < uint32_t(kEnginePorts) ? m_p->dwPort : 0;
    uint8_t& held = m.bNotesHeld[port][m_p->bChannel];
    const uint8_t before = held;
    if (held)
        --held;
    if (before > 1)
        return;
    uint8_t& loudest = m.bLoudest[port][m_p->bChannel];
    if (loudest == 254)
        loudest = 255;
    else
        m.bAllReleased[port][m_p->bChannel] = 1;
}
