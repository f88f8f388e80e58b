// Ctrl-C, a hang-up or a request to terminate while a batch runs: the work
// stops between two pictures, so every output is whole or not there at all,
// and the run's temporary files go. A second signal ends the run at once.
#pragma once

namespace pcx16cmd {

class Interruption {
 public:
  Interruption();  // catches SIGINT, SIGHUP and SIGTERM until destroyed
  ~Interruption();
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  // The signal that asked the run to stop, or 0.
  static int Asked();
};

}  // namespace pcx16cmd
