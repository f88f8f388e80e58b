#include "converter/converter.h"
#include "platform/host/program.h"

int main() { return pcx16::RunProgram("converter", converter::Main); }
