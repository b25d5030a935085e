/*
 * Reads client frames from a byte stream and builds outgoing frames for the gate protocol.
 * ParseClientFrame decodes one frame from the front of a span, reporting Ok with the bytes
 * consumed, NeedMore with the bytes missing, or Malformed. TGateFrameReader gathers stream data
 * through Feed and pulls frames with Next, keeping a read position into its buffer; after a
 * malformed frame it stays broken until Reset. BuildGateFrames turns one outgoing package into a
 * single frame or a run of first, middle and last parts, each written by AppendFrame, and
 * GateBase64 converts 32-bit values to and from a 64-digit text form.
 */
#include "server/GateFrames.h"

#include <algorithm>
#include <string>

namespace vq {
namespace {

// Module frames from a client always carry this header command.
constexpr uint16_t ModuleFrameHeaderCommand = 2;

// Fixed bytes of a client frame after its header: [size 4] [command 2] [item id 4] [target 4].
struct TClientLayout {
  // True when the frame carries a 4-byte payload size right after the header.
  bool HasSize = false;
  size_t Fixed = 0;  // bytes after the header, size field included, payload excluded
};

// Fixed bytes per type: server data 4 (size), module command 6 (command, target), module data 10
// (size, command, target), module item command 10 (command, item id, target), module item data 14
// (all four); server command has none and any other type is rejected.
bool ClientLayout(TGatePackageType type, TClientLayout& layout) {
  switch (type) {
    case gatePackageServerCommand: layout = {false, 0}; return true;
    case gatePackageServerData: layout = {true, 4}; return true;
    case gatePackageModuleCommand: layout = {false, 6}; return true;
    case gatePackageModuleData: layout = {true, 10}; return true;
    case gatePackageModuleItemCommand: layout = {false, 10}; return true;
    case gatePackageModuleItemData: layout = {true, 14}; return true;
    default: return false;
  }
}

}  // namespace

// On NeedMore, missing is the shortfall for the current stage (header, then fixed part, then
// payload); consumed is set and frame is filled only on Ok.
TGateReadResult ParseClientFrame(std::span<const uint8_t> bytes, TGateInFrame& frame, size_t& consumed,
                                 size_t& missing) {
  consumed = 0;
  missing = 0;
  const size_t header = GatePackageHeaderSize;
  if (bytes.size() < header) {
    missing = header - bytes.size();
    return TGateReadResult::NeedMore;
  }
  TGatePackageHeader head;
  try {
    // Decoding the header can throw ERtcOutOfBounds, which is reported as a malformed frame.
    head = crcBytes2PackageHeader(bytes, 0);
  } catch (const ERtcOutOfBounds&) {
    return TGateReadResult::Malformed;
  }
  TClientLayout layout;
  if (!ClientLayout(head.DataType, layout)) return TGateReadResult::Malformed;
  // The >= tests rely on the package types being ordered with the module types from
  // gatePackageModuleCommand upward; those frames must carry header command 2.
  if (head.DataType >= gatePackageModuleCommand && head.Command != ModuleFrameHeaderCommand)
    return TGateReadResult::Malformed;
  if (bytes.size() < header + layout.Fixed) {
    missing = header + layout.Fixed - bytes.size();
    return TGateReadResult::NeedMore;
  }
  size_t pos = header;
  size_t payload = 0;
  try {
    if (layout.HasSize) {
      // The size field is read with crcBytes2Int, which throws when its check byte does not match.
      payload = crcBytes2Int(bytes, static_cast<int64_t>(pos));
      pos += 4;
    }
    // E.g. module data with size 20 needs header + 10 + 20 bytes; with fewer, missing reports the
    // gap.
    const size_t total = header + layout.Fixed + payload;
    if (bytes.size() < total) {
      missing = total - bytes.size();
      return TGateReadResult::NeedMore;
    }
    frame = TGateInFrame{};
    frame.DataType = head.DataType;
    frame.ID = head.ID;
    frame.Command = head.Command;
    if (head.DataType >= gatePackageModuleCommand) {
      // For module frames the real command follows the size field and replaces the header command
      // of 2.
      frame.Command = Bytes2Word(bytes, static_cast<int64_t>(pos));
      pos += 2;
      if (head.DataType >= gatePackageModuleItemCommand) {
        frame.ModuleItemID = Bytes2Int(bytes, static_cast<int64_t>(pos));
        pos += 4;
      }
      frame.TargetUID = Bytes2Int(bytes, static_cast<int64_t>(pos));
      pos += 4;
    }
    // For types without a size field the payload is empty.
    frame.Payload.assign(bytes.begin() + static_cast<ptrdiff_t>(pos),
                         bytes.begin() + static_cast<ptrdiff_t>(pos + payload));
    consumed = total;
    return TGateReadResult::Ok;
  } catch (const ERtcOutOfBounds&) {
    // A size field whose check byte does not match.
    return TGateReadResult::Malformed;
  }
}

void TGateFrameReader::Feed(const uint8_t* data, size_t length) {
  // A broken reader ignores input until Reset.
  if (FBroken || length == 0) return;
  // Drop what was consumed before growing, so the buffer holds at most one partial frame.
  if (FPos > 0) {
    FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<ptrdiff_t>(FPos));
    FPos = 0;
  }
  FBuffer.insert(FBuffer.end(), data, data + length);
}

