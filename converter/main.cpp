#include "converter/converter.h"
#include "platform/program.h"

int main() { return pcx16::RunProgram("converter", converter::Main); }
