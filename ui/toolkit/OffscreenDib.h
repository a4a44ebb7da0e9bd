// The back buffer of a window tree: a bottom-up DIB section.
#pragma once

#include <windows.h>

class COffscreenDib
{
public:
    COffscreenDib() = default;
    COffscreenDib(const COffscreenDib&) = delete;
    COffscreenDib& operator=(const COffscreenDib&) = delete;
    ~COffscreenDib() { Free(); }

    // Replaces any previous section; true when the system made the bitmap.
    bool Create(int width, int height, int bitCount, DWORD compression);
    void Free();
    int GetWidth() const { return m_header != nullptr ? m_header->biWidth : 0; }
    int GetHeight() const { return m_header != nullptr ? m_header->biHeight : 0; }
    HBITMAP GetBitmap() const { return m_bitmap; }
    // Row y (from the top) of a 32-bit section.
    const DWORD* GetRow(int y) const;

private:
    void* m_bits = nullptr;
    HBITMAP m_bitmap = nullptr;
    BITMAPINFOHEADER* m_headerBlock = nullptr;
    BITMAPINFOHEADER* m_header = nullptr;
};
