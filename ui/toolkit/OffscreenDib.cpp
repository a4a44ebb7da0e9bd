/*
 * Owns a DIB section with its header and pixel pointer; Create frees the old set first, and the
 * sizes are read back from the header.
 */
#include "ui/toolkit/OffscreenDib.h"

bool COffscreenDib::Create(int width, int height, int bitCount, DWORD compression)
{
    Free();
    m_headerBlock = new BITMAPINFOHEADER{};
    m_header = m_headerBlock;
    m_header->biSize = sizeof(BITMAPINFOHEADER);
    m_header->biWidth = width;
    m_header->biHeight = height; // positive: bottom-up
    m_header->biPlanes = 1;
    m_header->biBitCount = static_cast<WORD>(bitCount);
    m_header->biCompression = compression;
    HWND desktop = ::GetDesktopWindow();
    HDC dc = ::GetDC(desktop);
    m_bitmap =
        ::CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(m_header), DIB_RGB_COLORS, &m_bits, nullptr, 0);
    ::ReleaseDC(desktop, dc);
    return m_bitmap != nullptr;
}

void COffscreenDib::Free()
{
    delete m_headerBlock;
    m_headerBlock = nullptr;
    m_header = nullptr;
    if (m_bitmap != nullptr)
        ::DeleteObject(m_bitmap);
    // The pixel memory goes with the bitmap, so row pointers taken earlier are dead after this.
    m_bitmap = nullptr;
    m_bits = nullptr;
}

const DWORD* COffscreenDib::GetRow(int y) const
{
    if (m_bits == nullptr || y < 0 || y >= GetHeight())
        return nullptr;
    const auto width = static_cast<size_t>(GetWidth());
    // Memory starts with the bottom row: at height 100, y = 0 is stored row 99. Width counts whole
    // DWORDs, one per pixel.
    return static_cast<const DWORD*>(m_bits) + (static_cast<size_t>(GetHeight() - 1 - y) * width);
}
