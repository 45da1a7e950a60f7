/*
 * Gives every stream its derived helpers (size, read to the end, write everything) built only on
 * the virtual Read, Write and Seek, and implements those three over a string held in memory, whose
 * position may lie past its end.
 */
#include "platform/dataset/stream.h"

#include <algorithm>
#include <cstring>

#include "platform/dataset/exceptions.h"

namespace platform {

int64_t TStream::Size() {
  // Seeks to the end to learn the size, then restores the position, so asking for the size between
  // reads disturbs nothing.
  const int64_t position = Position();
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

std::string TStream::ReadAll() {
  std::string out;
  char chunk[4096];
  while (const int32_t n = Read(chunk, sizeof chunk)) {
    if (n < 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

void TStream::WriteString(std::string_view bytes) {
  while (!bytes.empty()) {
    // Each write is capped at 1 << 30 bytes so the count fits int32_t; a string of 3 << 30 bytes
    // goes out in three full writes.
    const auto count = static_cast<int32_t>(std::min<std::size_t>(bytes.size(), 1 << 30));
    const int32_t n = Write(bytes.data(), count);
    if (n <= 0) throw Exception("Stream write error");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  const int64_t size = static_cast<int64_t>(data_.size());
  const int64_t n = std::clamp<int64_t>(size - position_, 0, std::max(count, 0));
  if (n > 0) std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const auto end = static_cast<std::size_t>(position_ + count);
  if (end > data_.size()) data_.resize(end, '\0');
  std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = offset;
  if (origin == TSeekOrigin::soCurrent) target += position_;
  if (origin == TSeekOrigin::soEnd) target += static_cast<int64_t>(data_.size());
  position_ = std::max<int64_t>(target, 0);
  return position_;
}

}  // namespace platform
