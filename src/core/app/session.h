#pragma once

#include "store/database.h"

#include <QString>

namespace kestrix {

class UserInterface;

// What one run of the reader works on: the data folder with its content database, error log
// and pictures, the page folder the pages are written to, and the user interface that shows
// the core's messages. Start-up, the dispatcher and the renderers are given the session; the
// core keeps no state of its own.
class Session
{
public:
    // dataFolder: the folder of the content database (a final separator is added). Until
    // start-up settles it, the page folder is dataFolder + "TEMP".
    Session(const QString &dataFolder, UserInterface &ui);
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Always ends in a separator.
    const QString &dataFolder() const { return m_dataFolder; }
    QString dataFile(const QString &name) const { return m_dataFolder + name; }

    // No final separator.
    const QString &pageFolder() const { return m_pageFolder; }
    void setPageFolder(const QString &folder);
    QString pageFilePath(const QString &name) const;
    // The file:// address of a file in the page folder, as pages reference pictures.
    QString pageFolderUrl(const QString &name) const;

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

    UserInterface &ui() const { return m_ui; }

private:
    QString m_dataFolder;
    QString m_pageFolder;
    Database m_database;
    UserInterface &m_ui;
};

} // namespace kestrix
