#pragma once

#include "store/notices.h"
#include "update_failure.h"

#include <QString>

#include <optional>

class QLocale;

namespace kestrix {

struct DataOffer;

// The message for an update failure (title "An error occured while updating...", warning icon):
// the general text for General and NoConnection, the connection text for UnusableAnswer and
// Refused, nothing for None. A reason, when given, follows the text as its own paragraph, so
// the user learns what was refused and why.
std::optional<Notice> UpdateErrorNotice(UpdateFailure failure, const QString &reason = QString());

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
