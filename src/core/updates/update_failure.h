#pragma once

#include <QMetaType>

namespace kestrix {

// Why an update failed, from the request that went wrong to the message the reader shows. A
// failure's words (what exactly went wrong) travel beside it as a reason text.
enum class UpdateFailure
{
    None,           // nothing failed
    General,        // an unexpected failure, such as a file that cannot be written
    NoConnection,   // no connection, or the transfer broke off
    UnusableAnswer, // the service answered with something that cannot be used
    Refused         // the offer or the package was refused: not trusted, not a package
};

} // namespace kestrix

Q_DECLARE_METATYPE(kestrix::UpdateFailure)
