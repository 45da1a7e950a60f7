// KSexpConvt: brings d_business.dbf in the program's folder to the current
// layout.
#include "convert/window.h"

int main(int argc, char** argv) {
  return convert::RunConverterProgram(argc, argv, "Convert Kestrane Data  to Ver.1.0.9",
                                      [](const std::string& folder, const convert::Progress& progress) {
                                        return convert::ConvertBusinessTable(folder, progress);
                                      });
}
