// Names as the command's messages and text output show them: each on one
// line, its control characters, escape sequences and bytes that are not
// UTF-8 written as \xNN, as the key-script errors write them.
#pragma once

#include <string>
#include <string_view>

namespace pcx16cmd {

std::string ForMessage(std::string_view name);

}  // namespace pcx16cmd
