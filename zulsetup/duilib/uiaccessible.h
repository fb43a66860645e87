// Toolkit-internal: Microsoft Active Accessibility for a skinned window. The window's
// object stands for the root control; below it only what a person perceives (controls
// that act, show a value or have a name), a named group or a list being an object of its
// own with its perceivable descendants as children. Child ids are the controls' own
// (CControlUI::GetAccId), stable while the window lives; children are enumerated
// through IEnumVARIANT.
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
