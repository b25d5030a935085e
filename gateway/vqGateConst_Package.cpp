// The package object: assembly of received parts and its own byte form.
#include <algorithm>
#include <string>

#include "vqGateConst.h"

TGateBaseDataPackage::TGateBaseDataPackage() { TGateBaseDataPackage::Clear(); }

void TGateBaseDataPackage::Clear() {
  FID = 0;
  FCommand = 0;
  FErrCode = 0;
  FUIDReceiver = 0;
  FUIDSender = 0;
  FModuleID = 0;
  FModuleItemID = 0;
  FTotalSize = 0;
  FDataType = gatePackageUnknown;
  FToBuffer = false;
  FSenderConn = nullptr;
  // FTotalSize is zeroed first, so ClearData leaves FWaitingSize at 0 as well.
  ClearData();
}

void TGateBaseDataPackage::ClearData() {
  FHeader = false;
  FFooter = false;
  FBytes.clear();
  FContent.clear();
  FContentLen = 0;
  FContentPos = 0;
  FCountAdd = 0;
  // Called alone, it makes the package wait again for its whole announced size; TotalSize 10 gives
  // WaitingSize 10.
  FWaitingSize = FTotalSize;
}

void TGateBaseDataPackage::CopyFrom(const TGateBaseDataPackage* aPackage) {
  if (aPackage == nullptr || aPackage == this) return;
  FID = aPackage->FID;
  FCountAdd = aPackage->FCountAdd;
  FInternalCommand = aPackage->FInternalCommand;
  FCommand = aPackage->FCommand;
  FDataType = aPackage->FDataType;
  FErrCode = aPackage->FErrCode;
  FUIDReceiver = aPackage->FUIDReceiver;
  FUIDSender = aPackage->FUIDSender;
  FHeader = aPackage->FHeader;
  FFooter = aPackage->FFooter;
  FModuleID = aPackage->FModuleID;
  FModuleItemID = aPackage->FModuleItemID;
  FBytes = aPackage->FBytes;
  FWaitingSize = aPackage->FWaitingSize;
  FTotalSize = aPackage->FTotalSize;
  FToBuffer = aPackage->FToBuffer;
  FContent = aPackage->FContent;
  FContentLen = aPackage->FContentLen;
  FContentPos = aPackage->FContentPos;
  FSenderConn = aPackage->FSenderConn;
}

void TGateBaseDataPackage::Add(const RtcByteArray& data) {
  ++FCountAdd;
  FContentLen = static_cast<int64_t>(data.size());
  FContentPos = static_cast<int64_t>(FBytes.size());
  // An empty part still counts in FCountAdd and sets ContentLen to 0. It leaves FWaitingSize,
  // FContent and FBytes as they were.
  if (!data.empty()) {
    // With TotalSize 10, adding 4 bytes gives ContentPos 0, WaitingSize 6, Header true and Footer
    // false. Adding the other 6 gives ContentPos 4, WaitingSize 0, and Header true again because
    // FBytes now holds all 10 bytes.
    FWaitingSize = FTotalSize - FContentPos - FContentLen;
    FContent = data;
    FBytes.insert(FBytes.end(), data.begin(), data.end());
  }
  // Header and Footer describe only the latest part and are recomputed on each Add; a middle part
  // clears both.
  FHeader = FContentPos == 0 || static_cast<int64_t>(FBytes.size()) == FTotalSize;
  FFooter = FWaitingSize == 0;
}

void TGateBaseDataPackage::Add(const RtcByteArray& data, int64_t len, int64_t loc) {
  const auto size = static_cast<int64_t>(data.size());
  // A negative loc, a len of zero or less, or a loc at or past the end adds an empty part instead.
  if (loc < 0 || len <= 0 || loc >= size) {
    Add(RtcByteArray{});
    return;
  }
  // len is cut to what remains: with 5 bytes, loc 3 and len 10, 2 bytes are copied.
  const int64_t count = std::min(len, size - loc);
  Add(RtcByteArray(data.begin() + loc, data.begin() + loc + count));
}

