// TRtcRecord and TRtcArray: field lookup, auto-create and the typed accessors.
#include <map>

#include "platform/RtcValue.h"
#include "platform/RtcValue_Internal.h"

namespace {

using vq::detail::NullValue;

// Beyond this many fields a record keeps a name index, so that a record with very many fields
// (hostile input included) is still built and read in O(n log n).
constexpr size_t kIndexFrom = 16;

// Folds only ASCII A to Z; every other byte, UTF-8 sequences included, compares unchanged.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Orders names by their folded bytes taken as unsigned values, and puts the shorter first when one
// is a prefix of the other. "Ab" and "aB" are therefore the same key, and "ab" sorts before "abc".
// is_transparent lets find take a string_view without building a std::string.
struct NoCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      const auto x = static_cast<unsigned char>(Fold(a[i])), y = static_cast<unsigned char>(Fold(b[i]));
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

// Names the missing kind and where it was looked for, and points to newRecord or newArray to
// match; it always throws.
[[noreturn]] void MissingNested(std::string_view what, std::string_view where) {
  throw ERtcValueError(std::string("no ") + std::string(what) + " " + std::string(where) +
                       " to change; switch on AutoCreate or use " + (what == "record" ? "newRecord" : "newArray"));
}

}  // namespace

// Maps each name to its position in FFields, so these positions go stale whenever fields shift.
struct TRtcRecord::Index {
  // emplace keeps the existing entry when a second name folds to the same key.
  std::map<std::string, uint32_t, NoCaseLess> FByName;
};

// ---- TRtcRecord: life and lookup ----

TRtcRecord::TRtcRecord() = default;
TRtcRecord::~TRtcRecord() = default;
TRtcRecord::TRtcRecord(TRtcRecord&& other) noexcept = default;

// Moving other into a local first detaches its contents before the assignments destroy this
// record's old fields, which may contain other.
TRtcRecord& TRtcRecord::operator=(TRtcRecord&& other) noexcept {
  if (this != &other) {
    TRtcRecord taken(std::move(other));  // other may live inside this record
    FFields = std::move(taken.FFields);
    FIndex = std::move(taken.FIndex);
    FAutoCreate = taken.FAutoCreate;
  }
  return *this;
}

// The index is rebuilt from the copied fields rather than copied, so its positions refer to this
// record's own vector.
TRtcRecord::TRtcRecord(const TRtcRecord& other) : FFields(other.FFields), FAutoCreate(other.FAutoCreate) {
  if (other.FIndex) RebuildIndex();
}

TRtcRecord& TRtcRecord::operator=(const TRtcRecord& other) {
  // Builds the copy before move-assigning it, so if copying throws, this record is left unchanged.
  if (this != &other) *this = TRtcRecord(other);  // copy first: other may live inside this record
  return *this;
}

size_t TRtcRecord::FieldCount() const { return FFields.size(); }

// An out-of-range i returns a reference to a function-local static instead of throwing, so the
// reference stays valid after the call.
const std::string& TRtcRecord::FieldName(size_t i) const {
  static const std::string kNone;
  return i < FFields.size() ? FFields[i].FName : kNone;
}

// An out-of-range i reads as the shared null value and changes nothing.
const TRtcValue& TRtcRecord::FieldValue(size_t i) const { return i < FFields.size() ? FFields[i].FValue : NullValue(); }

// With an index, lookup is a map search under NoCaseLess. Without one, it scans linearly and
// returns the first field NamesEqual accepts.
const TRtcValue* TRtcRecord::Find(std::string_view name) const {
  if (FIndex) {
    const auto it = FIndex->FByName.find(name);
    return it == FIndex->FByName.end() ? nullptr : &FFields[it->second].FValue;
  }
  for (const Field& f : FFields)
    if (vq::detail::NamesEqual(f.FName, name)) return &f.FValue;
  return nullptr;
}

// Reuses the const lookup; the returned pointer refers into this record's own fields, which are
// non-const in this overload.
TRtcValue* TRtcRecord::Find(std::string_view name) {
  return const_cast<TRtcValue*>(static_cast<const TRtcRecord*>(this)->Find(name));
}

