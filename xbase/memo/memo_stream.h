// Memo byte streams: one memo of the current table read or written as a
// stream of bytes, through the block-stream descriptor of its memo record.
//
// A write stream always starts a new memo (at the end of the file, or for
// dBASE IV of a known size in a free run) and holds the append lock until
// DestroyBlobDescriptor writes its block header.  Text memos of OEM tables
// are translated to and from ANSI when asked, after a test of the first
// piece whether the memo is text at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xbase {

inline constexpr uint8_t kBlobRead = 1;
inline constexpr uint8_t kBlobWrite = 2;

// Prepares the stream: kBlobRead reads the memo at |block|; kBlobWrite
// starts a new memo and answers its first block (negated for dBASE III
// tables: the memo carries a block header).  `size`, when known, lets a
// dBASE IV write reuse a free run (what the memo leaves of it is free again
// when the stream ends) and caps the bytes written; `block` is then the memo
// being replaced, whose run is freed once a record that held it has been
// written holding the new memo (PrepareRecordWrite).  0 on failure.
int32_t OpenBlobStream(bool translate, int32_t block, uint8_t mode, int32_t size = 0);
// The body of OpenBlobStream, on a descriptor that was reset.
int32_t CreateBlobDescriptor(int32_t block, uint8_t mode, int32_t size);
// Bytes delivered; 0 at the end or on failure.
int32_t ReadBlobStream(void* buffer, int32_t count);
// Bytes written; 0 on failure.
int32_t WriteBlobStream(const void* buffer, int32_t count);
// origin 0 from the start, 1 from the position, 2 from the end.
int32_t SeekBlobStream(int32_t offset, uint16_t origin);
// Finishes the stream (a written memo gets its block header, the header its
// block count, the append lock is released); false when that failed.
bool DestroyBlobDescriptor();
// Finishes the current table's write stream when one is open, so that its
// memo is complete and its append lock released; its later calls answer 0.
// False when finishing it failed (reported).
bool FinishWriteStream();
// True when code is not 0, after resetting the stream and reporting.
bool BlobError(uint16_t code, std::string_view operation);

// Whether bytes are text: every byte 32 or above, or 9, 10, 13, 15, 20, 21.
bool LooksLikeText(const char* bytes, std::size_t n);

}  // namespace xbase
