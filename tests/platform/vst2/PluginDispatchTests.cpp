// A test plug-in and editor driven only through the effect record, as a host drives
// them, with a scripted host callback on the other side.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/vst2/AudioEffectX.h"

namespace {

// ---- Scripted host -----------------------------------------------------------------------

struct tHostCall
{
    AEffect* effect;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    // The address alone is kept, so a test may compare it but can't see what it pointed to once
    // the call has returned.
    void* ptr;
    float opt;
};

// Every call is appended in order and gets the same answer, so a test sets answer first and reads
// calls afterwards.
struct tScriptedHost
{
    std::vector<tHostCall> calls;
    VstIntPtr answer = 0;
};
// The callback reaches its script through this global and doesn't check it for null. The fixture
// builds its plug-in before SetUp() sets the pointer, so a host call from the plug-in's
// constructor would dereference null.
tScriptedHost* g_host = nullptr;

VstIntPtr VSTCALLBACK ScriptedHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                           void* ptr, float opt)
{
    g_host->calls.push_back({effect, opcode, index, value, ptr, opt});
    return g_host->answer;
}

// ---- Test plug-in and editor: every virtual logs its call ---------------------------

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text is cut at 255 characters plus the terminator, so a longer log line would lose its end.
// The attribute on the declaration lets the compiler check arguments against the format.
std::string Format(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

class CProbeEditor : public AEffEditor
{
public:
    // Both the log and the flag are held by reference and must outlive the editor, because the
    // destructor still writes the flag.
    CProbeEditor(AudioEffect* owner, std::vector<std::string>& log, bool& deleted)
        : AEffEditor(owner), m_log(log), m_deleted(deleted)
    {
        // The order is top, left, bottom, right: the editor test reads 603 back as bottom and 850
        // as right.
        m_rect = {0, 0, 603, 850};
    }
    ~CProbeEditor() override { m_deleted = true; }

    // The caller gets the address of the editor's own member, so the rectangle stays valid only as
    // long as the editor lives.
    bool getRect(ERect** rect) override
    {
        m_log.push_back("getRect");
        *rect = &m_rect;
        return true;
    }
    bool open(void* ptr) override
    {
        m_log.push_back(Format("open %p", ptr));
        systemWindow = ptr;
        return true;
    }
    void close() override
    {
        m_log.push_back("close editor");
        // This override leaves the window state to the base class. The editor test expects
        // isOpen() to be false afterwards.
        AEffEditor::close();
    }
    void idle() override { m_log.push_back("idle"); }
    bool onKeyDown(VstKeyCode& key) override
    {
        m_log.push_back(Format("keyDown %d %d %d", key.character, key.virt, key.modifier));
        return true;
    }
    // The result differs from onKeyDown() on purpose of comparison: the test expects 1 for key
    // down and 0 for key up, so a fixed answer from the dispatcher would show.
    bool onKeyUp(VstKeyCode& key) override
    {
        m_log.push_back(Format("keyUp %d %d %d", key.character, key.virt, key.modifier));
        return false;
    }
    bool setKnobMode(VstInt32 mode) override
    {
        m_log.push_back(Format("knobMode %d", mode));
        return true;
    }

    ERect m_rect;

private:
    std::vector<std::string>& m_log;
    bool& m_deleted;
};

// Overrides write one log entry per call, apart from getParameter() and getVendorVersion(), whose
// results alone identify them. Their return values vary so that a test can tell a forwarded result
// from a constant.
class CProbePlugin : public AudioEffectX
{
public:
    // The base gets 2 programs and 3 parameters, the counts the record test expects. The flag is
    // optional, for instances whose deletion nobody watches.
    CProbePlugin(audioMasterCallback master, bool* deleted = nullptr)
        : AudioEffectX(master, 2, 3), m_deleted(deleted)
    {}
    ~CProbePlugin() override
    {
        if (m_deleted != nullptr)
            *m_deleted = true;
    }

    void open() override { log.push_back("open"); }
    void close() override { log.push_back("close"); }
    void suspend() override { log.push_back("suspend"); }
    void resume() override { log.push_back("resume"); }
    void setProgram(VstInt32 program) override
    {
        log.push_back(Format("setProgram %d", program));
        // The base call stores the number. Without it effGetProgram could not report the program
        // that an earlier effSetProgram chose.
        AudioEffectX::setProgram(program);
    }
    void setProgramName(char* name) override { log.push_back(Format("setProgramName %s", name)); }
    void getProgramName(char* name) override
    {
        log.push_back("getProgramName");
        // The length counts characters without the terminator, hence the minus one for a buffer of
        // kVstMaxProgNameLen.
        vst_strncpy(name, "Init", kVstMaxProgNameLen - 1);
    }
    void setParameter(VstInt32 index, float value) override
    {
        log.push_back(Format("setParameter %d %g", index, value));
    }
    // Gives 0.75 for index 3. It stays out of the log, so the callback test finds only the
    // processReplacing and setParameter entries.
    float getParameter(VstInt32 index) override { return 0.25f * float(index); }
    void setSampleRate(float rate) override
    {
        log.push_back(Format("setSampleRate %g", rate));
        AudioEffectX::setSampleRate(rate);
    }
    void setBlockSize(VstInt32 frames) override
    {
        log.push_back(Format("setBlockSize %d", frames));
        AudioEffectX::setBlockSize(frames);
    }
    // Hands out the address of the member array rather than a copy, so the data belongs to the
    // plug-in and lasts as long as it does.
    VstInt32 getChunk(void** data, bool isPreset) override
    {
        log.push_back(Format("getChunk %d", isPreset));
        *data = m_chunk;
        return sizeof(m_chunk);
    }
    // Only the address and size are logged and the data is never read, so a test may pass a null
    // pointer or a made-up size.
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override
    {
        log.push_back(Format("setChunk %p %d %d", data, byteSize, isPreset));
        return 1;
    }
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override
    {
        // Only the first channel is touched, and only the given number of frames, so samples past
        // that count must keep their old values.
        log.push_back(Format("processReplacing %d", frames));
        for (VstInt32 i = 0; i < frames; ++i)
            outputs[0][i] = inputs[0][i] * 2.0f;
    }
    VstInt32 processEvents(VstEvents* events) override
    {
        // The whole list becomes one log entry, with each event appended as type@offset and three
        // hex bytes.
        std::string text = Format("processEvents %d", events->numEvents);
        for (VstInt32 i = 0; i < events->numEvents; ++i) {
            // The type is printed but not checked before the cast, so this override suits only
            // lists made of VstMidiEvent records.
            const VstMidiEvent* e = reinterpret_cast<const VstMidiEvent*>(events->events[i]);
            // The casts matter where char is signed: a status byte of 0x90 would otherwise be
            // sign-extended and print as FFFFFF90 instead of 90.
            text += Format(" [%d@%d %02X %02X %02X]", e->type, e->deltaFrames, uint8_t(e->midiData[0]),
                           uint8_t(e->midiData[1]), uint8_t(e->midiData[2]));
        }
        log.push_back(text);
        return 1;
    }
    // The arguments arrive swapped against the opcode: its value is the category and its index is
    // the program. Index 0 with value 5 therefore logs "5 0" and succeeds, while index 1 with
    // value 0 logs "0 1" and fails.
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override
    {
        log.push_back(Format("getProgramNameIndexed %d %d", category, index));
        return index == 0;
    }
    bool getOutputProperties(VstInt32 index, VstPinProperties* props) override
    {
        log.push_back(Format("getOutputProperties %d", index));
        // Labels count from one, so pin index 31 reads "Out 32".
        snprintf(props->label, sizeof(props->label), "Out %d", index + 1);
        props->flags = kVstPinIsActive;
        return true;
    }
    bool getEffectName(char* name) override
    {
        log.push_back("getEffectName");
        vst_strncpy(name, "Probe", kVstMaxEffectNameLen - 1);
        return true;
    }
    bool getVendorString(char* text) override
    {
        log.push_back("getVendorString");
        return false;
    }
    bool getProductString(char* text) override
    {
        log.push_back("getProductString");
        return true;
    }
    VstInt32 getVendorVersion() override { return 1000; }
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) override
    {
        log.push_back(Format("vendorSpecific %d %lld %p %g", index, (long long)value, ptr, opt));
        // The result depends on the index, which proves that it travels both ways: 4099 gives 99
        // and 4096 gives 96.
        return index - 4000;
    }
    VstInt32 canDo(char* text) override
    {
        log.push_back(Format("canDo %s", text));
        // The negative answer checks that the dispatcher passes the sign on rather than reducing
        // the result to 0 or 1.
        return std::strcmp(text, "receiveVstEvents") == 0 ? 1 : -1;
    }
    VstInt32 getMidiProgramName(VstInt32 channel, MidiProgramName* name) override
    {
        log.push_back(Format("getMidiProgramName %d", channel));
        return 1;
    }
    VstInt32 getCurrentMidiProgram(VstInt32 channel, MidiProgramName* current) override
    {
        log.push_back(Format("getCurrentMidiProgram %d", channel));
        return 0;
    }
    VstInt32 getMidiProgramCategory(VstInt32 channel, MidiProgramCategory* category) override
    {
        log.push_back(Format("getMidiProgramCategory %d", channel));
        return 1;
    }
    bool hasMidiProgramsChanged(VstInt32 channel) override
    {
        log.push_back(Format("hasMidiProgramsChanged %d", channel));
        return true;
    }
    bool getMidiKeyName(VstInt32 channel, MidiKeyName* keyName) override
    {
        log.push_back(Format("getMidiKeyName %d", channel));
        return false;
    }

    std::vector<std::string> log;
    // Eleven characters and the terminator make exactly 12 bytes, the size getChunk() reports
    // through sizeof.
    char m_chunk[12] = "chunk bytes";

private:
    bool* m_deleted;
};