// An existing field is returned in place and keeps its position. Otherwise a null field is
// appended and registered in the index. The reference may dangle once further fields are appended
// or removed.
TRtcValue& TRtcRecord::Slot(std::string_view name) {
  if (TRtcValue* found = Find(name)) return *found;
  FFields.push_back(Field{std::string(name), TRtcValue()});
  AddToIndex(FFields.size() - 1);
  return FFields.back().FValue;
}

// With 15 fields and no index, appending the 16th makes the size 16 and builds the index for all
// 16 at once; after that each append adds one entry.
void TRtcRecord::AddToIndex(size_t position) {
  if (FIndex)
    FIndex->FByName.emplace(FFields[position].FName, static_cast<uint32_t>(position));
  else if (FFields.size() >= kIndexFrom)
    RebuildIndex();
}

void TRtcRecord::RebuildIndex() {
  // Below the threshold any index is dropped, so small records go back to linear scans.
  if (FFields.size() < kIndexFrom) {
    FIndex.reset();
    return;
  }
  auto index = std::make_unique<Index>();
  for (size_t i = 0; i < FFields.size(); ++i) index->FByName.emplace(FFields[i].FName, static_cast<uint32_t>(i));
  FIndex = std::move(index);
}

// Removes only the first match. Erasing shifts later fields down one position, so the stored
// positions would be wrong; the index is rebuilt, or dropped once fewer than 16 fields remain.
bool TRtcRecord::Remove(std::string_view name) {
  for (auto it = FFields.begin(); it != FFields.end(); ++it) {
    if (vq::detail::NamesEqual(it->FName, name)) {
      FFields.erase(it);
      if (FIndex) RebuildIndex();
      return true;
    }
  }
  return false;
}

// The index is dropped along with the fields so no positions outlive them.
void TRtcRecord::Clear() {
  FFields.clear();
  FIndex.reset();
}

bool TRtcRecord::isNull(std::string_view name) const { return Value(name).isNull(); }
TRtcValueTypes TRtcRecord::ValueType(std::string_view name) const { return Value(name).ValueType(); }

// A missing field reads as the shared null value and is not created, so const reads never change
// the record.
const TRtcValue& TRtcRecord::Value(std::string_view name) const {
  const TRtcValue* v = Find(name);
  return v ? *v : NullValue();
}

// ---- TRtcRecord: typed reading and writing ----

bool TRtcRecord::asBoolean(std::string_view name) const { return Value(name).asBoolean(); }
int32_t TRtcRecord::asInteger(std::string_view name) const { return Value(name).asInteger(); }
uint32_t TRtcRecord::asCardinal(std::string_view name) const { return Value(name).asCardinal(); }
int64_t TRtcRecord::asLargeInt(std::string_view name) const { return Value(name).asLargeInt(); }
double TRtcRecord::asFloat(std::string_view name) const { return Value(name).asFloat(); }
TDateTime TRtcRecord::asDateTime(std::string_view name) const { return Value(name).asDateTime(); }
std::string TRtcRecord::asString(std::string_view name) const { return Value(name).asString(); }
// Text and wide-string reads both go through TRtcValue::asString.
std::string TRtcRecord::asText(std::string_view name) const { return Value(name).asString(); }
std::string TRtcRecord::asWideString(std::string_view name) const { return Value(name).asString(); }
RtcByteArray TRtcRecord::asByteArray(std::string_view name) const { return Value(name).asByteArray(); }
const TRtcRecord& TRtcRecord::asRecord(std::string_view name) const { return Value(name).asRecord(); }
const TRtcArray& TRtcRecord::asArray(std::string_view name) const { return Value(name).asArray(); }

// An existing record is returned, and with AutoCreate on it is switched on there too so chained
// calls keep creating. A missing or null field is created only under AutoCreate; otherwise
// MissingNested throws. With AutoCreate on, rec.asRecord("a").asRecord("b") builds both levels.
TRtcRecord& TRtcRecord::asRecord(std::string_view name) {
  TRtcValue* v = Find(name);
  if (v && v->ValueType() == rtc_Record) {
    TRtcRecord& nested = v->asRecord();
    if (FAutoCreate) nested.setAutoCreate(true);
    return nested;
  }
  if (v && !v->isNull()) return v->asRecord();  // throws: another kind
  if (!FAutoCreate) MissingNested("record", "\"" + std::string(name) + "\"");
  return newRecord(name);
}

