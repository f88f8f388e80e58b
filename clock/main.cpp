#include "clock/clock.h"
#include "platform/program.h"

int main() { return pcx16::RunProgram("clock", clockface::Main); }
