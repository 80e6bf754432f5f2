#pragma once

// The window was laid out with Windows fonts; where they are missing, the nearest fonts of
// a Linux desktop keep the metrics close (Liberation Sans is metric-compatible with Arial).
namespace FontSubstitutes {

// Enters the stand-ins into Qt's substitution table, once for the program.
void insert();

} // namespace FontSubstitutes