// Follows the rules of asRecord for arrays; a non-null field of another kind is handed to
// TRtcValue::asArray.
TRtcArray& TRtcRecord::asArray(std::string_view name) {
  TRtcValue* v = Find(name);
  if (v && v->ValueType() == rtc_Array) {
    TRtcArray& nested = v->asArray();
    if (FAutoCreate) nested.setAutoCreate(true);
    return nested;
  }
  if (v && !v->isNull()) return v->asArray();
  if (!FAutoCreate) MissingNested("array", "\"" + std::string(name) + "\"");
  return newArray(name);
}

// Each setter finds or appends the field through Slot, replaces its value in place so its position
// is kept, and returns *this for chaining, as in rec.setInteger("a", 1).setString("b", "x").
TRtcRecord& TRtcRecord::setNull(std::string_view name) {
  Slot(name).setNull();
  return *this;
}
TRtcRecord& TRtcRecord::setBoolean(std::string_view name, bool value) {
  Slot(name).setBoolean(value);
  return *this;
}
TRtcRecord& TRtcRecord::setInteger(std::string_view name, int32_t value) {
  Slot(name).setInteger(value);
  return *this;
}
TRtcRecord& TRtcRecord::setCardinal(std::string_view name, uint32_t value) {
  Slot(name).setCardinal(value);
  return *this;
}
TRtcRecord& TRtcRecord::setLargeInt(std::string_view name, int64_t value) {
  Slot(name).setLargeInt(value);
  return *this;
}
TRtcRecord& TRtcRecord::setFloat(std::string_view name, double value) {
  Slot(name).setFloat(value);
  return *this;
}
TRtcRecord& TRtcRecord::setDateTime(std::string_view name, TDateTime value) {
  Slot(name).setDateTime(value);
  return *this;
}
TRtcRecord& TRtcRecord::setString(std::string_view name, std::string_view value) {
  Slot(name).setString(value);
  return *this;
}
TRtcRecord& TRtcRecord::setText(std::string_view name, std::string_view value) {
  Slot(name).setText(value);
  return *this;
}
TRtcRecord& TRtcRecord::setWideString(std::string_view name, std::string_view value) {
  Slot(name).setWideString(value);
  return *this;
}
TRtcRecord& TRtcRecord::setByteArray(std::string_view name, RtcByteArray value) {
  Slot(name).setByteArray(std::move(value));
  return *this;
}
TRtcRecord& TRtcRecord::setRecord(std::string_view name, TRtcRecord value) {
  Slot(name).setRecord(std::move(value));
  return *this;
}
TRtcRecord& TRtcRecord::setArray(std::string_view name, TRtcArray value) {
  Slot(name).setArray(std::move(value));
  return *this;
}
// Replaces the whole value, so the field may change kind.
TRtcRecord& TRtcRecord::setValue(std::string_view name, TRtcValue value) {
  Slot(name) = std::move(value);
  return *this;
}

// Replaces whatever the field held with an empty record that takes on this record's AutoCreate
// setting.
TRtcRecord& TRtcRecord::newRecord(std::string_view name) {
  TRtcRecord& nested = Slot(name).newRecord();
  nested.setAutoCreate(FAutoCreate);
  return nested;
}

TRtcArray& TRtcRecord::newArray(std::string_view name) {
  TRtcArray& nested = Slot(name).newArray();
  nested.setAutoCreate(FAutoCreate);
  return nested;
}

// Field order does not matter, only count, names and values. {a:1,b:2} equals {b:2,a:1}: at i = 0
// the names differ, so b.Find("a") supplies b's value.
bool operator==(const TRtcRecord& a, const TRtcRecord& b) {
  if (a.FFields.size() != b.FFields.size()) return false;
  for (size_t i = 0; i < a.FFields.size(); ++i) {
    const auto& field = a.FFields[i];
    // Same order is the common case; otherwise look the name up.
    const TRtcValue* other = vq::detail::NamesEqual(b.FFields[i].FName, field.FName) ? &b.FFields[i].FValue
                                                                                      : b.Find(field.FName);
    // A name missing from b, or a differing value, ends the comparison.
    if (!other || !(*other == field.FValue)) return false;
  }
  return true;
}

