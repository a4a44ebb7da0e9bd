#include "ui/toolkit/SkinColors.h"
CSkinColors* GetSkinColors()
{
    static CSkinColors s;
    return &s;
}
