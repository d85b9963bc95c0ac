// The program's fixed screens, spelled out line by line.
#pragma once

#include <string>

namespace test {

std::string ArgumentErrorScreen();
std::string HelpScreen();

}  // namespace test
