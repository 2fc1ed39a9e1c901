#pragma once

// The mouse wheel scrolls panels; it changes a control's value only where the user chose that
// control. Qt hands the wheel to whatever control lies under the pointer (and gives it the
// focus on the way), so scrolling a panel past a picker, a slider or a number field would
// change the design under the user's hand. With the guard, such a control takes the wheel
// only while it has the keyboard's focus (the user clicked or tabbed into it); otherwise the
// wheel goes on to what holds it, which scrolls.
namespace WheelGuard {

// Puts the guard on the running application, once: for every picker (combo box), number field
// (spin box) and slider, made before or after the call.
void install();

} // namespace WheelGuard
