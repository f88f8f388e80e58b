#include "cgaview/cgaview.h"
#include "platform/host/program.h"

int main() { return pcx16::RunProgram("cgaview", cgaview::Main); }
