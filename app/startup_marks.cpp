#include "app/startup_marks.h"

#include <windows.h>

#include "config/deployment.h"
#include "utility/log.h"

namespace startup {
namespace {

struct Mark {
  const char* step;
  LONGLONG counter;
};

constexpr int kMaxMarks = 32;
Mark marks[kMaxMarks];
int markCount = 0;
int enabled = -1;  // unknown until the first mark
bool logged = false;

bool marksOn() {
  if (enabled < 0) {
    char value[4] = {0};
    const DWORD n = GetEnvironmentVariableA("ORVANE_DEV_STARTUP_MARKS", value, sizeof(value));
    enabled = n == 1 && value[0] == '1' && config::isDevelopmentProfile() ? 1 : 0;
  }
  return enabled == 1;
}

LONGLONG counterNow() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

}  // namespace

void mark(const char* step) {
  if (!marksOn() || markCount >= kMaxMarks) return;
  marks[markCount++] = Mark{step, counterNow()};
}

void logMarks() {
  LOG_FUNCTION("startup::logMarks");
  if (!marksOn() || logged) return;
  logged = true;
  // The counter's value now against the wall clock now, and the process's creation on that clock:
  // each mark's time since the creation is (now - creation) - (counter now - counter then).
  FILETIME created, exited, kernel, user, now;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return;
  const LONGLONG counter = counterNow();
  GetSystemTimeAsFileTime(&now);
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  auto ticks = [](const FILETIME& f) { return (static_cast<LONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
  const double sinceCreationMs = static_cast<double>(ticks(now) - ticks(created)) / 10000.0;
  for (int i = 0; i < markCount; ++i) {
    const double ago = static_cast<double>(counter - marks[i].counter) * 1000.0 / static_cast<double>(frequency.QuadPart);
    // Whole tenths of a millisecond: the log's formatter has no floating point.
    const long tenths = static_cast<long>((sinceCreationMs - ago) * 10.0 + 0.5);
    LOGF(L"startup mark: %ld.%ld ms %S", tenths / 10, tenths % 10, marks[i].step);  // %S: a narrow string
  }
}

}  // namespace startup
