#pragma once

namespace view_testing
{

// JUCE ignores X errors in an application, such as those that a display
// without a window manager causes (properties named by atoms that only a
// window manager creates). A test program is no JUCE application, so without
// this Xlib's default handler would end it at the first window.
void ignoreXErrorsAsAnApplicationDoes();

} // namespace view_testing
