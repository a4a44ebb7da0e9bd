// The model's queries for the editor: names with their defaults, instruments, the
// pattern and filter tables, the file menu's entries, controller names and the bank
// list.
#include <gtest/gtest.h>

#include <cstring>

#include "fx/convolution/model/VPulseText.h"
#include "tests/fx/convolution/model/ModelTestRig.h"
#include "tests/support/MessageBoxRecorder.h"

namespace {

using namespace vpid;

// The entry starts zeroed and each copy stops one byte short of its field, so both texts are
// terminated and longer ones are cut. The channel counts from zero: 2 is shown as "ch3,4".
tVpInstrumentEntry Instrument(const char* name, const char* path, int channel)
{
    tVpInstrumentEntry e = {};
    strncpy(e.name, name, sizeof e.name - 1);
    strncpy(e.path, path, sizeof e.path - 1);
    e.channel = channel;
    return e;
}

TEST(ModelText, WideningSignExtendsAndNarrowingDoublesAmpersands)
{
    // The byte 0xE9 is negative as a signed char, so widening fills the upper bits with ones. The
    // cast to 16 bits below keeps the check independent of the size of wchar_t.
    const std::wstring wide = WidenText("A\xE9&");
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(uint16_t(wide[1]), 0xFFE9);
    EXPECT_EQ(NarrowText(wide), "A\xE9&");
    EXPECT_EQ(NarrowText(wide, true), "A\xE9&&");
    EXPECT_EQ(CompareNoCase("Hall.IIS", "hall.iis"), 0);
    EXPECT_LT(CompareNoCase("abc", "abd"), 0);
    EXPECT_EQ(CompareNoCase("ab", "abc"), 0); // equal up to the end of the first
    // The comparison is not symmetric: a first text that is a prefix of the second counts as
    // equal, but swapping the two gives a positive result. Callers must mind the order of the
    // arguments.
    EXPECT_GT(CompareNoCase("abc", "ab"), 0);
}

TEST(ModelQueries, DefaultsWithoutAFileLayer)
{
    tModelRig rig;
    // Cleared before Make, so the model has no file layer from the start. Each query below must
    // then answer with a fixed fallback.
    rig.engine.files = nullptr;
    CVPulseUIData& model = rig.Make();
    EXPECT_EQ(model.GetMicName(0, 1), L"??");
    EXPECT_EQ(model.GetPlacementSetName(), L"??");
    EXPECT_EQ(model.GetImageSource(-2, nullptr, nullptr, nullptr), L"??");
    EXPECT_EQ(model.GetMicCount(), 0);
    EXPECT_EQ(model.GetPresetCount(), 0);
    EXPECT_EQ(model.GetDefaultWetDry(), 100);
    EXPECT_EQ(model.GetDefaultPlacement(), 0);
    EXPECT_EQ(model.GetMicChannel(2), -1);
    // The master group reports its microphone even with no files, unlike the front group.
    EXPECT_TRUE(model.HasGroupMic(kMicGroupMaster, 0));
    EXPECT_FALSE(model.HasGroupMic(kMicGroupFront, 0));
    EXPECT_EQ(model.GetBankText(3, 1), "Invalid Bank (3)");
    EXPECT_EQ(model.GetBankFileName(3), "Invalid Bank File (3)");
    EXPECT_FALSE(model.HasImpulseSetHelp());
    EXPECT_EQ(model.RefreshBankList(1, 0), 0);
    int code = 0;
    EXPECT_EQ(model.GetPatternName(0, 0, -1, &code), "Invalid Pattern");
    EXPECT_EQ(code, 99);
    // The picture query falls back to the flat filter and its code 2, whereas the pattern name
    // above reports 99 for invalid.
    EXPECT_EQ(model.GetFilterPicture(0, 0, -1, &code), L"\\res\\pngs\\FilterFLAT.png");
    EXPECT_EQ(code, 2);
}

TEST(ModelQueries, NamesBanksAndDefaults)
{
    tModelRig rig;
    // A default of -1 makes the model choose the middle placement, by integer division: 5 / 2 = 2.
    rig.files.defaultPlacement = -1;
    CVPulseUIData& model = rig.Make();
    EXPECT_EQ(model.GetDefaultPlacement(), 2); // half of five placements
    EXPECT_EQ(model.GetDefaultWetDry(), 80);
    // Changed after Make and still seen by the next call, so the value is read afresh each time.
    // Anything above 100 is capped, here 130 to 100.
    rig.files.wetDry = 130;
    EXPECT_EQ(model.GetDefaultWetDry(), 100);
    EXPECT_EQ(model.GetBankText(1, 0), "C:\\banks\\Room.iis");
    EXPECT_EQ(model.GetBankText(1, 1), "Room");
    EXPECT_EQ(model.GetBankText(1, 2), "Room Set");
    // An unknown text selector gives the same message as an unknown bank, with the bank's number
    // in it and not the selector's.
    EXPECT_EQ(model.GetBankText(1, 5), "Invalid Bank (1)");
    EXPECT_EQ(model.GetBankText(9, 1), "Invalid Bank (9)");
    EXPECT_EQ(model.GetCurrentPlacementName(), L"0");
    EXPECT_EQ(model.GetGroupMicLabel(0, 1, 0), L"R");
}

TEST(ModelQueries, InstrumentTexts)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    // With an empty list the message comes whatever the index, and without a channel prefix
    // although one is asked for.
    EXPECT_EQ(model.GetInstrumentText(0, 0, true), "No Instruments Loaded");
    EXPECT_EQ(model.GetInstrumentText(5, 1, false), "No Instruments Loaded");
    rig.engine.instruments = {Instrument("Grand", "C:\\inst\\Grand.vxa", 0),
                              Instrument("Strings", "C:\\inst\\Str.vxa", 2),
                              Instrument("Horns", "Horns.vxa", 4)};
    // The second argument picks the name (0) or the path's last component (1), and the third puts
    // the channel pair in front.
    EXPECT_EQ(model.GetInstrumentText(0, 0, true), "ch1,2 : Grand");
    EXPECT_EQ(model.GetInstrumentText(1, 1, false), "Str.vxa");
    EXPECT_EQ(model.GetInstrumentText(2, 1, true), "ch5,6 : Horns.vxa");
    // An unknown field leaves the text empty but keeps the prefix, while an index past the end of
    // a filled list gives nothing at all.
    EXPECT_EQ(model.GetInstrumentText(1, 7, true), "ch3,4 : ");
    EXPECT_EQ(model.GetInstrumentText(3, 0, true), "");
    // A name that fills its field without a terminator is read up to the field's end.
    tVpInstrumentEntry full = Instrument("", "C:\\x.vxa", 0);
    // Overwrites the terminator too; the 256 characters expected below are the whole field.
    memset(full.name, 'n', sizeof full.name);
    rig.engine.instruments = {full};
    EXPECT_EQ(model.GetInstrumentText(0, 0, false), std::string(256, 'n'));
}

