// TXbBlobStream: a memo field of a dataset's active row as a byte stream
// over the memo module's block streams.
//
// Reading a memo whose block is 0 reads nothing.  Writing needs the dataset
// in edit or insert mode and always starts a new memo; Finish stores it and
// the field's slot takes its block (block 0 when nothing was written).  A
// dataset has one memo stream at a time: opening another finishes the
// first.  Text of an OEM table is translated; a character that the OEM code
// page cannot hold is refused before it is written.
#pragma once

#include <cstdint>

#include "platform/dataset/db.h"

namespace xbase {

class TXbDataSet;

class TXbBlobStream final : public platform::TStream {
 public:
  TXbBlobStream(TXbDataSet& dataSet, platform::TField& field, platform::TBlobStreamMode mode, bool oem);
  ~TXbBlobStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
  void Finish() override;

 private:
  TXbDataSet& dataSet_;
  platform::TField& field_;
  platform::TBlobStreamMode mode_;
  bool oem_;
  bool open_ = false;      // a block stream of the memo module is in use
  int32_t oldBlock_ = 0;   // the memo the field held before a write
  bool finished_ = false;
  bool modified_ = false;
  int text_ = -1;          // what was written is text: -1 not known yet
};

}  // namespace xbase
