#pragma once

#include <QIcon>

namespace Resources {

// The red alarm clock: the 16-colour 32 x 32 picture, with renderings at 48, 64 and 128
// for larger panels and high-density screens.
QIcon appIcon();

} // namespace Resources