TEST(ModelQueries, PatternAndFilterNamesByCode)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    // One engine code is looked up in two separate tables. Codes 0, 2 and 4 exist in both, 6 takes
    // the engine's own text only for patterns, 7 only for filters, and 5 is invalid in both. In
    // "own 5 1 -1 4" the first three numbers are the engine's group index, the microphone and the
    // third argument; the last differs by query, 4 for a pattern name and 9 for a filter name.
    struct
    {
        int code;
        const char* pattern;
        int patternCode;
        const char* filter;
        int filterCode;
    } cases[] = {
        {2, "Cardoid", 2, "Flat", 2},
        {0, "Omni", 0, "LowFreq +6dB", 0},
        {4, "Figure 8", 4, "LowFreq -6dB", 4},
        {6, "own 5 1 -1 4", 6, "Invalid Filter", 99},
        {7, "Invalid Pattern", 99, "own 5 1 -1 9", 7},
        {5, "Invalid Pattern", 99, "Invalid Filter", 99},
    };
    for (const auto& c : cases) {
        rig.engine.attributeCode = c.code;
        // None of the expected codes is -5, so an output left unwritten by the first query would
        // show.
        int code = -5;
        EXPECT_EQ(model.GetPatternName(kMicGroupMaster, 1, -1, &code), c.pattern) << c.code;
        EXPECT_EQ(code, c.patternCode) << c.code;
        EXPECT_EQ(model.GetFilterName(kMicGroupMaster, 1, -1, &code), c.filter) << c.code;
        EXPECT_EQ(code, c.filterCode) << c.code;
    }
    rig.engine.attributeCode = 3;
    int code = 0;
    EXPECT_EQ(model.GetPatternPicture(kMicGroupCenter, 0, 2, &code), L"\\res\\pngs\\PatternBRAIN.png");
    EXPECT_EQ(model.GetFilterPicture(kMicGroupCenter, 0, 2, &code), L"\\res\\pngs\\FilterHiPass2.png");
    rig.engine.attributeCode = 6;
    // For code 6 the engine's own picture replaces the resource path; the wide group arrives as
    // index 1.
    EXPECT_EQ(model.GetPatternPicture(kMicGroupWide, 0, 2, &code), L"own 1 0 2 5");
    // The engine's group index: kinds 0 to 2 as they are, the centre 3, the master 5.
    EXPECT_EQ(model.GetPatternCount(kMicGroupSurround, 1), 21);
    // The expected counts carry the index that was passed: 21 is group 2 with microphone 1, and 30
    // is group 3 with microphone 0.
    EXPECT_EQ(model.GetPatternCount(kMicGroupCenter, 0), 30);
    EXPECT_EQ(model.GetFilterCount(kMicGroupMaster, 0), 150);
}

