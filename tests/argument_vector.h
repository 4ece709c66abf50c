// A mutable argument vector for in-process tests of the option parser and the command line:
// element 0 is the program path "fennrick", then the given arguments, then a null pointer, as
// main receives them. The parser may reorder the pointers; Texts() shows the order they end in.
#ifndef FENNRICK_TESTS_ARGUMENT_VECTOR_H_
#define FENNRICK_TESTS_ARGUMENT_VECTOR_H_

#include <deque>
#include <string>
#include <vector>

namespace fennrick::testing {

class ArgumentVector {
 public:
  explicit ArgumentVector(const std::vector<std::string>& args) {
    storage_.push_back("fennrick");
    for (const std::string& arg : args) storage_.push_back(arg);
    for (std::string& text : storage_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  // The argument count, not counting the closing null pointer.
  int count() const { return static_cast<int>(pointers_.size()) - 1; }
  char** data() { return pointers_.data(); }
  std::vector<std::string> Texts() const {
    return std::vector<std::string>(pointers_.begin(), pointers_.end() - 1);
  }

 private:
  std::deque<std::string> storage_;  // stable addresses for the texts
  std::vector<char*> pointers_;
};

}  // namespace fennrick::testing

#endif  // FENNRICK_TESTS_ARGUMENT_VECTOR_H_
