// A string buffer for standard output in tests that also counts how often the stream was
// flushed, so a test can tell which writes reach the terminal or file at once.
#ifndef FENNRICK_TESTS_FLUSH_COUNTING_BUFFER_H_
#define FENNRICK_TESTS_FLUSH_COUNTING_BUFFER_H_

#include <iostream>
#include <sstream>
#include <string>

namespace fennrick::testing {

class FlushCountingBuffer : public std::stringbuf {
 public:
  // What was written, and whether and how often the stream was flushed since the last call.
  struct Taken {
    std::string text;
    bool flushed;
    int flushes;
  };
  Taken Take() {
    Taken taken{str(), flushes_ > 0, flushes_};
    str("");
    flushes_ = 0;
    return taken;
  }

 protected:
  int sync() override {
    ++flushes_;
    return std::stringbuf::sync();
  }

 private:
  int flushes_ = 0;
};

// Sends standard output into a FlushCountingBuffer for the guard's life.
class CapturedStdout {
 public:
  CapturedStdout() : saved_(std::cout.rdbuf(&buffer_)) {}
  ~CapturedStdout() { std::cout.rdbuf(saved_); }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;

  FlushCountingBuffer::Taken Take() { return buffer_.Take(); }

 private:
  FlushCountingBuffer buffer_;
  std::streambuf* saved_;
};

}  // namespace fennrick::testing

#endif  // FENNRICK_TESTS_FLUSH_COUNTING_BUFFER_H_