TEST(ModelQueries, FileChoicesAreEnabledByBankKindAndCascade)
{
    tModelRig rig;
    // These follow the rig's own two banks, so they become banks 2, 3 and 4 in the cases below.
    // The third field is the bank's kind.
    rig.files.banks.push_back({"C:\\banks\\Set.ini", "Ini", 0, "C:\\banks\\Set.ini", 5, 7});
    rig.files.banks.push_back({"C:\\inst\\Piano.vxa", "Piano", 2, "C:\\inst\\Piano.vxa", 5, 7});
    rig.files.banks.push_back({"C:\\banks\\Hall.fxb", "Hall bank", 3, "C:\\banks\\Hall.iis", 5, 7});
    CVPulseUIData& model = rig.Make();
    EXPECT_EQ(model.GetNumFileChoices(), 27);
    EXPECT_EQ(model.GetFileChoice(12, nullptr), "Edit Current FXB");
    EXPECT_EQ(model.GetFileChoice(27, nullptr), "");
    // A row's position is not its command number: the last row, 26, maps to 29.
    EXPECT_EQ(CVPulseUIData::GetFileChoiceCommand(26), 29);
    // Rows: Edit Current FXB (0x4C), Encode Context to IIS (0x74), New (0x4), About (0x1),
    // a separator; for banks of kind INI, IIS, instrument, bank file.
    struct
    {
        int bank;
        bool cascade;
        bool fxb, encode, fresh, about;
    } cases[] = {
        {2, false, false, true, true, true},   {0, false, true, false, true, true},
        {3, false, false, false, false, true}, {4, false, true, false, true, true},
        {0, true, false, false, true, true},
    };
    // The second and last cases share bank 0 and differ only in cascade, which turns the encode
    // entry off.
    for (const auto& c : cases) {
        rig.model->SelectBank(c.bank, 0, -1);
        rig.SetByte(kCascade, c.cascade ? 1 : 0);
        // Starts as the opposite of the expected answer, so the query has to write the flag to
        // pass.
        bool on = !c.fxb;
        model.GetFileChoice(12, &on);
        EXPECT_EQ(on, c.fxb) << c.bank << " " << c.cascade;
        model.GetFileChoice(14, &on);
        EXPECT_EQ(on, c.encode) << c.bank << " " << c.cascade;
        model.GetFileChoice(0, &on);
        EXPECT_EQ(on, c.fresh) << c.bank << " " << c.cascade;
        model.GetFileChoice(10, &on);
        EXPECT_EQ(on, c.about) << c.bank << " " << c.cascade;
        on = true;
        EXPECT_EQ(model.GetFileChoice(1, &on), std::string(49, '-'));
        EXPECT_FALSE(on);
    }
    // The label is built from the engine's state at each call, with the current mode on the left
    // and the one to switch to on the right.
    rig.engine.turbo = false;
    EXPECT_EQ(model.GetFileChoice(22, nullptr), "PureMode  --> TurboMode (recommended)");
    rig.engine.turbo = true;
    EXPECT_EQ(model.GetFileChoice(22, nullptr), "TurboMode --> PureMode  (not recommended)");
}

TEST(ModelQueries, ControllerNamesOfTheModel)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    model.OnControlRightClick(kInputRight, 1, 2);
    model.OnControlRightClick(kInputMaster, 1, 2);
    model.OnControlRightClick(kTailCutoff, 1, 2);
    model.OnControlRightClick(kStereoImage, 1, 2);
    // This control has no controller name, so six clicks leave five calls in the log.
    model.OnControlRightClick(kInputMode, 1, 2);
    model.OnControlRightClick(GroupId(kMicGroupFront, kGpPerspective + 2), 1, 2);
    // The whole log is compared, so order counts and an extra call fails. The first and last
    // entries both begin with 1 and are told apart by the second number.
    const std::vector<std::string> calls = {
        "AssignController 1 4 Input Level - Right", "AssignController 7 4 Input Level - Master",
        "AssignController 72 -1 Tail Extension Cutoff", "AssignController 126 -1 Simulated Stereo Image",
        "AssignController 1 1 Front Mic Group Perspective Right"};
    EXPECT_EQ(rig.engine.log, calls);
}

TEST(ModelQueries, EmptyBankListAsksOnceAndOpensTheConfiguration)
{
    tModelRig rig;
    CVPulseUIData& model = rig.Make();
    // The recorder is shared static state, so it is emptied here and again at the end to keep
    // boxes from leaking between tests.
    CMessageBoxRecorder::Reset();
    // Answers are set per refresh mode: modes 0 and 2 find nothing, and mode 3 finds four banks.
    rig.files.refreshAnswer[0] = 0;
    rig.files.refreshAnswer[2] = 0;
    rig.files.refreshAnswer[3] = 4;
    EXPECT_EQ(model.RefreshBankList(0, 0), 0);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    // Drops the modes recorded so far, so that the list checked below belongs to the next call
    // alone.
    rig.files.refreshModes.clear();
    // With 1 as first argument an empty result is not final: the model goes on through modes 2 and
    // 3 and returns the last answer, 4. Only one box appears although two modes came back empty.
    EXPECT_EQ(model.RefreshBankList(1, 0), 4);
    EXPECT_EQ(rig.files.refreshModes, (std::vector<int>{0, 2, 3}));
    ASSERT_EQ(CMessageBoxRecorder::Boxes().size(), 1u);
    EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].caption, "VexaPulse - No Bank Files Found");
    CMessageBoxRecorder::Reset();
}

} // namespace
