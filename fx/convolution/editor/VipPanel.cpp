#include "fx/convolution/editor/VipPanel.h"

BEGIN_MESSAGE_MAP(CVipPlaceholderPanel, CVipPanel)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()
