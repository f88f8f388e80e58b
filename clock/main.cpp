#include "clock/clock.h"
#include "platform/host/program.h"

int main() { return pcx16::RunProgram("clock", clockface::Main); }
