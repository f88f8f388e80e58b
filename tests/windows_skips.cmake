# The test programs that do not run on Windows, each with its reason: they
# need an X server or a pseudo-terminal, measure Linux's own /proc, or are
# made of what only POSIX systems have (FIFOs, signals, devices, permission
# bits, GNU time). Each is built there as one test that is skipped with that
# reason. The other programs run the built programs through the process
# runner; their cases that need such things, or netpbm, skip one by one.
set(PCX16_WINDOWS_SKIP_test_idle "needs an X server and Linux's /proc")
set(PCX16_WINDOWS_SKIP_test_window "needs an X server")
set(PCX16_WINDOWS_SKIP_test_window_keys "needs an X server")
set(PCX16_WINDOWS_SKIP_test_window_module "loads the module the Linux way (LD_DEBUG, an X display)")
set(PCX16_WINDOWS_SKIP_test_command_input "measures its runs with GNU time, reads /dev/stdin and /dev/zero, and signals the command through FIFOs of a POSIX shell")
set(PCX16_WINDOWS_SKIP_test_captures "takes users and groups, folders only root writes and Linux's permission bits")
set(PCX16_WINDOWS_SKIP_test_cp437 "checks the code page against iconv, which the Windows C library lacks")
set(PCX16_WINDOWS_SKIP_test_output "writes through devices, FIFOs, signals and permission bits of POSIX systems")
set(PCX16_WINDOWS_SKIP_test_ceilings "spawns the programs with posix_spawn under resource limits")
