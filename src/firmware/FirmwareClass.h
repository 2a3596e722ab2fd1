#pragma once

#include "FirmwareBaseClass.h"

// The one firmware image of this build: the release image compiled into the
// program and the release's facts, all fixed when the program is built.
class FirmwareClass final : public FirmwareBaseClass
{
public:
    FirmwareClass();
};
