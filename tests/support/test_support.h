#pragma once

#include "store/database.h"
#include "updates/update_import.h"
#include "util/user_interface.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

namespace kestrix::test {

// Records every message the core shows instead of showing it.
class RecordingInterface : public UserInterface
{
public:
    struct Message
    {
        QString title;
        QString text;
        MessageIcon icon;
    };

    MessageAnswer showMessage(const QString &title, const QString &text, MessageIcon icon,
                              MessageButtons buttons) override;
    void endProgram(int exitCode) override { endedWith = exitCode; }

    QList<Message> messages;
    MessageAnswer answer = MessageAnswer::Ok;
    int endedWith = -1;
};

// A content database file in a temporary folder, created from the program's schema.
class ContentFixture
{
public:
    ContentFixture();
    QString path() const;
    QString folder() const { return m_dir.path(); }
    Database db;

private:
    QTemporaryDir m_dir;
};

// A data folder with a content database made from the bundled sample documents by the
// program's own importers, a small glossary with one picture, and one AIM figure.
class SampleDataFolder
{
public:
    SampleDataFolder();
    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    // Runs statements on the folder's content database (to damage it, for instance).
    bool exec(const QString &sql) const;

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

// Builds an update database file at path from documents and optional glossary SQL.
bool WriteUpdateDatabase(const QString &path, const QString &far, const QString &aim,
                         const QString &pcg, const QString &extraSql = QString());

// A file's bytes; empty when it cannot be read.
QByteArray FileBytes(const QString &path);
// Writes the bytes as the whole file, making its folder when needed. False when it could not.
bool WriteFile(const QString &path, const QByteArray &bytes);

// The integer result of a one-value query.
qint64 QueryInt(Database &db, const QString &sql);
QString QueryText(Database &db, const QString &sql);

} // namespace kestrix::test
