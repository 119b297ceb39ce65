#pragma once

#include "store/notices.h"
#include "update_failure.h"

#include <QString>

#include <optional>

class QLocale;

namespace kestrix {

struct DataOffer;

// The message for an update failure (title "An error occured while updating...", warning icon):
// the general text for General and NoConnection, the connection text for UnusableAnswer, the
// refusal's message (UpdateRefusalNotice) for Refused, nothing for None. A reason, when given,
// follows the text as its own paragraph, so the user learns what went wrong.
std::optional<Notice> UpdateErrorNotice(UpdateFailure failure, const QString &reason = QString());

// The message for an update the program refused (a package not signed by a trusted key, altered,
// older than the content or dated ahead, announced too large, an archive that cannot be used): it
// says that it was refused and why, and that the data was not changed; the connection is not at
// fault. Same title and icon as UpdateErrorNotice.
Notice UpdateRefusalNotice(const QString &reason);

// What the question about an offered update says of it: the date of the new data and its size,
// and the date of the data in use, as the locale writes them.
QString OfferDetails(qint64 size, const QString &offeredStamp, const QString &presentVersion,
                     const QLocale &locale);

// The three paragraphs asking whether to leave for the newer program version.
QString NewVersionQuestion(const QString &newestVersion);

// The question about a newer program version (Yes, No or Cancel), as its box shows it.
Notice NewVersionNotice(const QString &newestVersion);

// The question whether to download and install the offer (Yes or No), as its box shows it.
Notice InstallUpdatesNotice(const DataOffer &offer, const QString &presentVersion,
                            const QLocale &locale);

// The captions of the update window while the conversation moves on.
QString CheckingCaption();
QString UpToDateCaption();
QString ImportingCaption();

} // namespace kestrix
