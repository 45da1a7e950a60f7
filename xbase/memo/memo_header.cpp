/*
 * Maps a table version byte to a memo layout and its file extension, and builds the header of an
 * empty memo file for each layout. CreateMemoFile creates or truncates the file exclusively,
 * writes that header through WriteNewMemoHeader, closes it and reports any failure through
 * SetError with the operation in brackets.
 */
#include "xbase/memo/memo_header.h"

#include <vector>

#include "platform/os/file.h"
#include "xbase/engine/byte_order.h"
#include "xbase/engine/dbf.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/files.h"
#include "xbase/engine/runtime.h"

namespace xbase {

MemoLayout MemoLayoutOf(uint8_t version) {
  // Versions that are not valid count as CreateVersion; after that only 0x83 selects dBASE III and
  // only 0xF5 FoxPro, and every other version selects dBASE IV.
  if (!IsValidVersion(version)) version = CreateVersion;
  switch (version) {
    case 0x83: return MemoLayout::Dbase3;
    case 0xF5: return MemoLayout::FoxPro;
    default: return MemoLayout::Dbase4;
  }
}

std::string MemoExtension(uint8_t version) {
  return MemoLayoutOf(version) == MemoLayout::FoxPro ? "FPT" : "DBT";
}

namespace {

std::vector<uint8_t> NewMemoHeader(MemoLayout layout, uint16_t blockSize, std::string_view fileName) {
  // A zero block size takes the setting, and 512 when the setting is zero too, so the divisions
  // below never see zero.
  if (blockSize == 0) blockSize = MemoBlockSize == 0 ? 512 : MemoBlockSize;
  switch (layout) {
    case MemoLayout::Dbase3: {
      std::vector<uint8_t> h(513, 0);
      WriteLE32(&h[0], 1);
      h[512] = 0x1A;
      return h;
    }
    case MemoLayout::FoxPro: {
      std::vector<uint8_t> h(512, 0);
      // This is the first block wholly past the 512-byte header: a block size of 64 gives 511/64+1
      // = 8, at offset 512; a block size of 512 gives 1.
      WriteBE32(&h[0], 511u / blockSize + 1);
      WriteBE16(&h[6], blockSize);
      return h;
    }
    case MemoLayout::Dbase4: {
      std::vector<uint8_t> h(24, 0);
      WriteLE32(&h[0], 1);
      // At most eight characters of the base name go into bytes 8 to 15; the rest of the header
      // stays zero.
      std::string base = FileBaseName(fileName).substr(0, 8);
      for (std::size_t i = 0; i < base.size(); ++i) h[8 + i] = static_cast<uint8_t>(base[i]);
      WriteLE16(&h[18], 0x0102);
      WriteLE16(&h[20], blockSize);
      return h;
    }
  }
  return {};
}

}  // namespace

uint16_t WriteNewMemoHeader(platform::File& file, std::string_view name, uint8_t version, uint16_t blockSize) {
  std::vector<uint8_t> header = NewMemoHeader(MemoLayoutOf(version), blockSize, name);
  return file.WriteAt(0, header.data(), header.size());
}

bool CreateMemoFile(std::string_view name, uint8_t version, uint16_t blockSize,
                    std::string_view operation) {
  const std::string path = DefaultExtension(name, MemoExtension(version));
  const std::string op = "[" + std::string(operation) + "]";
  platform::File file;
  if (uint16_t rc = platform::File::Create(path, platform::ShareMode::Exclusive,
                                           platform::CreateMode::Truncate, file);
      rc != 0) {
    SetError(rc, "Cannot create memo file " + path + " " + op);
    return false;
  }
  uint16_t rc = WriteNewMemoHeader(file, path, version, blockSize);
  // A failed close counts when the writes did not fail before it.
  const uint16_t closed = file.Close();
  if (rc == 0) rc = closed;
  if (rc != 0) {
    SetError(rc, path + " " + op);
    return false;
  }
  return true;
}

}  // namespace xbase
