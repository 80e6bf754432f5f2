#include "LineEncoding.h"

// Every desktop of this folder writes its texts in UTF-8.
LineEncoding::Encoding LineEncoding::systemEncoding()
{
    return Encoding::Utf8;
}
