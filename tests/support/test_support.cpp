#include "test_support.h"

#include "store/content_database.h"

namespace kestrix::test {

MessageAnswer RecordingInterface::showMessage(const QString &title, const QString &text,
                                              MessageIcon icon, MessageButtons buttons)
{
    Q_UNUSED(buttons);
    messages.append({title, text, icon});
    return answer;
}

ContentFixture::ContentFixture()
{
    CreateDatabaseFile(path(), ContentSchemaSql());
    db.open(path());
}

QString ContentFixture::path() const
{
    return m_dir.filePath(QStringLiteral("kestrix.dat"));
}

bool WriteUpdateDatabase(const QString &path, const QString &far, const QString &aim,
                         const QString &pcg, const QString &extraSql)
{
    if (!CreateDatabaseFile(path, UpdateSchemaSql()))
        return false;
    Database db;
    if (!db.open(path))
        return false;
    const QList<QPair<QString, QString>> documents{{QStringLiteral("FAR_DATA"), far},
                                                   {QStringLiteral("AIM_DATA"), aim},
                                                   {QStringLiteral("PCG_DATA"), pcg}};
    for (const auto &[name, text] : documents) {
        if (text.isNull())
            continue;
        Statement insert(db, QStringLiteral("INSERT INTO BINARYDATA (IMAGENAME, DATA) "
                                            "VALUES (?, ?)"));
        insert.bind(1, name);
        insert.bind(2, text.toUtf8());
        if (!insert.exec())
            return false;
    }
    return extraSql.isEmpty() || db.exec(extraSql);
}

qint64 QueryInt(Database &db, const QString &sql)
{
    Statement q(db, sql);
    return q.next() ? q.integer(0) : -1;
}

QString QueryText(Database &db, const QString &sql)
{
    Statement q(db, sql);
    return q.next() ? q.text(0) : QString();
}

} // namespace kestrix::test
