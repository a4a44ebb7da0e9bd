// The exported string class: narrow copies, copies of objects and formatting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "utils/TString.h"

// Puts wide text into _tstring by assignment, copying and formatting, then reads it back wide and
// narrow. The narrow text from GetString must match the latest wide text, whatever the object held
// before. Here the lengths go up, down, to empty and up again, so a buffer left too small or stale
// would show.
TEST(TString, NarrowCopyFollowsEveryAssignment)
{
    _tstring text;
    EXPECT_STREQ(L"", text.GetWideString());
    EXPECT_STREQ("", text.GetString());

    const wchar_t* sequence[] = {L"ab", L"a much longer name than before", L"x", L"",
                                 L"grows again past every earlier length"};
    for (const wchar_t* value : sequence) {
        text = value;
        // The texts are plain ASCII, so narrowing them one character at a time is exact.
        std::wstring wide(value);
        EXPECT_EQ(std::string(wide.begin(), wide.end()), text.GetString());
        EXPECT_STREQ(value, text.GetWideString());
    }
    text = static_cast<const wchar_t*>(nullptr);
    EXPECT_STREQ("", text.GetString());
}

TEST(TString, CopiesOwnTheirNarrowCopies)
{
    _tstring original;
    original = L"Grand Piano";
    const char* originalNarrow = original.GetString();
    {
        _tstring copy(original);
        _tstring assigned;
        assigned = L"something else";
        // Makes a narrow copy of the old text first, so the assignment below has one to replace.
        assigned.GetString();
        assigned = original;
        assigned = assigned; // self-assignment keeps the text
        EXPECT_STREQ("Grand Piano", copy.GetString());
        EXPECT_STREQ("Grand Piano", assigned.GetString());
        EXPECT_NE(originalNarrow, copy.GetString());
        EXPECT_NE(originalNarrow, assigned.GetString());

        copy = L"Upright";
        EXPECT_STREQ("Upright", copy.GetString());
    }
    // Both copies are gone and freed their own buffers; the original's is intact.
    EXPECT_STREQ("Grand Piano", original.GetString());
    // The source lies inside the object's own buffer: skipping the 6 characters of "Grand " leaves
    // "Piano". Freeing or overwriting that buffer before the copy would lose the text.
    original = original.GetWideString() + 6; // from its own text
    EXPECT_STREQ("Piano", original.GetString());
}

TEST(TString, TextTheLocaleCannotConvertStaysWholeAndTerminated)
{
    _tstring text;
    // The literal is split because b is a hex digit and would otherwise join the \x4E2D escape.
    text = L"a\x0416\x4E2D"
           L"b"; // Cyrillic and CJK: not in the C locale
    const char* narrow = text.GetString();
    // One byte per wide character; what stands in for the middle two is left open.
    EXPECT_EQ(4u, strlen(narrow));
    EXPECT_EQ('a', narrow[0]);
    EXPECT_EQ('b', narrow[3]);
    text = L"plain again";
    EXPECT_STREQ("plain again", text.GetString());
}

TEST(TString, FormatNarrowAndWideAndCutAt259)
{
    _tstring text;
    text.Format("%s %d-%02X", "Strings", 12, 10);
    EXPECT_STREQ(L"Strings 12-0A", text.GetWideString());
    text.Format(L"%s %d", L"Wide", 3); // %s takes wide text here
    EXPECT_STREQ(L"Wide 3", text.GetWideString());
    EXPECT_STREQ("Wide 3", text.GetString());

    // 400 characters run well past the limit, so both forms must cut the text and still terminate
    // it.
    std::string longNarrow(400, 'n');
    text.Format("%s", longNarrow.c_str());
    EXPECT_EQ(std::wstring(259, L'n'), text.GetWideString());
    EXPECT_EQ(std::string(259, 'n'), text.GetString());
    std::wstring longWide(400, L'w');
    text.Format(L"%ls", longWide.c_str());
    EXPECT_EQ(std::wstring(259, L'w'), text.GetWideString());
}
