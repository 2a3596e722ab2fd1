/*
 * Replaces Xlib's process-wide error handler with one that ignores errors.
 */
#include "XErrors.h"

#include <X11/Xlib.h>

namespace view_testing
{

void ignoreXErrorsAsAnApplicationDoes()
{
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

} // namespace view_testing
