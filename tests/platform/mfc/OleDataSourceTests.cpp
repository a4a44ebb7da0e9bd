// A data source as a drop target meets it: the formats it offers, copies of its blocks
// that the taker owns, a block replaced by a later one of the same format, and the drag
// hook that stands in for the system's drag loop.
#include "MfcTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/mfc/OleDataSource.h"

// Names of its own: the sources of this program are compiled in batches.
namespace oledatasourcetest {

namespace {

HGLOBAL BlockOf(const std::string& text)
{
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, text.size());
    std::memcpy(::GlobalLock(block), text.data(), text.size());
    ::GlobalUnlock(block);
    return block;
}

std::string TextOf(HGLOBAL block)
{
    std::string text(static_cast<const char*>(::GlobalLock(block)), ::GlobalSize(block));
    ::GlobalUnlock(block);
    return text;
}

TEST(OleDataSource, OffersCopiesOfItsBlocksByFormat)
{
    const auto format = static_cast<CLIPFORMAT>(::RegisterClipboardFormatA("VXI test list"));
    COleDataSource source;
    source.CacheGlobalData(format, BlockOf("first"));
    source.CacheGlobalData(format, BlockOf("second")); // replaces the first
    source.CacheGlobalData(CF_TEXT, BlockOf("text"));

    COleDataObject data;
    data.Attach(source.GetInterface(), FALSE);
    EXPECT_TRUE(data.IsDataAvailable(format));
    EXPECT_FALSE(data.IsDataAvailable(CF_HDROP));
    for (int taken = 0; taken < 2; ++taken) {
        HGLOBAL block = data.GetGlobalData(format);
        ASSERT_NE(nullptr, block);
        EXPECT_EQ("second", TextOf(block));
        ::GlobalFree(block); // the taker's copy
    }
    // Only global memory is offered.
    FORMATETC stream{format, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
    EXPECT_NE(S_OK, source.GetInterface()->QueryGetData(&stream));

    IEnumFORMATETC* formats = nullptr;
    ASSERT_EQ(S_OK, source.GetInterface()->EnumFormatEtc(DATADIR_GET, &formats));
    FORMATETC listed[4] = {};
    ULONG count = 0;
    formats->Next(4, listed, &count);
    formats->Release();
    ASSERT_EQ(2u, count);
    EXPECT_EQ(format, listed[0].cfFormat);
    EXPECT_EQ(CF_TEXT, listed[1].cfFormat);

    source.Empty();
    EXPECT_FALSE(data.IsDataAvailable(format));
}

TEST(OleDataSource, TheDragHookTakesTheDragAndAnswersItsEffect)
{
    COleDataSource source;
    source.CacheGlobalData(CF_TEXT, BlockOf("dragged"));
    std::string seen;
    DWORD allowed = 0;
    AfxDragDropHook previous = AfxSetDragDropHook([&](IDataObject* data, DWORD effects) {
        allowed = effects;
        COleDataObject object;
        object.Attach(data, FALSE);
        HGLOBAL block = object.GetGlobalData(CF_TEXT);
        seen = block != nullptr ? TextOf(block) : "";
        ::GlobalFree(block);
        return DWORD(DROPEFFECT_MOVE);
    });
    EXPECT_EQ(DWORD(DROPEFFECT_MOVE), source.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE));
    AfxSetDragDropHook(std::move(previous));
    EXPECT_EQ("dragged", seen);
    EXPECT_EQ(DWORD(DROPEFFECT_COPY | DROPEFFECT_MOVE), allowed);
}

} // namespace

} // namespace oledatasourcetest
