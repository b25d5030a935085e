/*
 * Keeps a byte stream as a deque of blocks, a read offset FHead into the first block and a running
 * total FSize. Appends go through AppendBlocks, which fills the last block up to its reserved
 * capacity before starting a new one, or through AddBlock, which adopts a vector whole. Readers
 * copy across blocks starting at FHead. DelStart advances FHead and pops blocks once they are used
 * up, and the Take methods move a block out without copying when it matches the request exactly.
 */
#include "platform/RtcHugeByteArray.h"

#include <algorithm>
#include <cstring>

void TRtcHugeByteArray::AppendBlocks(const uint8_t* data, size_t length, size_t blockSize) {
  while (length > 0) {
    // A new block starts when there is none, when the last one is sealed, or when it is full; a
    // block adopted by AddBlock with spare capacity is topped up too.
    if (FBlocks.empty() || FLastSealed || FBlocks.back().size() == FBlocks.back().capacity()) {
      FBlocks.emplace_back();
      FBlocks.back().reserve(blockSize);
      FLastSealed = false;
    }
    RtcByteArray& last = FBlocks.back();
    // part is never 0 here because the block chosen above always has room, so each pass advances.
    // E.g. 100 bytes with 40 free go 40 into this block and 60 into a fresh one.
    const size_t part = std::min(length, last.capacity() - last.size());
    last.insert(last.end(), data, data + part);
    data += part;
    length -= part;
    FSize += part;
  }
}

void TRtcHugeByteArray::Add(const void* data, size_t length) {
  AppendBlocks(static_cast<const uint8_t*>(data), length, kDefaultBlockSize);
}

void TRtcHugeByteArray::AddRange(const RtcByteArray& bytes, size_t from, size_t length) {
  if (from >= bytes.size()) return;
  Add(bytes.data() + from, std::min(length, bytes.size() - from));
}

void TRtcHugeByteArray::AddBlock(RtcByteArray&& block) {
  if (block.empty()) return;
  FSize += block.size();
  FBlocks.push_back(std::move(block));
  FLastSealed = false;
}

void TRtcHugeByteArray::AddPacks(const void* data, size_t length, size_t packSize) {
  if (packSize == 0) packSize = kDefaultBlockSize;
  // Packs start in a block of their own, so each pack is one allocation.
  FLastSealed = true;
  AppendBlocks(static_cast<const uint8_t*>(data), length, packSize);
}

size_t TRtcHugeByteArray::Peek(void* dest, size_t n) const {
  n = std::min(n, FSize);
  auto* out = static_cast<uint8_t*>(dest);
  size_t done = 0;
  // Only the first block is read from FHead; each later block is read from its start.
  size_t offset = FHead;
  for (const RtcByteArray& block : FBlocks) {
    if (done == n) break;
    const size_t part = std::min(n - done, block.size() - offset);
    std::memcpy(out + done, block.data() + offset, part);
    done += part;
    offset = 0;
  }
  return done;
}

RtcByteArray TRtcHugeByteArray::GetStart(size_t n) const {
  RtcByteArray out(std::min(n, FSize));
  Peek(out.data(), out.size());
  return out;
}

std::string TRtcHugeByteArray::GetStartText(size_t n) const {
  std::string out(std::min(n, FSize), '\0');
  Peek(out.data(), out.size());
  return out;
}

void TRtcHugeByteArray::DelStart(size_t n) {
  if (n >= FSize) {
    Clear();
    return;
  }
  FSize -= n;
  while (n > 0) {
    // n was checked above to be below FSize, so a front block exists on every pass.
    const size_t inFirst = FBlocks.front().size() - FHead;
    if (n < inFirst) {
      FHead += n;
      return;
    }
    n -= inFirst;
    FBlocks.pop_front();
    FHead = 0;
  }
}

RtcByteArray TRtcHugeByteArray::TakeStart(size_t n) {
  // Exactly the first block, untouched at the front: hand it over without copying.
  if (!FBlocks.empty() && FHead == 0 && FBlocks.front().size() == n) {
    RtcByteArray out = std::move(FBlocks.front());
    FBlocks.pop_front();
    FSize -= n;
    return out;
  }
  RtcByteArray out = GetStart(n);
  // out.size() rather than n, because GetStart clamps the count to FSize.
  DelStart(out.size());
  return out;
}

RtcByteArray TRtcHugeByteArray::TakeAll() {
  // One block, untouched at the front: hand it over without copying.
  if (FBlocks.size() == 1 && FHead == 0) {
    RtcByteArray out = std::move(FBlocks.front());
    Clear();
    return out;
  }
  return TakeStart(FSize);
}

void TRtcHugeByteArray::Clear() {
  FBlocks.clear();
  FHead = 0;
  FSize = 0;
}
