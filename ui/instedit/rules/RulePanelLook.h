// What the two rule editor panels share in their looks: the background they paint (the
// shared texture under a mirrored shade, edge lines and a shade along the bottom) and
// their controls' font.
#pragma once

#include "ui/toolkit/SharedImages.h"
#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

#include <windows.h>

namespace RulePanelLook {

constexpr Gdiplus::ARGB kShadeEdge = 0x28000201;
constexpr Gdiplus::ARGB kShadeMiddle = 0x30C4C2C0;

// The background texture, shared by the panels of one class: each class holds its own
// reference through a CSharedImagesUser.
CSharedImages& KeymapTexture();
CSharedImages& StackRuleTexture();

// Paints a panel's client area (width x height), clipped to `clip` when given.
void DrawBackground(Gdiplus::Graphics* graphics, const CSharedImages& texture, int width, int height,
                    const RECT* clip, bool bottomShade);

// Paints the whole panel window's client area with its texture and the bottom shade.
void DrawPanel(Gdiplus::Graphics* graphics, const CXS3BaseWnd& panel, const CSharedImages& texture,
               const RECT* clip);

// After a panel moved its controls without drawing: draws the panel's new picture and
// has each control show its part of it.
void ShowRelaidOut(CXS3BaseWnd& panel);

// Arial 10, bold, in pixels.
Gdiplus::Font* MakeFont();

} // namespace RulePanelLook
