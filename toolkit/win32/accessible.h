// The form's client area for screen readers: an IAccessible whose simple children (ids from 1)
// are the items of TForm::AccessibleItems after the form itself.
#pragma once

#include "toolkit/win32/win32.h"

namespace tk::win32 {

// A private message: runs the default action of item WPARAM from the message loop.
inline constexpr UINT kRunAccessibleAction = WM_APP + 1;

class AccessibleClient;

// Makes the object on first use; the window keeps one reference until it goes.
AccessibleClient* CreateAccessibleClient(HWND hwnd, TForm& form);
// The answer to WM_GETOBJECT for OBJID_CLIENT.
LRESULT AccessibleResult(AccessibleClient* client, WPARAM wparam);
// The window is going: later calls from clients that still hold the object fail.
void DisconnectAccessibleClient(AccessibleClient* client);

}  // namespace tk::win32
