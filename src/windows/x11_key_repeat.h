#pragma once
// A held key reaches the pages as one press and its repeats on X11, whatever Qt's
// own guess: the X server is asked for repeats as presses without releases, and
// a press of a key that is already down is passed on marked as a repeat.
namespace kavo::windows {

// Once, with the application object up; lasts for the run.
void mark_key_repeats();

}  // namespace kavo::windows
