#include "view/Owner.h"

#include <windows.h>

namespace view
{

void setNativeOwner(void* window, void* owner)
{
    // An owned window: above its owner, minimised and closed with it.
    SetWindowLongPtrW(static_cast<HWND>(window), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
}

} // namespace view