// ---- TRtcArray ----

TRtcArray::TRtcArray() = default;
TRtcArray::~TRtcArray() = default;
TRtcArray::TRtcArray(const TRtcArray& other) = default;
TRtcArray::TRtcArray(TRtcArray&& other) noexcept = default;

// Moves into a local first for the same reason as the record's move assignment.
TRtcArray& TRtcArray::operator=(TRtcArray&& other) noexcept {
  if (this != &other) {
    TRtcArray taken(std::move(other));  // other may live inside this array
    FItems = std::move(taken.FItems);
    FAutoCreate = taken.FAutoCreate;
  }
  return *this;
}

TRtcArray& TRtcArray::operator=(const TRtcArray& other) {
  if (this != &other) *this = TRtcArray(other);  // copy first: other may live inside this array
  return *this;
}

// Writing past the end grows the array with null items; setInteger(5, x) on an empty array gives
// size 6 with items 0 to 4 null.
TRtcValue& TRtcArray::Slot(size_t index) {
  if (index >= FItems.size()) FItems.resize(index + 1);
  return FItems[index];
}

bool TRtcArray::isNull(size_t index) const { return Value(index).isNull(); }
TRtcValueTypes TRtcArray::ValueType(size_t index) const { return Value(index).ValueType(); }
// An out-of-range index reads as null and does not grow the array.
const TRtcValue& TRtcArray::Value(size_t index) const { return index < FItems.size() ? FItems[index] : NullValue(); }

bool TRtcArray::asBoolean(size_t index) const { return Value(index).asBoolean(); }
int32_t TRtcArray::asInteger(size_t index) const { return Value(index).asInteger(); }
uint32_t TRtcArray::asCardinal(size_t index) const { return Value(index).asCardinal(); }
int64_t TRtcArray::asLargeInt(size_t index) const { return Value(index).asLargeInt(); }
double TRtcArray::asFloat(size_t index) const { return Value(index).asFloat(); }
TDateTime TRtcArray::asDateTime(size_t index) const { return Value(index).asDateTime(); }
std::string TRtcArray::asString(size_t index) const { return Value(index).asString(); }
std::string TRtcArray::asText(size_t index) const { return Value(index).asString(); }
std::string TRtcArray::asWideString(size_t index) const { return Value(index).asString(); }
RtcByteArray TRtcArray::asByteArray(size_t index) const { return Value(index).asByteArray(); }
const TRtcRecord& TRtcArray::asRecord(size_t index) const { return Value(index).asRecord(); }
const TRtcArray& TRtcArray::asArray(size_t index) const { return Value(index).asArray(); }

// Follows the rules of TRtcRecord::asRecord. With AutoCreate on, an index past the end grows the
// array through the Slot call in newRecord.
TRtcRecord& TRtcArray::asRecord(size_t index) {
  if (index < FItems.size() && FItems[index].ValueType() == rtc_Record) {
    TRtcRecord& nested = FItems[index].asRecord();
    if (FAutoCreate) nested.setAutoCreate(true);
    return nested;
  }
  if (index < FItems.size() && !FItems[index].isNull()) return FItems[index].asRecord();
  if (!FAutoCreate) MissingNested("record", "at index " + std::to_string(index));
  return newRecord(index);
}

TRtcArray& TRtcArray::asArray(size_t index) {
  if (index < FItems.size() && FItems[index].ValueType() == rtc_Array) {
    TRtcArray& nested = FItems[index].asArray();
    if (FAutoCreate) nested.setAutoCreate(true);
    return nested;
  }
  if (index < FItems.size() && !FItems[index].isNull()) return FItems[index].asArray();
  if (!FAutoCreate) MissingNested("array", "at index " + std::to_string(index));
  return newArray(index);
}

