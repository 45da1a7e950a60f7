// KSConvt: brings General.dbf and Support.dbf in the data folder below the
// program's folder to the current layouts.
#include "convert/window.h"

int main(int argc, char** argv) {
  return convert::RunConverterProgram(argc, argv, "Convert Kestrane Data  to Ver.1.0.5",
                                      [](const std::string& folder, const convert::Progress& progress) {
                                        return convert::ConvertStatementTables(folder, progress);
                                      });
}
