#pragma once

// Shared by the fuzz entry points: a Qt application created on first use, a collector of the
// core's messages, invariant checks that abort (so that the fuzzer and the replay runner
// both see a failure) and a content database restored to a known seeded state.

#include "store/content_database.h"
#include "updates/glossary_tables.h"
#include "store/database.h"
#include "store/notices.h"
#include "util/encoding.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace kestrix::fuzz {

// QTemporaryDir and QStandardPaths want an application object; one is made once.
inline void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "kestrix_fuzz";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
}

// Reports a broken invariant on standard error and aborts, which the fuzzer records as a crash
// together with the input that caused it.
[[noreturn]] inline void Fail(const QString &what)
{
    std::fprintf(stderr, "kestrix fuzz invariant broken: %s\n", qPrintable(what));
    std::fflush(stderr);
    std::abort();
}

inline void Check(bool condition, const QString &what)
{
    if (!condition)
        Fail(what);
}

// The core's messages, collected and not shown. The core never ends the program: a bad input
// can only come back as a failure with its message.
using SilentInterface = Notices;

// The result of PRAGMA integrity_check: "ok" for a sound database.
inline QString IntegrityCheck(Database &db)
{
    Statement q(db, QStringLiteral("PRAGMA integrity_check"));
    QStringList lines;
    while (q.next())
        lines << q.text(0);
    if (q.hasError())
        lines << q.error();
    return lines.join(QLatin1Char('\n'));
}

inline void CheckIntegrity(Database &db, const char *when)
{
    const QString result = IntegrityCheck(db);
    Check(result == QLatin1String("ok"),
          QStringLiteral("integrity_check %1: %2").arg(QLatin1String(when), result));
}

// Per table: the row count and a SHA-256 over every value of every row (type and bytes), in
// the order the table is stored. The schema itself is part of it through sqlite_master.
using Snapshot = QMap<QString, QPair<qint64, QByteArray>>;

inline Snapshot TakeSnapshot(Database &db)
{
    QStringList tables{QStringLiteral("sqlite_master")};
    {
        Statement names(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                           "ORDER BY name"));
        while (names.next())
            tables << names.text(0);
    }
    Snapshot snapshot;
    for (const QString &table : tables) {
        QString quoted = table;
        quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
        Statement rows(db, QStringLiteral("SELECT * FROM \"%1\"").arg(quoted));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 count = 0;
        while (rows.next()) {
            ++count;
            for (int i = 0; i < rows.columnCount(); ++i) {
                const QVariant value = rows.value(i);
                const QByteArray bytes = rows.isNull(i) ? QByteArray() : rows.blob(i);
                const QByteArray header =
                    QByteArray::number(rows.isNull(i) ? -1 : bytes.size()) + ':' +
                    QByteArray(value.typeName() ? value.typeName() : "") + ':';
                hash.addData(header);
                hash.addData(bytes);
            }
        }
        Check(!rows.hasError(), QStringLiteral("reading table %1: %2").arg(table, rows.error()));
        snapshot.insert(table, {count, hash.result()});
    }
    return snapshot;
}

// Names the tables whose content differs between two snapshots.
inline QString Differences(const Snapshot &before, const Snapshot &after)
{
    QStringList names;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            names << it.key() + QStringLiteral(" (gone)");
        else if (after.value(it.key()) != it.value())
            names << QStringLiteral("%1 (%2 rows, now %3)")
                         .arg(it.key())
                         .arg(it.value().first)
                         .arg(after.value(it.key()).first);
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            names << it.key() + QStringLiteral(" (new)");
    }
    return names.join(QStringLiteral(", "));
}

inline QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read %1").arg(path));
    return file.readAll();
}

// A content database in a temporary folder, filled once from the sample documents by the
// program's own importers. Each input starts from that seeded state: the file is copied back
// whenever an import changed it.
class SeededContent
{
public:
    using Importer = bool (*)(const QString &, Database &, Notices &);

    SeededContent(Importer far, Importer aim, Importer pcg)
    {
        EnsureApplication();
        Check(m_dir.isValid(), QStringLiteral("no temporary folder"));
        m_seedPath = m_dir.filePath(QStringLiteral("seed.db"));
        m_workPath = m_dir.filePath(QStringLiteral("work.db"));
        QString error;
        Check(CreateDatabaseFile(m_seedPath, ContentSchemaSql(), &error),
              QStringLiteral("creating the content database: %1").arg(error));
        {
            Database seed;
            Check(seed.open(m_seedPath), seed.lastError());
            const QString sample = QStringLiteral(KESTRIX_SAMPLE_DIR);
            SilentInterface ui;
            Check(far(BytesToTextOf(sample + QStringLiteral("/far.txt")), seed, ui),
                  QStringLiteral("seed import of far.txt"));
            Check(aim(BytesToTextOf(sample + QStringLiteral("/aim.txt")), seed, ui),
                  QStringLiteral("seed import of aim.txt"));
            Check(pcg(BytesToTextOf(sample + QStringLiteral("/pcg.txt")), seed, ui),
                  QStringLiteral("seed import of pcg.txt"));
        }
        restore();
        m_seeded = TakeSnapshot(db);
        Check(m_seeded.value(QStringLiteral("PCG")).first > 0,
              QStringLiteral("seed has no PCG rows"));
    }

    // Runs one import of the document and checks what must hold afterwards: the call returned
    // with no transaction left open, a refused document changed nothing, and the file is sound.
    void run(Importer import, const QString &document)
    {
        SilentInterface ui;
        const bool imported = import(document, db, ui);
        Check(!db.inTransaction(), QStringLiteral("the import left a transaction open"));
        CheckIntegrity(db, imported ? "after an accepted import" : "after a refused import");
        if (imported) {
            restore();
            return;
        }
        const Snapshot after = TakeSnapshot(db);
        Check(after == m_seeded,
              QStringLiteral("a refused import changed: %1").arg(Differences(m_seeded, after)));
    }

    Database db;

private:
    static QString BytesToTextOf(const QString &path) { return BytesToText(ReadFile(path)); }

    void restore()
    {
        db.close();
        QFile::remove(m_workPath);
        Check(QFile::copy(m_seedPath, m_workPath), QStringLiteral("copying the seed database"));
        QFile::setPermissions(m_workPath, QFile::ReadOwner | QFile::WriteOwner);
        Check(db.open(m_workPath), db.lastError());
    }

    QTemporaryDir m_dir;
    QString m_seedPath;
    QString m_workPath;
    Snapshot m_seeded;
};

} // namespace kestrix::fuzz
