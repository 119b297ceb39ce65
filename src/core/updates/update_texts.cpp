#include "update_texts.h"

#include "update_import.h"
#include "update_protocol.h"
#include "util/product.h"

#include <QDateTime>
#include <QLocale>

namespace kestrix {

namespace {

const QString kUpdateErrorTitle = QStringLiteral("An error occured while updating...");

} // namespace

std::optional<Notice> UpdateErrorNotice(UpdateFailure failure, const QString &reason)
{
    QString text;
    switch (failure) {
    case UpdateFailure::None:
        return std::nullopt;
    case UpdateFailure::General:
    case UpdateFailure::NoConnection:
        text = QStringLiteral("There was an error while attempting to {{WhatDo}} {{What}}. Make "
                              "sure you are connected to the Internet and try again. If the "
                              "problem persists, our servers may be temporarily down. In that "
                              "case, please wait a few hours and try again.");
        text.replace(QLatin1String("{{WhatDo}}"), QLatin1String("update"));
        text.replace(QLatin1String("{{What}}"), QLatin1String("Kestrix's data"));
        break;
    case UpdateFailure::Refused:
        return UpdateRefusalNotice(reason);
    case UpdateFailure::UnusableAnswer:
        text = QStringLiteral(
                   "Uh-oh.. I can't seem to be able to connect to the server at this time.  "
                   "Please make sure you are connected to the Internet and try again.") +
               QStringLiteral("\r\n\r\n") +
               QStringLiteral("If the problem persists, it may be that our servers are "
                              "temporarily down, so please wait a while and try again.") +
               QStringLiteral("\r\n\r\n") +
               QStringLiteral(
                   "However, more likely than not our servers are up.  So, if you're sure you "
                   "are connected to the Internet and are seeing this message, please consider "
                   "whether you have some 'Internet Security' software on your computer that is "
                   "preventing this program from connecting to the Internet.  More often than "
                   "not, we have found that users' problems connecting can be traced to such "
                   "software.  Usually, such software has a place where you can tell it that "
                   "this software is allowed to connect.");
        break;
    }
    if (!reason.isEmpty())
        text += QStringLiteral("\r\n\r\nWhat went wrong: ") + reason;
    return Notice{kUpdateErrorTitle, text, NoticeIcon::Warning};
}

Notice UpdateRefusalNotice(const QString &reason)
{
    QString text = QStringLiteral("The update was refused, so your data was not changed.");
    if (!reason.isEmpty())
        text += QStringLiteral("\r\n\r\nWhy it was refused: ") + reason;
    return Notice{kUpdateErrorTitle, text, NoticeIcon::Warning};
}

QString OfferDetails(qint64 size, const QString &offeredStamp, const QString &presentVersion,
                     const QLocale &locale)
{
    const auto dateOf = [&locale](const QString &stamp) {
        const QDateTime when = ParseDataVersion(stamp);
        return when.isValid() ? locale.toString(when.date(), QLocale::LongFormat)
                              : QStringLiteral("unknown");
    };
    return QStringLiteral("New data: %1 (%2 to download)\r\nYour data: %3")
        .arg(dateOf(offeredStamp), locale.formattedDataSize(size, 1, QLocale::DataSizeSIFormat),
             presentVersion.isEmpty() ? QStringLiteral("none yet") : dateOf(presentVersion));
}

QString NewVersionQuestion(const QString &newestVersion)
{
    return QStringLiteral("Kestrix is about to begin a data updates check.  However, we just "
                          "noticed that you don't seem to have the latest available program "
                          "itself.  We generally recommend that people upgrade to the latest "
                          "version (") +
           newestVersion +
           QStringLiteral(") of the software itself when new versions become avialable.") +
           QStringLiteral("\r\n\r\n") +
           QStringLiteral("To upgrade the software now, please visit ") + product::WebAddress() +
           QStringLiteral(" and download and install the software from there, as you likely did "
                          "the first time you got the software.  Please overwrite this existing "
                          "installation.  Note: you will need to shut down this running copy of "
                          "Kestrix to install a new version.") +
           QStringLiteral("\r\n\r\n") +
           QStringLiteral("Do you wan to shut down this program now and visit the Kestrix "
                          "homepage where you can download the latest version of the software "
                          "itself?  (Pressing 'no' will perform the requested data update, but "
                          "we really do recommend that you upgrade to the latest software "
                          "version).");
}

Notice NewVersionNotice(const QString &newestVersion)
{
    return Notice{QStringLiteral("New program version"), NewVersionQuestion(newestVersion),
                  NoticeIcon::Warning};
}

Notice InstallUpdatesNotice(const DataOffer &offer, const QString &presentVersion,
                            const QLocale &locale)
{
    return Notice{QStringLiteral("Updates are available"),
                  QStringLiteral("Updates to Kestrix are available.") + QStringLiteral("\r\n") +
                      QStringLiteral("Do you want to download and install these updates now?") +
                      QStringLiteral("\r\n\r\n") +
                      OfferDetails(offer.size, offer.stamp, presentVersion, locale),
                  NoticeIcon::Question};
}

QString CheckingCaption()
{
    return QStringLiteral("Checking for updates, please wait ...\r\n");
}

QString UpToDateCaption()
{
    return QStringLiteral("Good news!  Your Kestrix data is up to date!") + QStringLiteral("\r\n") +
           QStringLiteral("There are no changs to the data available since your last update.");
}

QString ImportingCaption()
{
    return QStringLiteral("Importing data ...");
}

} // namespace kestrix
