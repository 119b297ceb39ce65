#pragma once

#include <QString>

namespace kestrix {

// "Error 5 (description) on line 40 in Sub ImportFAR of Module modUpdates": how the program
// words a failure it reports.
QString FormatErrorMessage(int number, const QString &description, int step, const QString &kind,
                           const QString &procedure, const QString &container,
                           const QString &containerName);

// A failure as the program reports it: a number and a description.
struct ErrorInfo
{
    int number = 0;
    QString description;
};

} // namespace kestrix