// Owns one plug-in and its host script for each test. A test that destroys the plug-in itself must
// set m_closed, or TearDown() deletes it a second time.
class VstPluginTest : public ::testing::Test
{
protected:
    void SetUp() override { g_host = &m_host; }
    void TearDown() override
    {
        // The plug-in goes before g_host is cleared, so a host call made during its destruction
        // would still find the script.
        if (!m_closed)
            delete m_plugin;
        g_host = nullptr;
    }

    // The host's view: the record's dispatcher.
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f)
    {
        // The record is passed to its own dispatcher, since the callback is a plain function that
        // has no other way to find the object.
        return m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt);
    }

    tScriptedHost m_host;
    // Lives in the fixture rather than in the plug-in, so it can still be read after the plug-in
    // is gone.
    bool m_pluginDeleted = false;
    bool m_closed = false;
    CProbePlugin* m_plugin = new CProbePlugin(ScriptedHostCallback, &m_pluginDeleted);
    // Members are initialised in declaration order, so this must stay below m_plugin. The tests
    // don't use the record after deleting the plug-in.
    AEffect* m_effect = m_plugin->getAeffect();
};

// ---- Effect record -----------------------------------------------------------------------

TEST_F(VstPluginTest, EffectRecordCarriesTheCallbacksCountsAndFlags)
{
    // The bytes spell "VstP", with the first character in the highest byte.
    EXPECT_EQ(0x56737450, m_effect->magic);
    EXPECT_TRUE(IsVstEffect(m_effect));
    // The slot is untyped, so the cast must name AudioEffect rather than the probe's own class.
    EXPECT_EQ(m_plugin, static_cast<AudioEffect*>(m_effect->object));
    EXPECT_NE(nullptr, m_effect->process);
    EXPECT_NE(nullptr, m_effect->processReplacing);
    EXPECT_NE(nullptr, m_effect->setParameter);
    EXPECT_NE(nullptr, m_effect->getParameter);
    EXPECT_EQ(2, m_effect->numPrograms);
    EXPECT_EQ(3, m_effect->numParams);
    // The flag rows below compare the whole word, so they rely on starting from zero.
    EXPECT_EQ(0, m_effect->flags);

    m_plugin->setUniqueID(VstFourCC('V', 'x', 'a', '4'));
    m_plugin->setNumInputs(0);
    m_plugin->setNumOutputs(32);
    // V, x, a and 4 are 0x56, 0x78, 0x61 and 0x34, packed from the highest byte down.
    EXPECT_EQ(0x56786134, m_effect->uniqueID);
    EXPECT_EQ(0, m_effect->numInputs);
    EXPECT_EQ(32, m_effect->numOutputs);

    // Each set-up call sets exactly its own flag bit and clears it again.
    struct
    {
        std::function<void(CProbePlugin&, bool)> set;
        VstInt32 flag;
    } rows[] = {
        {[](CProbePlugin& p, bool on) { p.canProcessReplacing(on); }, 0x10},
        {[](CProbePlugin& p, bool on) { p.programsAreChunks(on); }, 0x20},
        {[](CProbePlugin& p, bool on) { p.isSynth(on); }, 0x100},
        {[](CProbePlugin& p, bool on) { p.hasClip(on); }, 0x2},
        {[](CProbePlugin& p, bool on) { p.hasVu(on); }, 0x4},
    };
    // Each flag is cleared before the next row sets its own, so a stray bit from any set-up call
    // fails the comparison.
    for (const auto& row : rows) {
        row.set(*m_plugin, true);
        EXPECT_EQ(row.flag, m_effect->flags);
        row.set(*m_plugin, false);
        EXPECT_EQ(0, m_effect->flags);
    }

    // The loop has just switched isSynth off again, so the category starts as unknown and changes
    // only with the next call.
    EXPECT_EQ(kPlugCategUnknown, Dispatch(effGetPlugCategory));
    m_plugin->isSynth(true);
    EXPECT_EQ(kPlugCategSynth, Dispatch(effGetPlugCategory));
    EXPECT_EQ(2400, Dispatch(effGetVstVersion));
}

