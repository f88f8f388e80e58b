#include "platform/host/program.h"
#include "viewer/viewer.h"

int main() { return pcx16::RunProgram("viewer", viewer::Main); }
