#pragma once
// The small pictures of the console's tool buttons, drawn here with the
// painter (the button's caption becomes its tool tip).
#include <QIcon>
#include <QString>

// The picture of the console's tool command `name` (the action's object
// name); a null icon for a name without one.
QIcon ConsoleToolPicture(const QString& name);
