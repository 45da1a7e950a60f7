// Byte streams: the interface through which blob and memo fields are read
// and written, and a stream over memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  // Bytes moved; fewer than asked at the end of the stream.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // The new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // Ends the stream's work: a stream that stores what was written stores it
  // here, and a failure raises.  A stream that is destroyed unfinished
  // finishes itself and reports a failure to the application instead.
  virtual void Finish() {}

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  int64_t Size();
  // Everything from the position to the end.
  std::string ReadAll();
  // Writes all of `bytes`; a short write raises "Stream write error".
  void WriteString(std::string_view bytes);
};

class TMemoryStream final : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : data_(std::move(bytes)) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  const std::string& Data() const { return data_; }

 private:
  std::string data_;
  int64_t position_ = 0;
};

}  // namespace platform
