// What the process runner does the same way on every system: pipelines of
// programs, each stage's output given whole to the next.
#include "tests/support/process_runner.h"

namespace pcx16::testing {

ProcessResult RunPipeline(std::vector<Process> stages) {
  ProcessResult last;
  std::string errors;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    if (i > 0) {
      stages[i].input = std::move(last.out);
      stages[i].input_file.reset();
    }
    last = RunProcess(stages[i]);
    errors += last.err;
    if (last.code != 0) break;
  }
  last.err = std::move(errors);
  return last;
}

}  // namespace pcx16::testing