// ---- Opcodes to virtual calls ----------------------------------------------------------

TEST_F(VstPluginTest, DispatcherTurnsOpcodesIntoVirtualCalls)
{
    // Serves as the new program name, as the chunk address and as the buffer for the text opcodes.
    char text[kVstMaxNameLen] = "Lead";
    char receive[] = "receiveVstEvents";
    char other[] = "receiveVstTimeInfo";
    char vendor[] = "question";
    MidiProgramName program = {};
    MidiProgramCategory category = {};
    MidiKeyName key = {};
    // Addresses differ from run to run, so the expected entries are built with the same %p
    // formatting the probe uses.
    const std::string vendorLog = Format("vendorSpecific 4099 7 %p 3", static_cast<void*>(vendor));
    const std::string chunkLog = Format("setChunk %p 260 1", static_cast<void*>(text));

    // The rows share one plug-in and run in order, so state carries over: program 1 is set, the
    // attempts at 2 and -1 are refused because only 0 and 1 exist, and effGetProgram then still
    // answers 1.
    struct
    {
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr value;
        void* ptr;
        float opt;
        std::string log; // empty: no virtual call
        VstIntPtr result;
    } rows[] = {
        {effOpen, 0, 0, nullptr, 0, "open", 0},
        {effSetProgram, 0, 1, nullptr, 0, "setProgram 1", 0},
        {effSetProgram, 0, 2, nullptr, 0, "", 0},  // past the program count
        {effSetProgram, 0, -1, nullptr, 0, "", 0}, // negative
        {effGetProgram, 0, 0, nullptr, 0, "", 1},  // the program set above
        {effSetProgramName, 0, 0, text, 0, "setProgramName Lead", 0},
        {effSetSampleRate, 0, 0, nullptr, 48000.0f, "setSampleRate 48000", 0},
        {effSetBlockSize, 0, 512, nullptr, 0, "setBlockSize 512", 0},
        {effMainsChanged, 0, 1, nullptr, 0, "resume", 0},
        {effMainsChanged, 0, 0, nullptr, 0, "suspend", 0},
        {effSetChunk, 1, 260, text, 0, chunkLog, 1},
        {effGetProgramNameIndexed, 0, 5, text, 0, "getProgramNameIndexed 5 0", 1},
        {effGetProgramNameIndexed, 1, 0, text, 0, "getProgramNameIndexed 0 1", 0},
        {effGetVendorString, 0, 0, text, 0, "getVendorString", 0},
        {effGetProductString, 0, 0, text, 0, "getProductString", 1},
        {effGetVendorVersion, 0, 0, nullptr, 0, "", 1000},
        {effVendorSpecific, 4099, 7, vendor, 3.0f, vendorLog, 99},
        {effVendorSpecific, 4105, 0, nullptr, 0, Format("vendorSpecific 4105 0 %p 0", nullptr), 105},
        {effCanDo, 0, 0, receive, 0, "canDo receiveVstEvents", 1},
        {effCanDo, 0, 0, other, 0, "canDo receiveVstTimeInfo", -1},
        {effGetMidiProgramName, 3, 0, &program, 0, "getMidiProgramName 3", 1},
        {effGetCurrentMidiProgram, 15, 0, &program, 0, "getCurrentMidiProgram 15", 0},
        {effGetMidiProgramCategory, 0, 0, &category, 0, "getMidiProgramCategory 0", 1},
        {effHasMidiProgramsChanged, 4, 0, nullptr, 0, "hasMidiProgramsChanged 4", 1},
        {effGetMidiKeyName, 9, 0, &key, 0, "getMidiKeyName 9", 0},
        {effEditIdle, 0, 0, nullptr, 0, "", 0}, // no editor set
        {effShellGetNextPlugin, 0, 0, text, 0, "", 0},
        {999, 0, 0, text, 0, "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Format("opcode %d index %d value %lld", row.opcode, row.index, (long long)row.value));
        // Clearing here lets each row compare the complete log, so an additional virtual call
        // fails as surely as a missing one.
        m_plugin->log.clear();
        EXPECT_EQ(row.result, Dispatch(row.opcode, row.index, row.value, row.ptr, row.opt));
        // The streamed front() is evaluated only when the expectation fails, that is when the log
        // has an entry, so it never reads an empty vector.
        if (row.log.empty())
            EXPECT_TRUE(m_plugin->log.empty()) << m_plugin->log.front();
        else
            EXPECT_EQ(std::vector<std::string>{row.log}, m_plugin->log);
    }
    // Both values come from rows in the table and show that the base class stored what the opcodes
    // delivered.
    EXPECT_EQ(48000.0f, m_plugin->getSampleRate());
    EXPECT_EQ(512, m_plugin->getBlockSize());
}

TEST_F(VstPluginTest, AnswersReachTheHostThroughItsPointers)
{
    void* chunk = nullptr;
    // The result is the byte count and the address comes back through the pointer. Index 1 selects
    // the preset form, logged as "getChunk 1".
    EXPECT_EQ(12, Dispatch(effGetChunk, 1, 0, &chunk));
    EXPECT_EQ(m_plugin->m_chunk, chunk);
    EXPECT_EQ(std::vector<std::string>{"getChunk 1"}, m_plugin->log);

    char name[kVstMaxEffectNameLen] = {};
    EXPECT_EQ(1, Dispatch(effGetEffectName, 0, 0, name));
    EXPECT_STREQ("Probe", name);
    char program[kVstMaxProgNameLen] = {};
    // The answer is 0 although the name was written, because getProgramName() returns nothing.
    // effGetEffectName above passes on a bool instead.
    EXPECT_EQ(0, Dispatch(effGetProgramName, 0, 0, program));
    EXPECT_STREQ("Init", program);

    VstPinProperties pin = {};
    EXPECT_EQ(1, Dispatch(effGetOutputProperties, 31, 0, &pin));
    EXPECT_STREQ("Out 32", pin.label);
    EXPECT_EQ(kVstPinIsActive, pin.flags);

    // A MIDI list built by a host: two events reach the plug-in unchanged.
    VstMidiEvent notes[2] = {};
    // The casts are needed because 0x90 and 0x80 don't fit a signed char, and braces reject a
    // narrowing constant.
    const char bytes[2][3] = {{char(0x90), 60, 100}, {char(0x80), 60, 0}};
    // The first member is the event count that processEvents() reads. The block holds pointers
    // only, so notes must stay alive until the dispatch returns.
    tVstEventBlock<2> list = {2, 0, {}};
    for (int i = 0; i < 2; ++i) {
        notes[i].type = kVstMidiType;
        notes[i].byteSize = sizeof(VstMidiEvent);
        // Gives offsets 0 and 17, which must show up in the log as @0 and @17.
        notes[i].deltaFrames = 17 * i;
        std::memcpy(notes[i].midiData, bytes[i], 3);
        list.events[i] = reinterpret_cast<VstEvent*>(&notes[i]);
    }
    m_plugin->log.clear();
    EXPECT_EQ(1, Dispatch(effProcessEvents, 0, 0, list.AsEvents()));
    EXPECT_EQ(std::vector<std::string>{"processEvents 2 [1@0 90 3C 64] [1@17 80 3C 00]"}, m_plugin->log);
}

TEST_F(VstPluginTest, OpcodesThatNeedAPointerRefuseNone)
{
    // Several probe overrides use their pointer at once, such as strcmp in canDo() and numEvents
    // in processEvents(), so the refusal has to come before the virtual call.
    for (VstInt32 opcode :
         {effSetProgramName, effGetProgramName, effEditGetRect, effGetChunk, effProcessEvents,
          effGetProgramNameIndexed, effGetOutputProperties, effGetEffectName, effGetVendorString,
          effGetProductString, effCanDo, effGetMidiProgramName, effGetCurrentMidiProgram,
          effGetMidiProgramCategory, effGetMidiKeyName}) {
        EXPECT_EQ(0, Dispatch(opcode)) << opcode;
    }
    EXPECT_TRUE(m_plugin->log.empty());

    // The private protocol and the chunk restore decide about a null pointer themselves.
    EXPECT_EQ(96, Dispatch(effVendorSpecific, 4096));
    EXPECT_EQ(1, Dispatch(effSetChunk, 0, 0, nullptr));
    EXPECT_EQ(2u, m_plugin->log.size());
}

// ---- Editor --------------------------------------------------------------------------------

TEST_F(VstPluginTest, EditorOpcodesReachTheEditorObject)
{
    // Declared before the editor because it keeps references to both variables.
    std::vector<std::string> log;
    bool editorDeleted = false;
    auto* editor = new CProbeEditor(m_plugin, log, editorDeleted);
    m_plugin->setEditor(editor);
    // Setting the editor is what raises the flag. The exact comparison works because no other flag
    // has been set in this test.
    EXPECT_EQ(effFlagsHasEditor, m_effect->flags);
    EXPECT_EQ(m_plugin, editor->getEffect());

    ERect* rect = nullptr;
    EXPECT_EQ(1, Dispatch(effEditGetRect, 0, 0, &rect));
    // An assertion rather than an expectation, since the next lines dereference the pointer.
    ASSERT_EQ(&editor->m_rect, rect);
    EXPECT_EQ(850, rect->right);
    EXPECT_EQ(603, rect->bottom);

    // Any address will do as a window here, because the probe only stores and logs it.
    int window = 0;
    EXPECT_EQ(1, Dispatch(effEditOpen, 0, 0, &window));
    EXPECT_TRUE(editor->isOpen());
    EXPECT_EQ(0, Dispatch(effEditIdle));
    // The three parts of a key travel in index, value and opt: 'a' is logged as 97, then the
    // virtual key 3, then the modifier 4 converted from the float.
    EXPECT_EQ(1, Dispatch(effEditKeyDown, 'a', 3, nullptr, 4.0f));
    EXPECT_EQ(0, Dispatch(effEditKeyUp, 'a', 3, nullptr, 4.0f));
    EXPECT_EQ(1, Dispatch(effSetEditKnobMode, 0, 2));
    EXPECT_EQ(0, Dispatch(effEditClose));
    EXPECT_FALSE(editor->isOpen());
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((std::vector<std::string>{"getRect", Format("open %p", static_cast<void*>(&window)), "idle",
                                        "keyDown 97 3 4", "keyUp 97 3 4", "knobMode 2", "close editor"}),
              log);

    // Taken back, the editor is no longer the plug-in's to delete.
    m_plugin->setEditor(nullptr);
    EXPECT_EQ(0, m_effect->flags);
    // The same opcode answered 1 while the editor was set, so the 0 comes from its absence.
    EXPECT_EQ(0, Dispatch(effEditOpen, 0, 0, &window));
    delete m_plugin;
    // Tells TearDown() that the plug-in is already gone.
    m_closed = true;
    EXPECT_FALSE(editorDeleted);
    // Detached before the plug-in was deleted, the editor now belongs to the test.
    delete editor;
}

TEST_F(VstPluginTest, CloseOpcodeClosesAndDeletesThePluginWithItsEditor)
{
    std::vector<std::string> log;
    bool editorDeleted = false;
    // No pointer is kept, because the plug-in deletes the editor along with itself.
    m_plugin->setEditor(new CProbeEditor(m_plugin, log, editorDeleted));

    // Copied beforehand, since the record must not be read once effClose has deleted the plug-in.
    const AEffectDispatcherProc dispatch = m_effect->dispatcher;
    // The probe's log dies with the object, so only the result and the two deletion flags can be
    // checked afterwards.
    EXPECT_EQ(1, Dispatch(effClose));
    m_closed = true;
    EXPECT_TRUE(m_pluginDeleted);
    EXPECT_TRUE(editorDeleted);

    // A record without its object answers nothing.
    AEffect orphan = {};
    // With an object behind it this opcode would answer 1000, so 0 shows that the dispatcher
    // checked the object pointer first.
    EXPECT_EQ(0, dispatch(&orphan, effGetVendorVersion, 0, 0, nullptr, 0.0f));
}

// ---- Audio and parameter callbacks ----------------------------------------------------------

TEST_F(VstPluginTest, RecordCallbacksReachTheObject)
{
    float in[4] = {1, 2, 3, 4};
    // The nines mark samples nobody wrote: with 3 frames the first three become 2, 4 and 6 and the
    // fourth stays 9.
    float out[4] = {9, 9, 9, 9};
    float* inputs[] = {in};
    float* outputs[] = {out};

    m_effect->processReplacing(m_effect, inputs, outputs, 3);
    EXPECT_EQ((std::vector<float>{2, 4, 6, 9}), std::vector<float>(out, out + 4));

    // The accumulating slot of old hosts leaves the outputs as they are.
    m_effect->process(m_effect, inputs, outputs, 4);
    EXPECT_EQ((std::vector<float>{2, 4, 6, 9}), std::vector<float>(out, out + 4));

    m_effect->setParameter(m_effect, 2, 0.5f);
    // Exact comparison is fine here, since 0.25 and 0.75 have exact float representations.
    EXPECT_EQ(0.75f, m_effect->getParameter(m_effect, 3));
    EXPECT_EQ((std::vector<std::string>{"processReplacing 3", "setParameter 2 0.5"}), m_plugin->log);
}

// ---- Calls to the host --------------------------------------------------------------------

TEST_F(VstPluginTest, HostCallsCarryTheirOpcodeAndArguments)
{
    char question[] = "AreYouThere";
    struct
    {
        // Wraps methods with different return types in one signature. wantEvents() contributes no
        // result of its own, so its row supplies a fixed 0.
        std::function<VstIntPtr(CProbePlugin&)> call;
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr value;
        void* ptr;
        float opt;
        VstIntPtr result; // when the host answers 24
    } rows[] = {
        {[](CProbePlugin& p) {
             p.wantEvents();
             return VstIntPtr(0);
         },
         audioMasterWantMidi, 0, 1, nullptr, 0, 0},
        {[](CProbePlugin& p) { return VstIntPtr(p.sizeWindow(850, 640)); }, audioMasterSizeWindow, 850, 640,
         nullptr, 0, 1},
        {[](CProbePlugin& p) { return VstIntPtr(p.updateDisplay()); }, audioMasterUpdateDisplay, 0, 0,
         nullptr, 0, 1},
        {[&](CProbePlugin& p) { return p.hostVendorSpecific(2048, 3, question, 1.0f); },
         audioMasterVendorSpecific, 2048, 3, question, 1.0f, 24},
        {[](CProbePlugin& p) { return p.callHost(audioMasterVersion); }, audioMasterVersion, 0, 0, nullptr, 0,
         24},
    };
    // Neither 0 nor 1, so the rows can tell a raw answer, which stays 24, from one reduced to
    // success, which becomes 1.
    m_host.answer = 24;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.opcode);
        m_host.calls.clear();
        EXPECT_EQ(row.result, row.call(*m_plugin));
        // Must stop the test on failure, because the next line reads the first element.
        ASSERT_EQ(1u, m_host.calls.size());
        // Refers into the vector, so it must not be used after the clear() below.
        const tHostCall& c = m_host.calls[0];
        EXPECT_EQ(m_effect, c.effect);
        EXPECT_EQ(row.opcode, c.opcode);
        EXPECT_EQ(row.index, c.index);
        EXPECT_EQ(row.value, c.value);
        EXPECT_EQ(row.ptr, c.ptr);
        EXPECT_EQ(row.opt, c.opt);

        // A plug-in made without a host callback calls nothing and hears no.
        m_host.calls.clear();
        CProbePlugin alone(nullptr);
        // The same call on the unconnected plug-in has to yield 0 for every row, including those
        // that gave 1 or 24 before.
        EXPECT_EQ(0, row.call(alone));
        EXPECT_TRUE(m_host.calls.empty());
    }
}

