#pragma once
// Record values: typed values, records of named fields and arrays, with a compact code form
// (every stored file and every gateway message) and a JSON form. docs/code-form.md gives
// both grammars.
//
// API style, the same on all three classes:
//   reading   asBoolean / asInteger / asCardinal / asLargeInt / asFloat / asDateTime /
//             asString / asText / asWideString / asByteArray / asRecord / asArray
//   writing   setNull / setBoolean / ... / setByteArray / setRecord / setArray / setValue,
//             newRecord / newArray (store a fresh empty one and return it); setters return
//             the container so that calls chain: rec.setInteger("p", 5).setWideString("e", e);
//   arrays    the same with an index instead of a name, plus addBoolean / ... / Add to append
//   shape     FieldCount, FieldName(i), FieldValue(i), isNull, ValueType, Count, Clear
//   forms     toCode / toCodeEx / FromCode / FromCodeEx, toJSON / FromJSON
//
// Reading never fails for a missing field, a null value or an index past the end: it gives the
// kind's empty value (false, 0, "", empty array, empty record) and isNull is true. Readers
// convert between kinds where the value survives:
//   - the text kinds (string, text, wide string) read as each other unchanged (all hold bytes;
//     text and wide string hold UTF-8, string normally ASCII);
//   - the integer kinds read as each other when the value fits;
//   - boolean <-> number (0/1, non-zero is true) and <-> text ("true"/"false"; reading also
//     takes "1"/"0", any ASCII case and an empty text);
//   - numbers <-> text (decimal; a float read as an integer is truncated toward zero);
//     float <-> date-time (both day counts); a date-time reads as ISO 8601 text
//     "YYYY-MM-DDTHH:MM:SS.mmm" and ISO text reads back as a date-time;
//   - byte array <-> text kinds (one byte per character).
// A conversion that would lose the value (text "abc" as integer, 5e9 as integer, a record as
// text) throws ERtcConvertError.
//
// Field names are compared without ASCII case ("E" and "e" are one field); a field keeps the
// spelling and position it was first written with. Records keep fields in insertion order.
//
// References: a nested record or array returned by asRecord/asArray/newRecord/newArray stays
// valid until its own field or element is replaced or removed, or its parent is cleared or
// destroyed. A `const TRtcValue&` from Value/FieldValue is valid only until the next change of
// the record or array that holds it.
//
// Auto-create: the non-const asRecord/asArray of a record or array in auto-create mode create a
// missing (or null) nested record or array, which inherits the mode, so that writers can chain
// rec.asRecord("ip").asArray("l").newRecord(). Without the mode they throw ERtcValueError for a
// missing one. The const overloads never create and never throw for a missing value; readers
// take a `const TRtcRecord&` (or use std::as_const) to get them.
//
// Values are plain C++ values: deep copies, cheap moves, no sharing. Concurrent const use of
// one value from several threads is safe; any write needs the caller's own lock.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/RtcTypes.h"

// The kind of a value. The order is the order of TRtcValue's storage.
enum TRtcValueTypes : uint8_t {
  rtc_Null,
  rtc_Boolean,
  rtc_Integer,     // int32_t
  rtc_Cardinal,    // uint32_t
  rtc_LargeInt,    // int64_t
  rtc_Float,       // double
  rtc_DateTime,    // TDateTime
  rtc_String,      // single-byte string
  rtc_Text,        // Unicode text, UTF-8
  rtc_WideString,  // Unicode text (UTF-16 in the protocol's terms), UTF-8
  rtc_ByteArray,   // RtcByteArray
  rtc_Record,      // TRtcRecord
  rtc_Array,       // TRtcArray
};

// "null", "boolean", "integer", ... for messages.
const char* RtcValueTypeName(TRtcValueTypes type);

// Base of every error of the value model.
class ERtcValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A reader was asked for a kind the value cannot become without loss.
class ERtcConvertError : public ERtcValueError {
 public:
  using ERtcValueError::ERtcValueError;
};

// Malformed input to a parser; Position() is the byte offset of the fault in the input, and the
// message ends with "at byte <n>". A JSON value that parses as JSON but breaks the convention
// (a bad "@x" tag, too deep) has no position: npos.
class ERtcParseError : public ERtcValueError {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  ERtcParseError(const std::string& form, const std::string& what, size_t position);
  ERtcParseError(const std::string& form, const std::string& what);
  size_t Position() const { return FPosition; }

