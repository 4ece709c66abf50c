// Progress dots for long hashing and verification work: at most one "." per 500 ms on the
// monotonic clock, written straight to standard output. Hashing and verification share one timer.
#ifndef FENNRICK_CATALOGUE_PROGRESS_H_
#define FENNRICK_CATALOGUE_PROGRESS_H_

#include <cstdint>

namespace fennrick {

// Decides when a dot is due, given monotonic times in nanoseconds.
class ProgressDotTimer {
 public:
  // The first call only starts the timer and gives false. Later calls give true, and restart
  // the timer, when more than 500 ms have passed since the last dot (or the start).
  bool DotDue(uint64_t nowNanoseconds);

 private:
  bool started = false;
  uint64_t lastDotNanoseconds = 0;
};

// Writes "." when the process-wide timer says a dot is due; with `endLine`, then writes a line
// end. Standard output is flushed after either, so a killed run shows how far it got; a failed
// write is recorded for the exit status (CheckStandardOutput).
void PrintProgress(bool endLine);

}  // namespace fennrick

#endif  // FENNRICK_CATALOGUE_PROGRESS_H_
