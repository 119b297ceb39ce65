#pragma once

#include <QString>

namespace kestrix::tools {

struct PackageInputs
{
    QString farDocument; // paths of UTF-8 files; empty to leave a document out
    QString aimDocument;
    QString pcgDocument;
    QString glossaryJson;
    QString figuresJson;
};

// Writes a new update database at outPath from the inputs (an existing file is replaced).
// On failure error says what was wrong and nothing is left at outPath.
bool BuildUpdateDatabase(const PackageInputs &inputs, const QString &outPath, QString *error);

} // namespace kestrix::tools
