/*
 * Forwards each name to the platform's QuoteForMessage, with npos as second argument.
 */
#include "command/names.h"

#include "platform/host/keys/keyscript.h"

namespace pcx16cmd {

std::string ForMessage(std::string_view name) {
  return pcx16::QuoteForMessage(name, std::string_view::npos);
}

}  // namespace pcx16cmd
