// Start-up marks, a development aid: where the time from the process's creation to the visible main
// window goes. With ORVANE_DEV_STARTUP_MARKS=1 in the environment of a development build, `mark`
// keeps a QueryPerformanceCounter stamp per step and `logMarks` writes them to the log, one
// "startup mark: <ms> ms <step>" line each, the time counted from the process's creation (so the DLL
// loading before wWinMain shows too). Without the variable, or in a release build, both do nothing
// and the log reads as always (bench/startup_bench sets the variable for its timeline starts).
#pragma once

namespace startup {

// Notes the step's time; `step` must be a string literal (it is kept, not copied). Cheap: one
// counter read, and nothing at all once marks are known to be off.
void mark(const char* step);

// Writes the marks noted so far to the log, once; later calls do nothing.
void logMarks();

}  // namespace startup
