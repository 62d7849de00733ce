// \brief Outside programs that are not steps of the pipeline: the tools of
// the tool bar (file manager, shell, editor, gnuplot), which run beside the
// driver, and the plot program, which the job waits for.
#pragma once

#include <string>
#include <vector>

namespace driver {

// Starts the program (searched along PATH) with its arguments in the
// driver's current directory and environment, and does not wait; false
// when it could not be started.
bool start_tool(const std::vector<std::string>& argv);

// Runs the program and waits for its end: its exit status (128 + the signal
// when a signal ended it), or -1 when it could not be started.
int run_and_wait(const std::vector<std::string>& argv);

}  // namespace driver
