/*
 * Construction stores the machine handed in; destruction has no extra work.
 */
#include "platform/runtime.h"

#include "platform/machine.h"

namespace pcx16 {

Runtime::Runtime(Machine& machine) : m_(machine) {}
Runtime::~Runtime() = default;

}  // namespace pcx16
