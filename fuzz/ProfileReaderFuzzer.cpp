// Any bytes as a settings file: nothing crashes, reading never changes what is written back, and
// every key the document lists reads as a value of at most the longest length.

#include "FuzzCheck.h"
#include "IniDocument.h"
#include "IniFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(IniFile::MaxFileSize))
        return -1;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const IniDocument document = IniDocument::parse(bytes);
    FUZZ_CHECK(document.toBytes() == bytes);

    // No value holds a line break, so this default can only come back for a missing key.
    const QString missing = QStringLiteral("\n");
    for (const QString &section : document.sections()) {
        for (const QString &key : document.keys(section)) {
            const QString value = document.readString(section, key, missing);
            FUZZ_CHECK(value != missing);
            FUZZ_CHECK(value.size() <= IniDocument::MaxValueLength);
            FUZZ_CHECK(!value.contains(u'\n'));
        }
    }
    // Names that are not in the file read as the default.
    FUZZ_CHECK(document.readString(QStringLiteral("\n"), QStringLiteral("Time"), missing) ==
               missing);
    return 0;
}
