#include "app/Application.h"

#include <gtest/gtest.h>

TEST(CommandLine, OnlyTheWholeSwitchInAnyCaseSelectsAutoUpdate)
{
    const std::pair<const char*, bool> cases[] = {
        { "--autoupdate", true },
        { "--AUTOupdate", true },
        { "--AutoUpdate", true },
        { "", false },
        { "-autoupdate", false },
        { "\"--autoupdate\"", false },
        { "--autoupdate ", false },
        { "--autoupdate --verbose", false },
        { "--auto-update", false },
        { "autoupdate", false },
    };

    for (const auto& [parameters, autoUpdate] : cases)
        EXPECT_EQ(Application::isAutoUpdate(parameters), autoUpdate) << '[' << parameters << ']';
}
