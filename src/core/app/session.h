#pragma once

#include "store/database.h"

#include <QString>

namespace kestrix {

// What one run of the reader works on: the data folder with its content database, error log
// and AIM pictures. Start-up and the windows are given the session; the layers below it are
// given only what they need (the database, a folder).
class Session
{
public:
    // dataFolder: the folder of the content database (a final separator is added).
    explicit Session(const QString &dataFolder);
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Always ends in a separator.
    const QString &dataFolder() const { return m_dataFolder; }
    QString dataFile(const QString &name) const { return m_dataFolder + name; }

    // The AIM picture folder, data folder + "AIMIMAGES" (no final separator).
    QString aimImagesFolder() const;
    // data folder + "kestrix.dat"
    QString contentDatabasePath() const;
    // data folder + "Error.log"
    QString errorLogPath() const;
    // Appends the text as one line to the error log, creating it when needed. False when the
    // line could not be written.
    bool logError(const QString &text) const;

    // The content database; open once start-up has opened it.
    Database &database() { return m_database; }
    bool openContentDatabase();
    void closeContentDatabase() { m_database.close(); }

private:
    QString m_dataFolder;
    Database m_database;
};

} // namespace kestrix
