#pragma once
// Qt 6.4 on X11 loses a window's activation when it is hidden and shown again
// quickly: the widgets layer drops the active window at the hide, but Qt's own
// focus window waits ~400 ms for a FocusIn before it lets go, and a FocusIn within
// that time changes nothing, so no activation follows. The filter here gives the
// activation back to the widget that holds the X focus.
namespace kavo::windows {

// Once, with the application object up; lasts for the run.
void mend_quick_reactivation();

}  // namespace kavo::windows