 private:
  size_t FPosition;
};

class ERtcCodeFormError : public ERtcParseError {
 public:
  ERtcCodeFormError(const std::string& what, size_t position) : ERtcParseError("code form", what, position) {}
};

class ERtcJsonError : public ERtcParseError {
 public:
  ERtcJsonError(const std::string& what, size_t position) : ERtcParseError("JSON", what, position) {}
  explicit ERtcJsonError(const std::string& what);
};

// Records and arrays nest at most this deep in either form; deeper input is an error, and
// writing a deeper value throws, so that everything written can be read back.
inline constexpr int kRtcMaxNesting = 256;

class TRtcValue;
class TRtcArray;
namespace vq::detail {
struct RtcValueAccess;

// Owns a nested record or array on the heap, so that a reference to it stays valid while its
// parent grows; copies deeply.
template <typename T>
class Boxed {
 public:
  Boxed() : FPtr(std::make_unique<T>()) {}
  explicit Boxed(T value) : FPtr(std::make_unique<T>(std::move(value))) {}
  Boxed(const Boxed& other) : FPtr(std::make_unique<T>(*other.FPtr)) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    FPtr = std::make_unique<T>(*other.FPtr);  // copy first: other may live inside *FPtr
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  T& Get() { return *FPtr; }
  const T& Get() const { return *FPtr; }
  friend bool operator==(const Boxed& a, const Boxed& b) { return *a.FPtr == *b.FPtr; }

 private:
  std::unique_ptr<T> FPtr;
};
}  // namespace vq::detail

class TRtcRecord {
 public:
  TRtcRecord();
  ~TRtcRecord();
  TRtcRecord(const TRtcRecord& other);
  TRtcRecord(TRtcRecord&& other) noexcept;
  TRtcRecord& operator=(const TRtcRecord& other);
  TRtcRecord& operator=(TRtcRecord&& other) noexcept;

  // Shape.
  size_t FieldCount() const;
  // Name and value of field i in insertion order; "" and null past the end.
  const std::string& FieldName(size_t i) const;
  const TRtcValue& FieldValue(size_t i) const;
  bool isNull(std::string_view name) const;
  TRtcValueTypes ValueType(std::string_view name) const;  // rtc_Null when missing
  const TRtcValue& Value(std::string_view name) const;    // a null value when missing

  // Reading (see the header comment for conversions).
  bool asBoolean(std::string_view name) const;
  int32_t asInteger(std::string_view name) const;
  uint32_t asCardinal(std::string_view name) const;
  int64_t asLargeInt(std::string_view name) const;
  double asFloat(std::string_view name) const;
  TDateTime asDateTime(std::string_view name) const;
  std::string asString(std::string_view name) const;
  std::string asText(std::string_view name) const;
  std::string asWideString(std::string_view name) const;
  RtcByteArray asByteArray(std::string_view name) const;
  const TRtcRecord& asRecord(std::string_view name) const;
  const TRtcArray& asArray(std::string_view name) const;
  // Mutable nested access: creates a missing or null one in auto-create mode, else throws.
  TRtcRecord& asRecord(std::string_view name);
  TRtcArray& asArray(std::string_view name);

  // Writing. A new field goes to the end; an existing one (any case) is replaced in place.
  TRtcRecord& setNull(std::string_view name);
  TRtcRecord& setBoolean(std::string_view name, bool value);
  TRtcRecord& setInteger(std::string_view name, int32_t value);
  TRtcRecord& setCardinal(std::string_view name, uint32_t value);
  TRtcRecord& setLargeInt(std::string_view name, int64_t value);
  TRtcRecord& setFloat(std::string_view name, double value);
  TRtcRecord& setDateTime(std::string_view name, TDateTime value);
  TRtcRecord& setString(std::string_view name, std::string_view value);
  TRtcRecord& setText(std::string_view name, std::string_view value);
  TRtcRecord& setWideString(std::string_view name, std::string_view value);
  TRtcRecord& setByteArray(std::string_view name, RtcByteArray value);
  TRtcRecord& setRecord(std::string_view name, TRtcRecord value);
  TRtcRecord& setArray(std::string_view name, TRtcArray value);
  TRtcRecord& setValue(std::string_view name, TRtcValue value);
  // Store a fresh empty record/array (with this record's auto-create mode) and return it.
  TRtcRecord& newRecord(std::string_view name);
  TRtcArray& newArray(std::string_view name);
  // Take a field out; false when there was none.
  bool Remove(std::string_view name);
  void Clear();

