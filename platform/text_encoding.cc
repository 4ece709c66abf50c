#include "platform/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fennrick {

// The wide and UTF-16 string types are handed to iconv as raw little-endian bytes.
static_assert(sizeof(wchar_t) == 4, "std::wstring must hold UTF-32");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "UTF-32LE/UTF-16LE in memory");

namespace {

// Owns one iconv descriptor.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (ok()) iconv_close(handle_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

enum class IconvOutcome { kConverted, kOpenFailed, kConversionFailed };

// glibc unloads a conversion module soon after the last descriptor using it is closed, so a
// converter opened and closed per call costs a dlopen and a dlclose every time (most of the
// time of hashing many small files). One idle descriptor per direction, held for the whole
// process and never used, keeps the modules loaded; every call still opens its own converter.
void KeepConversionModulesLoaded() {
  static const IconvHandle kept[] = {{"UTF-8", "UTF-32LE"},
                                     {"UTF-32LE", "UTF-8"},
                                     {"UTF-16LE", "UTF-32LE"},
                                     {"UTF-32LE", "UTF-16LE"}};
  (void)kept;
}

// Converts all of `input` in one iconv call into `output`. On failure `output` is left empty
// and `errorNumber` holds the errno that the failing call left behind.
template <typename Output, typename Input>
IconvOutcome Convert(const char* to, const char* from, const Input& input, Output& output,
                     int& errorNumber) {
  using OutUnit = typename Output::value_type;
  output.clear();
  errorNumber = 0;

  // 4 output bytes per input unit hold any valid input in every direction used here.
  std::vector<char> buffer(input.size() * 4);

  KeepConversionModulesLoaded();
  IconvHandle converter(to, from);
  if (!converter.ok()) {
    errorNumber = errno;
    return IconvOutcome::kOpenFailed;
  }

  char* in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
  size_t inLeft = input.size() * sizeof(typename Input::value_type);
  char* out = buffer.data();
  size_t outLeft = buffer.size();
  if (iconv(converter.get(), &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
    errorNumber = errno;
    return IconvOutcome::kConversionFailed;
  }

  const size_t produced = buffer.size() - outLeft;
  output.resize(produced / sizeof(OutUnit));
  memcpy(output.data(), buffer.data(), output.size() * sizeof(OutUnit));
  return IconvOutcome::kConverted;
}

// Convert for the checked conversions: true, or false with `output` empty. An empty input
// converts without a converter.
template <typename Output, typename Input>
bool ConvertChecked(const char* to, const char* from, const Input& input, Output& output) {
  if (input.empty()) {
    output.clear();
    return true;
  }
  int errorNumber = 0;
  return Convert(to, from, input, output, errorNumber) == IconvOutcome::kConverted;
}

std::wstring SystemErrorText(int errorNumber) { return NarrowToWide(strerror(errorNumber)); }

}  // namespace

std::string wchar_to_utf8(const std::wstring& text) {
  std::string result;
  return wchar_to_utf8(text, result) ? result : "W2U8_ERROR";
}

std::wstring utf8_to_wchar(const std::string& text) {
  std::wstring result;
  return utf8_to_wchar(text, result) ? result : L"U82W_ERROR";
}

std::u16string wchar_to_utf16(const std::wstring& text) {
  if (text.empty()) return std::u16string();
  std::u16string result;
  int errorNumber = 0;
  switch (Convert("UTF-16LE", "UTF-32LE", text, result, errorNumber)) {
    case IconvOutcome::kConverted: return result;
    case IconvOutcome::kOpenFailed: return u"wchar_to_utf16 iconv_open ERROR ";
    case IconvOutcome::kConversionFailed: break;
  }
  return u"wchar_to_utf16 iconv ERROR ";
}

std::wstring utf16_to_wchar(const std::u16string& text) {
  if (text.empty()) return std::wstring();
  std::wstring result;
  int errorNumber = 0;
  switch (Convert("UTF-32LE", "UTF-16LE", text, result, errorNumber)) {
    case IconvOutcome::kConverted: return result;
    case IconvOutcome::kOpenFailed:
      return L"utf16_to_wchar iconv_open ERROR " + SystemErrorText(errorNumber);
    case IconvOutcome::kConversionFailed: break;
  }
  return L"utf16_to_wchar iconv ERROR " + SystemErrorText(errorNumber);
}

bool wchar_to_utf8(const std::wstring& text, std::string& result) {
  return ConvertChecked("UTF-8", "UTF-32LE", text, result);
}

bool utf8_to_wchar(const std::string& text, std::wstring& result) {
  return ConvertChecked("UTF-32LE", "UTF-8", text, result);
}

bool wchar_to_utf16(const std::wstring& text, std::u16string& result) {
  return ConvertChecked("UTF-16LE", "UTF-32LE", text, result);
}

bool utf16_to_wchar(const std::u16string& text, std::wstring& result) {
  return ConvertChecked("UTF-32LE", "UTF-16LE", text, result);
}

bool IsValidUtf8(const std::string& text) {
  std::wstring ignored;
  return utf8_to_wchar(text, ignored);
}

size_t MbsToWcs(wchar_t* destination, size_t capacity, const char* source) {
  return mbstowcs(destination, source, capacity);
}

size_t WcsToMbs(char* destination, size_t capacity, const wchar_t* source) {
  return wcstombs(destination, source, capacity);
}

std::wstring NarrowToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  std::vector<wchar_t> buffer(text.size() + 1);
  const size_t count = MbsToWcs(buffer.data(), buffer.size(), text.c_str());
  // On failure the buffer may hold a partial text without a terminator: give nothing.
  if (count == static_cast<size_t>(-1)) return std::wstring();
  return std::wstring(buffer.data(), count);
}

std::string WideToNarrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  std::vector<char> buffer(text.size() * 4 + 4);
  const size_t count = WcsToMbs(buffer.data(), buffer.size(), text.c_str());
  if (count == static_cast<size_t>(-1)) return std::string();
  return std::string(buffer.data(), count);
}

}  // namespace fennrick
