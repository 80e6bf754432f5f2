#pragma once

#include <QIcon>

namespace Resources {

// The red alarm clock: the 16-colour 32 x 32 picture, with larger renderings for
// high-density screens.
QIcon appIcon();

} // namespace Resources
