#pragma once
// A large byte buffer for streams: data is kept in a deque of blocks, so appending never moves
// what is already stored and dropping the front only frees whole blocks. Not thread-safe.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/RtcTypes.h"

class TRtcHugeByteArray {
 public:
  // Appends are packed into blocks of this size unless a pack size is given.
  static constexpr size_t kDefaultBlockSize = 64 * 1024;

  TRtcHugeByteArray() = default;

  size_t Size() const { return FSize; }
  bool Empty() const { return FSize == 0; }

  void Add(const void* data, size_t length);
  void Add(const RtcByteArray& bytes) { Add(bytes.data(), bytes.size()); }
  void Add(std::string_view bytes) { Add(bytes.data(), bytes.size()); }
  // Appends bytes[from, from + length); a range beyond the source is cut at its end.
  void AddRange(const RtcByteArray& bytes, size_t from, size_t length);
  // Takes a whole block over without copying it.
  void AddBlock(RtcByteArray&& block);
  // Appends in blocks of packSize bytes (a pack size of 0 means the default block size).
  void AddPacks(const void* data, size_t length, size_t packSize);

  // Copies of the first n bytes (fewer when the buffer holds fewer); the buffer is unchanged.
  RtcByteArray GetStart(size_t n) const;
  std::string GetStartText(size_t n) const;
  // Copies up to n bytes from the front into dest; returns how many.
  size_t Peek(void* dest, size_t n) const;
  // Drops the first n bytes (all when n >= Size).
  void DelStart(size_t n);
  // Takes the first n bytes out of the buffer.
  RtcByteArray TakeStart(size_t n);
  // All bytes as one array; the buffer keeps them.
  RtcByteArray GetAll() const { return GetStart(FSize); }
  // All bytes taken out; the buffer is empty afterwards.
  RtcByteArray TakeAll();
  void Clear();

 private:
  void AppendBlocks(const uint8_t* data, size_t length, size_t blockSize);

  std::deque<RtcByteArray> FBlocks;
  size_t FHead = 0;  // bytes of the first block already taken
  size_t FSize = 0;
  bool FLastSealed = false;  // the last block takes no more bytes: the next append starts a block
};
