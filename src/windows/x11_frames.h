#pragma once
// Qt on X11 learns where its window is when the window itself is configured,
// asking the server where it then lies. A reparenting window manager that
// configures the window inside a new frame before it moves the frame into place,
// and sends no word after (as openbox does when the place is the one asked
// for), leaves Qt with the frame's first place, the top-left corner, for as
// long as the window stays. The filter here watches the frames of the app's
// windows and tells each window where it lies whenever its frame moves.
namespace kavo::windows {

// Once, with the application object up; lasts for the run.
void follow_frame_moves();

}  // namespace kavo::windows
