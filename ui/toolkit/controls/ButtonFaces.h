// A three-slice button's face as one picture: the left cap, the middle laid side by
// side across the span and the right cap copied into a single bitmap. Each picture a
// GDI+ graphics on a window's DC draws costs a temporary DIB section and a blend of its
// own, so a button drawn from its slices costs a dozen of them and one drawn from its
// face one; the rack's sixteen strips draw some two hundred buttons when the editor
// opens.
//
// The face's pixels are the slices' own bytes (no blending while joining), so drawing it
// gives what drawing the slices gives. Slices that cannot be joined that way (caps wider
// than the button, slices of different heights or pixel formats) have no face: the
// caller draws them one by one as before.
//
// Faces are shared by every button with the same slices and width, and freed when the
// last user goes. They are found by the slices' addresses: slices must stay while any
// user that was there when their face was made stays (the buttons' shared pictures stay
// while any button does), or a later picture at the same address would find their face.
#pragma once

#include <windows.h>

#include <gdiplus.h>

class CButtonFaces
{
public:
    // The face of the slices at `width`, or null when they cannot be joined exactly.
    static Gdiplus::Bitmap* Get(Gdiplus::Bitmap* left, Gdiplus::Bitmap* middle, Gdiplus::Bitmap* right,
                                int width);
    // The slices drawn one by one at the origin, as a face holds them: the left cap, the
    // middle laid across the span, the right cap (middle and right may be missing).
    // Answers the middle's height, 0 without one.
    static int DrawSlices(Gdiplus::Graphics* graphics, Gdiplus::Bitmap* left, Gdiplus::Bitmap* middle,
                          Gdiplus::Bitmap* right, int width);
    // Faces held now, and their users.
    static int Count();
    static int Users();

    // Users: the faces are freed when the last one goes.
    static void AddRef();
    static void Release();
    // Above this many faces the cache starts again (a rack resized many times over would
    // otherwise keep a face for every width it passed through).
    static constexpr int kMaxFaces = 256;
};

// Holds one reference to the faces for the life of an object.
class CButtonFacesUser
{
public:
    CButtonFacesUser() { CButtonFaces::AddRef(); }
    ~CButtonFacesUser() { CButtonFaces::Release(); }
    CButtonFacesUser(const CButtonFacesUser&) = delete;
    CButtonFacesUser& operator=(const CButtonFacesUser&) = delete;
};