TRtcArray& TRtcArray::setNull(size_t index) {
  Slot(index).setNull();
  return *this;
}
TRtcArray& TRtcArray::setBoolean(size_t index, bool value) {
  Slot(index).setBoolean(value);
  return *this;
}
TRtcArray& TRtcArray::setInteger(size_t index, int32_t value) {
  Slot(index).setInteger(value);
  return *this;
}
TRtcArray& TRtcArray::setCardinal(size_t index, uint32_t value) {
  Slot(index).setCardinal(value);
  return *this;
}
TRtcArray& TRtcArray::setLargeInt(size_t index, int64_t value) {
  Slot(index).setLargeInt(value);
  return *this;
}
TRtcArray& TRtcArray::setFloat(size_t index, double value) {
  Slot(index).setFloat(value);
  return *this;
}
TRtcArray& TRtcArray::setDateTime(size_t index, TDateTime value) {
  Slot(index).setDateTime(value);
  return *this;
}
TRtcArray& TRtcArray::setString(size_t index, std::string_view value) {
  Slot(index).setString(value);
  return *this;
}
TRtcArray& TRtcArray::setText(size_t index, std::string_view value) {
  Slot(index).setText(value);
  return *this;
}
TRtcArray& TRtcArray::setWideString(size_t index, std::string_view value) {
  Slot(index).setWideString(value);
  return *this;
}
TRtcArray& TRtcArray::setByteArray(size_t index, RtcByteArray value) {
  Slot(index).setByteArray(std::move(value));
  return *this;
}
TRtcArray& TRtcArray::setRecord(size_t index, TRtcRecord value) {
  Slot(index).setRecord(std::move(value));
  return *this;
}
TRtcArray& TRtcArray::setArray(size_t index, TRtcArray value) {
  Slot(index).setArray(std::move(value));
  return *this;
}
TRtcArray& TRtcArray::setValue(size_t index, TRtcValue value) {
  Slot(index) = std::move(value);
  return *this;
}

// Replaces the item with an empty record that takes on this array's AutoCreate setting.
TRtcRecord& TRtcArray::newRecord(size_t index) {
  TRtcRecord& nested = Slot(index).newRecord();
  nested.setAutoCreate(FAutoCreate);
  return nested;
}

TRtcArray& TRtcArray::newArray(size_t index) {
  TRtcArray& nested = Slot(index).newArray();
  nested.setAutoCreate(FAutoCreate);
  return nested;
}

// Each add passes the current size as the index, so Slot grows the array by one and the value
// lands at the end.
TRtcArray& TRtcArray::addNull() { return setNull(FItems.size()); }
TRtcArray& TRtcArray::addBoolean(bool value) { return setBoolean(FItems.size(), value); }
TRtcArray& TRtcArray::addInteger(int32_t value) { return setInteger(FItems.size(), value); }
TRtcArray& TRtcArray::addCardinal(uint32_t value) { return setCardinal(FItems.size(), value); }
TRtcArray& TRtcArray::addLargeInt(int64_t value) { return setLargeInt(FItems.size(), value); }
TRtcArray& TRtcArray::addFloat(double value) { return setFloat(FItems.size(), value); }
TRtcArray& TRtcArray::addDateTime(TDateTime value) { return setDateTime(FItems.size(), value); }
TRtcArray& TRtcArray::addString(std::string_view value) { return setString(FItems.size(), value); }
TRtcArray& TRtcArray::addText(std::string_view value) { return setText(FItems.size(), value); }
TRtcArray& TRtcArray::addWideString(std::string_view value) { return setWideString(FItems.size(), value); }
TRtcArray& TRtcArray::addByteArray(RtcByteArray value) { return setByteArray(FItems.size(), std::move(value)); }
// Appends the given value directly, without going through Slot.
TRtcArray& TRtcArray::Add(TRtcValue value) {
  FItems.push_back(std::move(value));
  return *this;
}
TRtcRecord& TRtcArray::newRecord() { return newRecord(FItems.size()); }
TRtcArray& TRtcArray::newArray() { return newArray(FItems.size()); }

// Later items shift down one place; an out-of-range index returns false and changes nothing.
bool TRtcArray::Delete(size_t index) {
  if (index >= FItems.size()) return false;
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

void TRtcArray::Clear() { FItems.clear(); }

// Compares element by element in order, so unlike records, order matters.
bool operator==(const TRtcArray& a, const TRtcArray& b) { return a.FItems == b.FItems; }
