// What the section windows' sources share beyond their classes.
#pragma once

#include <QString>

namespace statement {

// A caption of the program's own (ASCII) text.
inline QString Q(const char* text) { return QString::fromLatin1(text); }

}  // namespace statement
