/*
 * Builds small table files for tests and reads them back. MakeTable goes through the engine
 * (CreateDBF, OpenDbf, AppendDbfRecord, CloseDbf), while the readers parse the file's bytes
 * themselves, so a test can check what the engine wrote without going through it. The readers take
 * the header length from bytes 8–9, the record length from bytes 10–11 and the record count from
 * bytes 4–7, all least significant byte first. CutInsideRecord changes the file on disk; the other
 * functions only read it.
 */
#include "tests/support/table_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace testing_support {

bool MakeTable(const std::string& path, const std::vector<FieldSpec>& fields, const std::vector<std::string>& rows) {
  std::vector<xbase::TDbfFieldDesc> defs;
  for (const auto& f : fields) {
    xbase::TDbfFieldDesc d;
    d.Name = f.name;
    d.Type = f.type;
    d.Length = static_cast<uint8_t>(f.length);
    d.Decimals = static_cast<uint8_t>(f.decimals);
    defs.push_back(d);
  }
  if (!xbase::CreateDBF(path, defs, xbase::ExistingTable::Replace)) return false;
  xbase::TDbfArea area;
  area.FileName = path;
  area.Exclusive = true;
  area.Oem = false;
  if (!xbase::OpenDbf(area)) return false;
  for (const std::string& row : rows) {
    // A row that starts with '*' is stored as given, so its '*' becomes the deletion byte; any
    // other row gets a blank deletion byte in front. The text is then padded with blanks, or cut,
    // to the record length.
    std::string rec = row.rfind('*', 0) == 0 ? row : " " + row;
    rec.resize(area.RecordLength, ' ');
    std::copy(rec.begin(), rec.end(), area.Record.begin());
    if (!xbase::AppendDbfRecord(area)) return false;
  }
  return xbase::CloseDbf(area);
}

TableEnd ReadTableEnd(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TableEnd end;
  // A file shorter than the 32-byte header keeps count -1 and marked false.
  if (bytes.size() < 32) return end;
  auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
  end.count = static_cast<int32_t>(byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24);
  // The counted records end at the header length plus count times record length. For example,
  // header 97, record 14 and count 3 end at 139, so marked needs a 140-byte file whose last byte
  // is the mark.
  const uint64_t records = (byte(8) | byte(9) << 8) + static_cast<uint64_t>(end.count) * (byte(10) | byte(11) << 8);
  end.marked = bytes.size() == records + 1 && bytes.back() == 0x1A;
  return end;
}

RecordLayout ReadRecordLayout(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char bytes[12] = {};
  if (!in.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return {};
  return {static_cast<std::size_t>(bytes[8] | bytes[9] << 8), static_cast<std::size_t>(bytes[10] | bytes[11] << 8)};
}

std::vector<std::string> ReadRecords(const std::string& path, int32_t count) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const RecordLayout layout = ReadRecordLayout(path);
  if (count < 0) count = ReadTableEnd(path).count;
  std::vector<std::string> records;
  // A zero record length (a file under 12 bytes) gives no records.
  if (layout.length == 0) return records;
  // Stops after count records or at the first record the file does not hold whole. A count still
  // negative after ReadTableEnd (a short file) reads none.
  for (std::size_t r = 0; r < static_cast<std::size_t>(std::max(count, 0)) &&
                          layout.header + (r + 1) * layout.length <= bytes.size();
       ++r)
    records.push_back(bytes.substr(layout.header + r * layout.length, layout.length));
  return records;
}

bool CutInsideRecord(const std::string& path, int32_t whole) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 32) return false;
  auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i])); };
  const std::size_t header = byte(8) | byte(9) << 8, length = byte(10) | byte(11) << 8;
  // The cut lies half a record into record whole + 1. For example, header 97, length 14 and whole
  // 2 cut at 97 + 28 + 7 = 132.
  const std::size_t cut = header + static_cast<std::size_t>(whole) * length + length / 2;
  // The bound is the end of the last whole record in the file. With three 14-byte records after a
  // 97-byte header it is 139: whole 2 cuts at 132, while whole 3 would cut at 146 and is refused.
  // The zero-length test comes first, so the division never runs on zero.
  if (length == 0 || cut >= header + (bytes.size() - header) / length * length) return false;
  std::error_code error;
  std::filesystem::resize_file(path, cut, error);
  return !error;
}

}  // namespace testing_support
