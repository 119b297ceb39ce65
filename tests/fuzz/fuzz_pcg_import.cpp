// Fuzz entry point for the PCG document import: any bytes, decoded as an update's document
// is, are imported into a seeded content database. The import must return; when it refuses
// the document the tables keep their seeded content; the database stays sound.

#include "fuzz_support.h"
#include "updates/aim_import.h"
#include "updates/far_import.h"
#include "updates/pcg_import.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static kestrix::fuzz::SeededContent content(kestrix::ImportFAR, kestrix::ImportAIM,
                                                kestrix::ImportPCG);
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    content.run(kestrix::ImportPCG, kestrix::BytesToText(bytes));
    return 0;
}
