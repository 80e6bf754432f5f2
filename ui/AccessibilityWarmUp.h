#pragma once

// Qt's accessibility bridge connects to the session bus and asks it and the accessibility bus
// a few questions the first time a widget tells of a change. Asked for while the font list is
// read on its own thread (FontWarmUp), those round trips overlap it instead of following it.
namespace AccessibilityWarmUp {

void start();

} // namespace AccessibilityWarmUp
