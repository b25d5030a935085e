// Arbitrary bytes into the code-form parser. Whatever parses must write back to a code that
// parses to an equal value and writes the same bytes again, and its JSON form must read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/RtcValue.h"

namespace {

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "codeform_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  TRtcValue value;
  try {
    value = TRtcValue::FromCode(input);
  } catch (const ERtcCodeFormError&) {
    return 0;
  }
  const std::string code = value.toCode();
  TRtcValue again;
  try {
    again = TRtcValue::FromCode(code);
  } catch (const ERtcCodeFormError& e) {
    Fault(e.what());
  }
  if (!(again == value)) Fault("re-parsed value differs");
  if (again.toCode() != code) Fault("second encoding differs from the first");
  try {
    TRtcValue::FromJSON(value.toJSON());
  } catch (const ERtcValueError& e) {
    Fault(e.what());
  }
  return 0;
}
