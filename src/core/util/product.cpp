#include "product.h"

namespace kestrix {

QString ProgramVersion()
{
    return QStringLiteral(KESTRIX_VERSION);
}

} // namespace kestrix
