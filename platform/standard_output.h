// Standard output below the logger: whether any write to it failed in this run, so that a run
// whose log was lost does not end as a success, and text written straight to its descriptor.
#ifndef FENNRICK_PLATFORM_STANDARD_OUTPUT_H_
#define FENNRICK_PLATFORM_STANDARD_OUTPUT_H_

#include <cstddef>

namespace fennrick {

// Run first thing in main: a standard descriptor (0, 1 or 2) that the run was started without is
// opened on /dev/null, so that no file the tool opens can take its number and receive the log
// (a catalogue or runtime configuration file among them). A missing standard output counts as
// lost (StandardOutputWasLost).
void OccupyStandardDescriptors();

// Called after every write and flush through std::cout. When std::cout or the C stream under it
// shows a failed write (a full disk, an I/O error, a closed pipe with SIGPIPE ignored), records
// the loss for StandardOutputWasLost and clears their error state: a stream in error drops every
// later write, and a disk that filled may have room again for the lines that follow.
void CheckStandardOutput();

// True once any write to standard output has failed in this process.
bool StandardOutputWasLost();

// Flushes std::cout, so that order is kept, then writes the `length` bytes at `data` to
// descriptor 1 with write(2), as one call where the system takes it whole. A short write goes
// on with the rest; a descriptor set non-blocking is waited for. A failed write is recorded as
// CheckStandardOutput records one, and the rest of the text is dropped.
void WriteStandardOutputDirectly(const char* data, size_t length);

}  // namespace fennrick

#endif  // FENNRICK_PLATFORM_STANDARD_OUTPUT_H_
