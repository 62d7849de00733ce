// \brief The pictures of the tool-bar buttons and the driver's icon, drawn
// at run time.
#pragma once

#include <QIcon>

namespace driverqt {

QIcon corvane_icon();
// The picture of a tool-bar command.
QIcon command_icon(int command);

}  // namespace driverqt
