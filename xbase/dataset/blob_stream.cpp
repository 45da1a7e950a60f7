/*
 * Connects a dataset field's memo to the memo module's single block stream. The constructor opens
 * a read or write stream on the field's current block. Read, Write and Seek pass through the
 * dataset's Engine wrapper, and Finish closes the stream and stores the result in the field's
 * slot. The dataset's openBlob_ points at the live stream, so opening a second stream finishes the
 * first. A write stream puts its new block into the slot at once and keeps oldBlock_, which is
 * restored whenever writing or closing fails.
 */
#include "xbase/dataset/blob_stream.h"

#include <algorithm>
#include <limits>

#include "platform/os/codepage.h"
#include "xbase/dataset/xb_dataset.h"
#include "xbase/engine/errors.h"
#include "xbase/memo/memo_stream.h"

namespace xbase {

using platform::TBlobStreamMode;
using platform::TDataSetState;

TXbBlobStream::TXbBlobStream(TXbDataSet& dataSet, platform::TField& field, TBlobStreamMode mode, bool oem)
    : dataSet_(dataSet), field_(field), mode_(mode), oem_(oem) {
  if (!dataSet.Active()) {
    {
      // The error is set inside a DeferErrors scope that closes before CheckXbiResult reports code
      // 1103.
      DeferErrors deferred;
      SetError(1103, "DataSet must be active. " + dataSet.Name);
    }
    dataSet.CheckXbiResult(1103);
  }
  // A field without a field number gives a finished read stream with nothing open, so Read answers
  // 0 and Finish does nothing.
  if (field.FieldNo() < 1) {
    mode_ = TBlobStreamMode::bmRead;
    finished_ = true;
    return;
  }
  if (mode_ != TBlobStreamMode::bmRead && dataSet.State() != TDataSetState::dsEdit &&
      dataSet.State() != TDataSetState::dsInsert)
    platform::DatabaseError("Dataset not in edit or insert mode", dataSet.Name);
  // The table has one memo stream at a time.
  if (dataSet.openBlob_ != nullptr) dataSet.openBlob_->Finish();
  // Read before the slot is overwritten below; Write and Finish put it back when the new memo
  // cannot be completed.
  oldBlock_ = dataSet.MemoBlock(field);
  int32_t block = 0;
  if (mode_ != TBlobStreamMode::bmRead) {
    dataSet.CheckXbiResult(dataSet.Engine("CreateBlobStream", [&] {
      block = OpenBlobStream(oem, oldBlock_, kBlobWrite);
      return 0;
    }));
    // The row's slot names the new block while it is being written, so the buffer copy in Finish
    // stores it.
    dataSet.SetMemoBlock(field, block);
    open_ = true;
  } else if (oldBlock_ != 0) {
    // Block 0 is an empty memo: nothing to open.
    dataSet.CheckXbiResult(dataSet.Engine("CreateBlobStream", [&] {
      OpenBlobStream(oem, oldBlock_, kBlobRead);
      return 0;
    }));
    open_ = true;
  }
  // Only a stream that opened something is registered; a read of block 0 stays unregistered and is
  // already finished.
  if (open_) {
    dataSet.openBlob_ = this;
  } else {
    finished_ = true;
  }
}

TXbBlobStream::~TXbBlobStream() {
  if (finished_) return;
  try {
    Finish();
  } catch (...) {
    // Exceptions from Finish go to the application's handler, and any exception the handler throws
    // is dropped, so the destructor never throws.
    try {
      platform::Application().HandleException();
    } catch (...) {
    }
  }
}

int32_t TXbBlobStream::Read(void* buffer, int32_t count) {
  // Write streams and streams that never opened read nothing.
  if (!open_ || mode_ == TBlobStreamMode::bmWrite) return 0;
  int32_t n = 0;
  dataSet_.CheckXbiResult(dataSet_.Engine("ReadBlobStream", [&] {
    n = ReadBlobStream(buffer, count);
    return 0;
  }));
  return n;
}

int32_t TXbBlobStream::Write(const void* buffer, int32_t count) {
  if (!open_ || mode_ == TBlobStreamMode::bmRead || count <= 0) return 0;
  const char* bytes = static_cast<const char*>(buffer);
  // The memo module translates text, decided on the first piece; text the
  // OEM page cannot hold is refused before it is written.
  if (text_ == -1) text_ = LooksLikeText(bytes, static_cast<std::size_t>(count)) ? 1 : 0;
  if (oem_ && text_ == 1) {
    const std::string_view piece(bytes, static_cast<std::size_t>(count));
    // Every piece is checked, not only the first; a refused piece throws EConvertError naming the
    // field and the character, and none of its bytes reach the memo.
    const std::size_t bad = platform::FirstAnsiNotInOem(piece);
    if (bad != std::string_view::npos)
      throw platform::EConvertError(platform::CharacterRefusal(field_.DisplayName(), std::string(1, piece[bad])));
  }
  int32_t n = 0;
  const int32_t code = dataSet_.Engine("WriteBlobStream", [&] {
    n = WriteBlobStream(buffer, count);
    return 0;
  });
  if (code != 0) {
    // The memo module has given the stream up; the field keeps its memo.
    open_ = false;
    finished_ = true;
    dataSet_.openBlob_ = nullptr;
    // The slot goes back to oldBlock_ before CheckXbiResult reports the code, so the row still
    // names its old memo if that call throws.
    dataSet_.SetMemoBlock(field_, oldBlock_);
    dataSet_.CheckXbiResult(code);
  }
  // Only bytes that were actually written count; Finish uses this to choose between an empty memo
  // and the new one.
  if (n > 0) modified_ = true;
  return n;
}

int64_t TXbBlobStream::Seek(int64_t offset, platform::TSeekOrigin origin) {
  if (!open_) return 0;
  int32_t position = 0;
  // The offset is clamped to the int32 range, so 5000000000 becomes 2147483647; the origin is
  // passed as a uint16_t.
  const auto clamped = static_cast<int32_t>(
      std::clamp<int64_t>(offset, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  dataSet_.CheckXbiResult(dataSet_.Engine("SeekBlobStream", [&] {
    position = SeekBlobStream(clamped, static_cast<uint16_t>(origin));
    return 0;
  }));
  return position;
}

void TXbBlobStream::Finish() {
  if (finished_) return;
  // Set first, so a throw later in this method, or the destructor afterwards, does not run it
  // again.
  finished_ = true;
  if (dataSet_.openBlob_ == this) dataSet_.openBlob_ = nullptr;
  const bool writing = mode_ != TBlobStreamMode::bmRead;
  if (writing && !modified_) {
    // Nothing written: the memo becomes empty.
    dataSet_.SetMemoBlock(field_, 0);
    // A write stream with no bytes written leaves the slot at 0, and the change counts only when
    // the field held a memo before: oldBlock_ 7 gives true, oldBlock_ 0 gives false.
    modified_ = oldBlock_ != 0;
  }
  int32_t code = 0;
  if (writing) {
    code = dataSet_.Engine("DestroyBlobStream", [&] {
      // Copies the field's slot from the active buffer to the engine's record.
      dataSet_.BufferToEngine(dataSet_.ActiveBuffer(), field_.FieldNo());
      return 0;
    });
  }
  // Runs even when the buffer copy failed, so the descriptor is released; when both steps fail,
  // the first failure code is the one reported.
  const int32_t destroyed = dataSet_.Engine("DestroyBlobStream", [&] {
    // A failed destroy that left no engine error gets error 1005, so the failure is not lost.
    if (open_ && !DestroyBlobDescriptor() && EngineError.number == 0) SetError(1005, "[DestroyBlobStream]");
    return 0;
  });
  open_ = false;
  if (code == 0) code = destroyed;
  if (code != 0) {
    // The new memo is not complete: the field keeps the one it had.
    if (writing) dataSet_.SetMemoBlock(field_, oldBlock_);
    dataSet_.CheckXbiResult(code);
  }
  if (modified_) {
    try {
      // A throwing change handler is passed to the application's handler, so Finish still
      // completes.
      dataSet_.DataEvent(platform::TDataEvent::deFieldChange, &field_);
    } catch (...) {
      platform::Application().HandleException();
    }
  }
}

}  // namespace xbase
