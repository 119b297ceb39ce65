#include "error_message.h"

namespace kestrix {

QString FormatErrorMessage(int number, const QString &description, int step, const QString &kind,
                           const QString &procedure, const QString &container,
                           const QString &containerName)
{
    return QStringLiteral("Error %1 (%2) on line %3 in %4 %5 of %6 %7")
        .arg(number)
        .arg(description)
        .arg(step)
        .arg(kind, procedure, container, containerName);
}

} // namespace kestrix
