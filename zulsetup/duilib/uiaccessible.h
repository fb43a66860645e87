// Toolkit-internal: Microsoft Active Accessibility for a skinned window. One object
// answers for the window (CHILDID_SELF) and every control as a simple child element;
// child ids are positions in tree order, counted from 1.
#pragma once

#include <windows.h>
#include <oleacc.h>

namespace DuiLib {

class CPaintManagerUI;
class CControlUI;

// Posted to the window: run the default action of child wParam outside the caller's
// cross-process call (a click may open a modal box).
const UINT kActivateMessage = WM_APP + 0x3F01;

IAccessible* CreateAccessible(CPaintManagerUI& manager);
// What WM_GETOBJECT returns for `accessible` (0 when oleacc is not available).
LRESULT AccessibleResult(IAccessible* accessible, WPARAM wParam);
// The window is going away: later calls fail instead of touching it.
void DisconnectAccessible(IAccessible* accessible);
LONG AccessibleChildId(CPaintManagerUI& manager, CControlUI* control);
CControlUI* AccessibleChild(CPaintManagerUI& manager, LONG childId);

}  // namespace DuiLib
