#pragma once
// Values and objects of the WMI layer: what a class provider returns and a WQL query selects.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vq {

struct TWmiValue {
  enum TKind { wvNull, wvInt, wvBool, wvText, wvArray };
  TKind Kind = wvNull;
  int64_t Int = 0;
  bool Bool = false;
  std::string Text;
  std::vector<std::string> Items;

  static TWmiValue Null() { return {}; }
  static TWmiValue Of(int64_t v) { TWmiValue r; r.Kind = wvInt; r.Int = v; return r; }
  static TWmiValue OfBool(bool v) { TWmiValue r; r.Kind = wvBool; r.Bool = v; return r; }
  // An empty text is a value; pass through OfText only what the system gives.
  static TWmiValue OfText(std::string v) { TWmiValue r; r.Kind = wvText; r.Text = std::move(v); return r; }
  // Empty text reads as null, which is how WMI reports a property the system leaves unset.
  static TWmiValue OfTextOrNull(std::string v) { return v.empty() ? Null() : OfText(std::move(v)); }
  // An empty list is null, as WMI reports an unset array.
  static TWmiValue OfArray(std::vector<std::string> v) {
    if (v.empty()) return Null();
    TWmiValue r; r.Kind = wvArray; r.Items = std::move(v); return r;
  }

  bool IsNull() const { return Kind == wvNull; }
  // The text the query component shows: numbers in decimal, booleans "True"/"False", arrays as
  // a braced list of quoted elements separated by comma and blank: {"a", "b"}.
  std::string AsText() const;
};

using TWmiObject = std::vector<std::pair<std::string, TWmiValue>>;

}  // namespace vq