  bool AutoCreate() const { return FAutoCreate; }
  void setAutoCreate(bool value) { FAutoCreate = value; }

  // Code form: bytes in a std::string (not UTF-8 text: byte arrays and names go in raw).
  std::string toCode() const;
  RtcByteArray toCodeEx() const;
  static TRtcRecord FromCode(std::string_view code);  // throws ERtcCodeFormError
  static TRtcRecord FromCodeEx(const RtcByteArray& code);
  // JSON form (compact unless indent >= 0).
  std::string toJSON(int indent = -1) const;
  static TRtcRecord FromJSON(std::string_view json);  // throws ERtcJsonError

  // Same fields (names without case, order ignored) with equal values; the mode is ignored.
  friend bool operator==(const TRtcRecord& a, const TRtcRecord& b);

 private:
  struct Field;
  struct Index;
  friend struct vq::detail::RtcValueAccess;

  const TRtcValue* Find(std::string_view name) const;
  TRtcValue* Find(std::string_view name);
  TRtcValue& Slot(std::string_view name);  // the field, appended as null when missing
  void AddToIndex(size_t position);
  void RebuildIndex();

  std::vector<Field> FFields;
  std::unique_ptr<Index> FIndex;  // only for large records, so that lookups stay cheap
  bool FAutoCreate = false;
};

class TRtcArray {
 public:
  TRtcArray();
  ~TRtcArray();
  TRtcArray(const TRtcArray& other);
  TRtcArray(TRtcArray&& other) noexcept;
  TRtcArray& operator=(const TRtcArray& other);
  TRtcArray& operator=(TRtcArray&& other) noexcept;

  size_t Count() const;
  bool isNull(size_t index) const;
  TRtcValueTypes ValueType(size_t index) const;  // rtc_Null past the end
  const TRtcValue& Value(size_t index) const;    // a null value past the end

  bool asBoolean(size_t index) const;
  int32_t asInteger(size_t index) const;
  uint32_t asCardinal(size_t index) const;
  int64_t asLargeInt(size_t index) const;
  double asFloat(size_t index) const;
  TDateTime asDateTime(size_t index) const;
  std::string asString(size_t index) const;
  std::string asText(size_t index) const;
  std::string asWideString(size_t index) const;
  RtcByteArray asByteArray(size_t index) const;
  const TRtcRecord& asRecord(size_t index) const;
  const TRtcArray& asArray(size_t index) const;
  // Auto-create mode: a missing or null element becomes a new record/array (the array grows
  // to index + 1 with nulls). Without it a missing one throws.
  TRtcRecord& asRecord(size_t index);
  TRtcArray& asArray(size_t index);

  // Writing at an index grows the array with nulls up to it.
  TRtcArray& setNull(size_t index);
  TRtcArray& setBoolean(size_t index, bool value);
  TRtcArray& setInteger(size_t index, int32_t value);
  TRtcArray& setCardinal(size_t index, uint32_t value);
  TRtcArray& setLargeInt(size_t index, int64_t value);
  TRtcArray& setFloat(size_t index, double value);
  TRtcArray& setDateTime(size_t index, TDateTime value);
  TRtcArray& setString(size_t index, std::string_view value);
  TRtcArray& setText(size_t index, std::string_view value);
  TRtcArray& setWideString(size_t index, std::string_view value);
  TRtcArray& setByteArray(size_t index, RtcByteArray value);
  TRtcArray& setRecord(size_t index, TRtcRecord value);
  TRtcArray& setArray(size_t index, TRtcArray value);
  TRtcArray& setValue(size_t index, TRtcValue value);
  TRtcRecord& newRecord(size_t index);
  TRtcArray& newArray(size_t index);

  // Appending.
  TRtcArray& addNull();
  TRtcArray& addBoolean(bool value);
  TRtcArray& addInteger(int32_t value);
  TRtcArray& addCardinal(uint32_t value);
  TRtcArray& addLargeInt(int64_t value);
  TRtcArray& addFloat(double value);
  TRtcArray& addDateTime(TDateTime value);
  TRtcArray& addString(std::string_view value);
  TRtcArray& addText(std::string_view value);
  TRtcArray& addWideString(std::string_view value);
  TRtcArray& addByteArray(RtcByteArray value);
  TRtcArray& Add(TRtcValue value);
  TRtcRecord& newRecord();  // appended
  TRtcArray& newArray();    // appended