TGateReadResult TGateFrameReader::Next(TGateInFrame& frame) {
  if (FBroken) return TGateReadResult::Malformed;
  size_t consumed = 0;
  // Parses from FPos, the first byte not yet consumed.
  const std::span<const uint8_t> rest(FBuffer.data() + FPos, FBuffer.size() - FPos);
  const TGateReadResult result = ParseClientFrame(rest, frame, consumed, FMissing);
  if (result == TGateReadResult::Ok) {
    FPos += consumed;
    // A fully drained buffer is emptied so the next Feed has nothing to erase.
    if (FPos == FBuffer.size()) {
      FBuffer.clear();
      FPos = 0;
    }
  } else if (result == TGateReadResult::Malformed) {
    // A malformed frame drops the buffer, and every later Next returns Malformed until Reset;
    // NeedMore leaves the buffer as is, with FMissing holding the shortfall.
    FBroken = true;
    FBuffer.clear();
    FPos = 0;
  }
  return result;
}

void TGateFrameReader::Reset() {
  FBuffer.clear();
  // shrink_to_fit also gives back the memory of a large buffer.
  FBuffer.shrink_to_fit();
  FPos = 0;
  FMissing = 0;
  FBroken = false;
}

// A ping is a bare header: server command 1 carrying the given uid.
RtcByteArray GatePingFrame(uint32_t uid) { return PackageHeader2Bytes(gatePackageServerCommand, 1, uid); }

namespace {

// Fields after the size field N that every frame of this package carries.
size_t FieldsAfterSize(TGatePackageType type) {
  size_t fields = 4;  // module id
  if (type != gatePackageServerData) fields += 2;  // command
  // Item types add the 4-byte item id; e.g. module item data gives 4 + 2 + 4 = 10.
  if (type == gatePackageModuleItemCommand || type == gatePackageModuleItemData) fields += 4;
  return fields;
}

void AppendFrame(const TGateOutPackage& p, uint16_t internalCommand, const uint8_t* data, size_t length,
                 uint64_t totalForFirst, RtcByteArray& out) {
  const size_t fields = FieldsAfterSize(p.DataType);
  // A command of 4 marks a first part, which puts the 4-byte total before the fields.
  const bool first = internalCommand == 4;
  out.reserve(out.size() + GatePackageHeaderSize + 4 + (first ? 4 : 0) + fields + length);
  PackageHeader2Bytes(p.DataType, internalCommand, p.SenderUID, out);
  // N counts everything after itself: the optional total, the fields and the data, written with
  // crcInt2Bytes so the reader can check it.
  crcInt2Bytes(static_cast<uint32_t>((first ? 4 : 0) + fields + length), out);
  if (first) Int2Bytes(static_cast<uint32_t>(totalForFirst), out);
  Int2Bytes(p.ModuleID, out);
  if (p.DataType != gatePackageServerData) Word2Bytes(p.Command, out);
  if (p.DataType == gatePackageModuleItemCommand || p.DataType == gatePackageModuleItemData)
    Int2Bytes(p.ModuleItemID, out);
  out.insert(out.end(), data, data + length);
}

}  // namespace

// Rejects types outside server data through module item data; the two command types drop any
// payload.
bool BuildGateFrames(const TGateOutPackage& package, size_t maxPayload, std::vector<TGateOutFrame>& frames) {
  frames.clear();
  const TGatePackageType type = package.DataType;
  if (type < gatePackageServerData || type > gatePackageModuleItemData) return false;
  const bool noPayload = type == gatePackageModuleCommand || type == gatePackageModuleItemCommand;
  const size_t length = noPayload ? 0 : package.Payload.size();
  const uint8_t* data = package.Payload.data();
  const size_t fields = FieldsAfterSize(type);
  // A first part also carries the 4-byte total, so every frame keeps N within 24 bits.
  const size_t limit = std::min(maxPayload == 0 ? size_t{1} : maxPayload, GateMaxFrameBody - fields - 4);
  // Server data is never split and uses the package's own server command; it fails when it does
  // not fit one frame.
  if (type == gatePackageServerData) {
    if (fields + length > GateMaxFrameBody) return false;
    frames.push_back({});
    AppendFrame(package, package.ServerCommand, data, length, 0, frames.back().Bytes);
    return true;
  }
  // Fits one frame: internal command 2 and no total.
  if (length <= limit) {
    frames.push_back({});
    AppendFrame(package, 2, data, length, 0, frames.back().Bytes);
    return true;
  }
  // The total counts the 4-byte total field, the fields and all data, and must fit 32 bits.
  const uint64_t total = 4 + fields + static_cast<uint64_t>(length);
  if (total > UINT32_MAX) return false;
  frames.reserve(length / limit + 1);
  for (size_t pos = 0; pos < length; pos += limit) {
    const size_t part = std::min(limit, length - pos);
    // Parts carry command 4 (first), 5 (middle) or 6 (last); e.g. 250 bytes with limit 100 give
    // parts of 100, 100 and 50 with commands 4, 5, 6. The second member is true for every part but
    // the first.
    const uint16_t command = pos == 0 ? 4 : (pos + part == length ? 6 : 5);
    frames.push_back({{}, pos != 0});
    AppendFrame(package, command, data + pos, part, total, frames.back().Bytes);
  }
  return true;
}

namespace {
constexpr std::string_view Base64Digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ@$";
}

// Most significant digit first; 0 gives an empty string, 65 gives "11".
std::string GateBase64(uint32_t value) {
  std::string text;
  while (value != 0) {
    text.insert(text.begin(), Base64Digits[value % 64]);
    value /= 64;
  }
  return text;
}

// Empty text decodes to 0; an unknown character or a value past 32 bits fails and leaves value
// unchanged; "11" decodes to 65.
bool GateBase64Decode(std::string_view text, uint32_t& value) {
  uint64_t v = 0;
  for (const char c : text) {
    const size_t digit = Base64Digits.find(c);
    if (digit == std::string_view::npos) return false;
    v = v * 64 + digit;
    if (v > UINT32_MAX) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace vq