// ---- Host-side helpers and text -------------------------------------------------------------

TEST(VstAbi, HostHelpersAndBoundedTextCopies)
{
    // The helper accepts a null record, and below a blank one with no dispatcher, and answers 0 in
    // both cases.
    EXPECT_EQ(0, VstDispatch(nullptr, effGetVendorVersion));
    AEffect blank = {};
    EXPECT_EQ(0, VstDispatch(&blank, effGetVendorVersion));
    EXPECT_FALSE(IsVstEffect(&blank));
    EXPECT_FALSE(IsVstEffect(nullptr));

    // Lives on the stack, so it must never be sent effClose, which deletes the object.
    CProbePlugin plugin(nullptr);
    EXPECT_EQ(1000, VstDispatch(plugin.getAeffect(), effGetVendorVersion));
    // Differs from the real mark only in the case of the last letter, 0x70 instead of 0x50.
    plugin.getAeffect()->magic = VstFourCC('V', 's', 't', 'p');
    EXPECT_FALSE(IsVstEffect(plugin.getAeffect()));

    char buffer[8];
    // Filling the buffer first means the terminator has to come from the copy and can't be there
    // by chance.
    std::memset(buffer, 'x', sizeof(buffer));
    vst_strncpy(buffer, "VXI Out: 1+2", sizeof(buffer) - 1);
    EXPECT_STREQ("VXI Out", buffer);
    vst_strncpy(buffer, "VXI", sizeof(buffer) - 1);
    // The limit applies to the total length, not to the added part: "VXI" leaves room for 4 of 7,
    // so only ": ch" is appended. Counting added characters would run past the 8 bytes.
    vst_strncat(buffer, ": ch 16", sizeof(buffer) - 1);
    EXPECT_STREQ("VXI: ch", buffer);
    // A null source counts as empty text and still clears what the buffer held.
    vst_strncpy(buffer, nullptr, sizeof(buffer) - 1);
    EXPECT_STREQ("", buffer);
}

} // namespace
