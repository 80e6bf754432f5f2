#include "LineEncoding.h"

#include <windows.h>

// Windows writes texts in its ANSI code page: 1250 on a Slovak (Central European) system. A
// file in any other code page could not be told from Windows-1250 when it is read back, so
// those systems get UTF-8, which every Windows editor reads too.
LineEncoding::Encoding LineEncoding::systemEncoding()
{
    return GetACP() == 1250 ? Encoding::Windows1250 : Encoding::Utf8;
}