RtcByteArray TGateBaseDataPackage::AsCodeEx() const {
  // Only the low 32 bits of the sizes travel; a package never exceeds them.
  const auto low = [](int64_t value) { return static_cast<uint32_t>(value); };
  // Only bytes up to the end of the latest part are written, clamped to FBytes; ContentPos 4 and
  // ContentLen 6 write 10 payload bytes.
  const auto payloadLen = static_cast<size_t>(
      std::clamp<int64_t>(FContentPos + FContentLen, 0, static_cast<int64_t>(FBytes.size())));
  RtcByteArray out;
  out.reserve(CodeExHeadSize + payloadLen);
  // Head offsets: ID 0, InternalCommand 4, Command 6, DataType 8, ErrCode 9, receiver 13, sender
  // 17, flags 21 to 23, ModuleID 24, ModuleItemID 28, WaitingSize 32, TotalSize 36, ContentLen 40,
  // ContentPos 44. SetAsCodeEx reads the same offsets.
  Int2Bytes(FID, out);
  Word2Bytes(FInternalCommand, out);
  Word2Bytes(FCommand, out);
  Byte2Bytes(FDataType, out);
  Int2Bytes(FErrCode, out);
  Int2Bytes(FUIDReceiver, out);
  Int2Bytes(FUIDSender, out);
  Byte2Bytes(FHeader ? 1 : 0, out);
  Byte2Bytes(FFooter ? 1 : 0, out);
  Byte2Bytes(FToBuffer ? 1 : 0, out);
  Int2Bytes(FModuleID, out);
  Int2Bytes(FModuleItemID, out);
  Int2Bytes(low(FWaitingSize), out);
  Int2Bytes(low(FTotalSize), out);
  Int2Bytes(low(FContentLen), out);
  Int2Bytes(low(FContentPos), out);
  out.insert(out.end(), FBytes.begin(), FBytes.begin() + static_cast<std::ptrdiff_t>(payloadLen));
  return out;
}

void TGateBaseDataPackage::SetAsCodeEx(std::span<const uint8_t> code) {
  // The head is decoded completely before anything is stored, so a short or lying input leaves
  // the package untouched.
  const uint32_t contentLen = Bytes2Int(code, 40);
  // Reading offset 44 needs all 48 head bytes, so a shorter input throws here and the subtraction
  // below cannot drop under zero.
  const uint32_t contentPos = Bytes2Int(code, 44);
  // Summed in 64 bits so that two large 32-bit values cannot wrap.
  const uint64_t payloadLen = uint64_t{contentPos} + contentLen;
  if (payloadLen > code.size() - CodeExHeadSize) {
    throw ERtcOutOfBounds("AsCodeEx: LOC (" + std::to_string(CodeExHeadSize + payloadLen) +
                          ") out of ByteArray bounds (" + std::to_string(code.size()) + ")");
  }
  FID = Bytes2Int(code, 0);
  FInternalCommand = Bytes2Word(code, 4);
  FCommand = Bytes2Word(code, 6);
  FDataType = static_cast<TGatePackageType>(Bytes2Byte(code, 8));
  FErrCode = Bytes2Int(code, 9);
  FUIDReceiver = Bytes2Int(code, 13);
  FUIDSender = Bytes2Int(code, 17);
  FHeader = Bytes2Byte(code, 21) != 0;
  FFooter = Bytes2Byte(code, 22) != 0;
  FToBuffer = Bytes2Byte(code, 23) != 0;
  FModuleID = Bytes2Int(code, 24);
  FModuleItemID = Bytes2Int(code, 28);
  FWaitingSize = Bytes2Int(code, 32);
  FTotalSize = Bytes2Int(code, 36);
  FContentLen = contentLen;
  FContentPos = contentPos;
  const auto payload = code.subspan(CodeExHeadSize, static_cast<size_t>(payloadLen));
  FBytes.assign(payload.begin(), payload.end());
  // FContent becomes the latest part: the payload from ContentPos to its end, which is ContentLen
  // bytes.
  FContent.assign(FBytes.begin() + contentPos, FBytes.end());
}
