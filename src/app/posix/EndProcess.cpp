/*
 * Ends the process through _Exit; a waiting parent normally sees only the low eight bits, so -1
 * reads as 255.
 */
#include "app/EndProcess.h"

#include <cstdlib>

namespace app
{

void endProcessNow(int exitCode)
{
    std::_Exit(exitCode);
}

} // namespace app
