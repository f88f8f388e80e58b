#include "cgaview/cgaview.h"
#include "platform/program.h"

int main() { return pcx16::RunProgram("cgaview", cgaview::Main); }
