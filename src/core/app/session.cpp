#include "session.h"

#include "store/content_database.h"
#include "util/file_utils.h"

#include <QFile>

namespace kestrix {

Session::Session(const QString &dataFolder)
    : m_dataFolder(StripTrailingBackslash(dataFolder) + QLatin1Char('/'))
{
}

QString Session::aimImagesFolder() const
{
    return m_dataFolder + QStringLiteral("AIMIMAGES");
}

QString Session::contentDatabasePath() const
{
    return m_dataFolder + ContentDatabaseFileName();
}

QString Session::errorLogPath() const
{
    return m_dataFolder + QStringLiteral("Error.log");
}

bool Session::logError(const QString &text) const
{
    QFile file(errorLogPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray line = text.toUtf8() + "\r\n";
    return file.write(line) == line.size();
}

bool Session::openContentDatabase()
{
    return m_database.open(contentDatabasePath(), Database::Mode::ReadWrite);
}

} // namespace kestrix
