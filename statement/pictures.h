// The program's pictures, drawn here: the window icon, the 16 by 16 images
// of the menus and the toolbar, the General window's seal and the about
// window's picture.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace statement {

// The menu and toolbar images by number: New 0, Open 1, Print 2, Help 3,
// Family 4, Expenses 5, Gross Income 6, Assets and Liabilities 7,
// Summary 8.
enum class Picture { New = 0, Open, Print, Help, Family, Expenses, Income, Assets, Summary };
QIcon MenuImage(Picture picture);
QIcon WindowIcon();
// The scales of the court over the statement's name, 201 by 81.
QPixmap AboutPicture();

}  // namespace statement