  // Take element index out (the rest move down); false past the end.
  bool Delete(size_t index);
  void Clear();

  bool AutoCreate() const { return FAutoCreate; }
  void setAutoCreate(bool value) { FAutoCreate = value; }

  std::string toCode() const;
  RtcByteArray toCodeEx() const;
  static TRtcArray FromCode(std::string_view code);
  static TRtcArray FromCodeEx(const RtcByteArray& code);
  std::string toJSON(int indent = -1) const;
  static TRtcArray FromJSON(std::string_view json);

  friend bool operator==(const TRtcArray& a, const TRtcArray& b);

 private:
  friend struct vq::detail::RtcValueAccess;
  TRtcValue& Slot(size_t index);  // grows with nulls

  std::vector<TRtcValue> FItems;
  bool FAutoCreate = false;
};

// One value of any kind; a null value by default. A moved-from value is null.
class TRtcValue {
 public:
  TRtcValue() = default;
  TRtcValue(const TRtcValue& other) = default;
  TRtcValue(TRtcValue&& other) noexcept;
  TRtcValue& operator=(const TRtcValue& other);
  TRtcValue& operator=(TRtcValue&& other) noexcept;
  explicit TRtcValue(TRtcRecord value);
  explicit TRtcValue(TRtcArray value);

  TRtcValueTypes ValueType() const { return static_cast<TRtcValueTypes>(FData.index()); }
  bool isNull() const { return FData.index() == rtc_Null; }

  bool asBoolean() const;
  int32_t asInteger() const;
  uint32_t asCardinal() const;
  int64_t asLargeInt() const;
  double asFloat() const;
  TDateTime asDateTime() const;
  std::string asString() const;
  std::string asText() const { return asString(); }
  std::string asWideString() const { return asString(); }
  RtcByteArray asByteArray() const;
  // Null gives an empty record/array; another kind throws ERtcConvertError.
  const TRtcRecord& asRecord() const;
  const TRtcArray& asArray() const;
  // Only on a record/array value; anything else throws ERtcConvertError.
  TRtcRecord& asRecord();
  TRtcArray& asArray();

  TRtcValue& setNull();
  TRtcValue& setBoolean(bool value);
  TRtcValue& setInteger(int32_t value);
  TRtcValue& setCardinal(uint32_t value);
  TRtcValue& setLargeInt(int64_t value);
  TRtcValue& setFloat(double value);
  TRtcValue& setDateTime(TDateTime value);
  TRtcValue& setString(std::string_view value);
  TRtcValue& setText(std::string_view value);
  TRtcValue& setWideString(std::string_view value);
  TRtcValue& setByteArray(RtcByteArray value);
  TRtcValue& setRecord(TRtcRecord value);
  TRtcValue& setArray(TRtcArray value);
  TRtcRecord& newRecord();
  TRtcArray& newArray();

  std::string toCode() const;
  RtcByteArray toCodeEx() const;
  static TRtcValue FromCode(std::string_view code);
  static TRtcValue FromCodeEx(const RtcByteArray& code);
  std::string toJSON(int indent = -1) const;
  static TRtcValue FromJSON(std::string_view json);

  // Same kind and same value; floats and date-times compare by their bits (NaN equals the same
  // NaN, 0.0 differs from -0.0), so that "equal" means "survived a round trip unchanged".
  friend bool operator==(const TRtcValue& a, const TRtcValue& b);

 private:
  friend struct vq::detail::RtcValueAccess;
  // Alternative i holds kind TRtcValueTypes(i).
  using Data = std::variant<std::monostate, bool, int32_t, uint32_t, int64_t, double, double, std::string,
                            std::string, std::string, RtcByteArray, vq::detail::Boxed<TRtcRecord>,
                            vq::detail::Boxed<TRtcArray>>;
  Data FData;
};

struct TRtcRecord::Field {
  std::string FName;
  TRtcValue FValue;
};

inline size_t TRtcArray::Count() const { return FItems.size(); }

// The code form, for test messages and logs of developers.
std::ostream& operator<<(std::ostream& out, const TRtcValue& value);
std::ostream& operator<<(std::ostream& out, const TRtcRecord& value);
std::ostream& operator<<(std::ostream& out, const TRtcArray& value);
