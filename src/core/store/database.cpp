#include "database.h"

#include "util/text_utils.h"

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cmath>

namespace kestrix {

namespace {

// Texts cross between SQLite and Qt as UTF-8, the content file's encoding: SQLite's own
// conversion to UTF-16 goes a byte at a time, Qt's is vectorised.
QString textArg(sqlite3_value *value)
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_value_text(value));
    const int bytes = sqlite3_value_bytes(value);
    return QString::fromUtf8(data, bytes);
}

void resultText(sqlite3_context *ctx, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

void valFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const double v = ValOfText(textArg(argv[0]));
    if (std::trunc(v) == v && std::fabs(v) < 9.0e15)
        sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(v));
    else
        sqlite3_result_double(ctx, v);
}

void leftFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const qint64 n = qMax<qint64>(0, sqlite3_value_int64(argv[1]));
    resultText(ctx, textArg(argv[0]).left(n));
}

void ucaseFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, textArg(argv[0]).toUpper());
}

// HOLDS(text, word): 1 when the text holds the word (see HoldsWord), 0 when not or the text is
// NULL. The corpus lists test every candidate record with it.
void holdsFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const auto *word = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    if (!text || !word) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    sqlite3_result_int(ctx, HoldsWord({text, static_cast<size_t>(sqlite3_value_bytes(argv[0]))},
                                      {word, static_cast<size_t>(sqlite3_value_bytes(argv[1]))}));
}

QString lastMessage(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("no connection");
}

} // namespace

double ValOfText(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipBlanks = [&] {
        while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t') ||
                         text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\n')))
            ++i;
    };
    skipBlanks();
    QString number;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        number += text[i++];
    bool point = false;
    bool digits = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c.isDigit() && c.unicode() < 128) {
            number += c;
            digits = true;
        } else if (c == QLatin1Char('.') && !point) {
            number += c;
            point = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            continue;
        } else {
            break;
        }
    }
    if (!digits)
        return 0.0;
    return number.toDouble();
}

Database::~Database()
{
    close();
}

void Database::setInterruptFlag(const std::atomic<bool> *flag)
{
    if (!m_db)
        return;
    if (!flag) {
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        return;
    }
    // A nonzero answer of the handler interrupts the statement running.
    constexpr int kStepsBetweenLooks = 2000;
    sqlite3_progress_handler(
        m_db, kStepsBetweenLooks,
        [](void *data) { return static_cast<const std::atomic<bool> *>(data)->load() ? 1 : 0; },
        const_cast<std::atomic<bool> *>(flag));
}

namespace {

// True when a rollback journal or a write-ahead log lies beside the database file: a writer
// that was killed left it, and only a connection that may write can roll it back. SQLite
// itself decides whether the journal is really hot (no live writer holds it).
bool journalBeside(const QString &path)
{
    for (const char *suffix : {"-journal", "-wal"}) {
        const QFileInfo journal(path + QLatin1String(suffix));
        if (journal.isFile())
            return true;
    }
    return false;
}

// Lets SQLite roll back what a killed writer left, by opening the file for writing once and
// reading its schema. Nothing happens when the file cannot be written; the read-only open
// that follows then reports why.
void recoverJournal(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        // A journal SQLite left in place was not hot (killed before its header was written):
        // it means nothing. Once this connection holds the write lock no other writer can own
        // it, and it goes.
        const QString journal = path + QStringLiteral("-journal");
        if (QFileInfo::exists(journal) &&
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
            QFile::remove(journal);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    sqlite3_close_v2(db);
}

} // namespace

bool Database::open(const QString &path, Mode mode)
{
    close();
    clearError();
    if (mode == Mode::ReadOnly && journalBeside(path))
        recoverJournal(path);
    int flags = SQLITE_OPEN_READWRITE;
    if (mode == Mode::ReadOnly)
        flags = SQLITE_OPEN_READONLY;
    else if (mode == Mode::Create)
        flags |= SQLITE_OPEN_CREATE;
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        setError(rc, lastMessage(db));
        sqlite3_close(db);
        return false;
    }
    m_db = db;
    m_path = path;
    sqlite3_extended_result_codes(m_db, 0);
    sqlite3_busy_timeout(m_db, 5000);
    // Reading the schema proves the file is a database and not some other file.
    if (!exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        const int code = m_errorCode;
        const QString message = m_error;
        close();
        setError(code, message);
        return false;
    }
    const int textFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(m_db, "VAL", 1, textFlags, nullptr, valFunction, nullptr, nullptr);
    sqlite3_create_function(m_db, "LEFT", 2, textFlags, nullptr, leftFunction, nullptr, nullptr);
    sqlite3_create_function(m_db, "UCASE", 1, textFlags, nullptr, ucaseFunction, nullptr, nullptr);
    sqlite3_create_function(m_db, "HOLDS", 2, textFlags | SQLITE_INNOCUOUS, nullptr, holdsFunction,
                            nullptr, nullptr);
    return true;
}

void Database::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_path.clear();
    m_used.clear();
    m_kept.clear();
}

qint64 Database::totalChanges() const
{
    return m_db ? sqlite3_total_changes64(m_db) : 0;
}

qint64 Database::dataVersion()
{
    Statement q(*this, QStringLiteral("PRAGMA data_version"));
    return q.next() ? q.integer(0) : -1;
}

bool Database::firstUseOf(const QString &name)
{
    if (m_used.contains(name))
        return false;
    m_used.insert(name);
    return true;
}

bool Database::exec(const QString &sql)
{
    if (!m_db) {
        setError(SQLITE_MISUSE, QStringLiteral("The database is not open"));
        return false;
    }
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        setError(rc, message ? QString::fromUtf8(message) : lastMessage(m_db));
        sqlite3_free(message);
        return false;
    }
    clearError();
    return true;
}

qint64 Database::lastInsertId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int Database::changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

bool Database::tableExists(const QString &name, const QString &schema)
{
    Statement q(*this, QStringLiteral("SELECT 1 FROM \"%1\".sqlite_master WHERE type IN "
                                      "('table','view') AND name = ? COLLATE NOCASE")
                           .arg(QString(schema).replace(QLatin1Char('"'), QLatin1String("\"\""))));
    q.bind(1, name);
    return q.next();
}

QStringList Database::columnNames(const QString &table, const QString &schema)
{
    QStringList names;
    Statement q(*this, QStringLiteral("SELECT name FROM pragma_table_info(?, ?)"));
    q.bind(1, table);
    q.bind(2, schema);
    while (q.next())
        names << q.text(0);
    return names;
}

bool Database::attach(const QString &path, const QString &alias)
{
    Statement q(*this, QStringLiteral("ATTACH DATABASE ? AS \"%1\"").arg(alias));
    q.bind(1, path);
    if (!q.exec()) {
        setError(q.errorCode(), q.error());
        return false;
    }
    return true;
}

bool Database::isAttached(const QString &alias)
{
    Statement q(*this, QStringLiteral("SELECT 1 FROM pragma_database_list WHERE name = ?"));
    q.bind(1, alias);
    return q.next();
}

bool Database::inTransaction() const
{
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

bool Database::detach(const QString &alias)
{
    return exec(QStringLiteral("DETACH DATABASE \"%1\"").arg(alias));
}

void Database::setError(int code, const QString &message)
{
    m_errorCode = code;
    m_error = message;
}

void Database::clearError()
{
    m_errorCode = 0;
    m_error.clear();
}

Statement::Statement(Database &db, const QString &sql) : m_db(db)
{
    if (!db.handle()) {
        m_errorCode = SQLITE_MISUSE;
        m_error = QStringLiteral("The database is not open");
        return;
    }
    const int rc = sqlite3_prepare16_v2(db.handle(), sql.utf16(), static_cast<int>(sql.size() * 2),
                                        &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        m_errorCode = rc;
        m_error = lastMessage(db.handle());
        db.setError(m_errorCode, m_error);
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void Statement::bind(int index, const QString &value)
{
    if (!m_stmt)
        return;
    if (value.isNull())
        sqlite3_bind_text(m_stmt, index, "", 0, SQLITE_STATIC);
    else
        bindText(index, value.toUtf8());
}

void Statement::bindText(int index, const QByteArray &utf8)
{
    if (m_stmt)
        sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()),
                          SQLITE_TRANSIENT);
}

void Statement::bind(int index, qint64 value)
{
    if (m_stmt)
        sqlite3_bind_int64(m_stmt, index, value);
}

void Statement::bind(int index, const QByteArray &blob)
{
    if (m_stmt)
        sqlite3_bind_blob64(m_stmt, index, blob.constData(),
                            static_cast<sqlite3_uint64>(blob.size()), SQLITE_TRANSIENT);
}

void Statement::bind(int index, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        bindNull(index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        bind(index, value.toLongLong());
        break;
    case QMetaType::Double:
        if (m_stmt)
            sqlite3_bind_double(m_stmt, index, value.toDouble());
        break;
    case QMetaType::QByteArray:
        bind(index, value.toByteArray());
        break;
    default:
        bind(index, value.toString());
    }
}

void Statement::bindNull(int index)
{
    if (m_stmt)
        sqlite3_bind_null(m_stmt, index);
}

void Statement::fail()
{
    m_errorCode = sqlite3_errcode(m_db.handle());
    m_error = lastMessage(m_db.handle());
    m_db.setError(m_errorCode, m_error);
}

bool Statement::next()
{
    if (!m_stmt)
        return false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        fail();
    return false;
}

bool Statement::exec()
{
    if (!m_stmt)
        return false;
    int rc;
    do {
        rc = sqlite3_step(m_stmt);
    } while (rc == SQLITE_ROW);
    if (rc != SQLITE_DONE) {
        fail();
        sqlite3_reset(m_stmt);
        return false;
    }
    sqlite3_reset(m_stmt);
    return true;
}

void Statement::reset()
{
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    m_errorCode = 0;
    m_error.clear();
}

int Statement::columnCount() const
{
    return m_stmt ? sqlite3_column_count(m_stmt) : 0;
}

QString Statement::columnName(int column) const
{
    return m_stmt ? QString::fromUtf8(sqlite3_column_name(m_stmt, column)) : QString();
}

int Statement::columnIndex(const QString &name) const
{
    const int n = columnCount();
    for (int i = 0; i < n; ++i) {
        if (columnName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool Statement::isNull(int column) const
{
    return !m_stmt || column < 0 || sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

QString Statement::text(int column) const
{
    const std::string_view utf8Text = utf8(column);
    return utf8Text.data() ? QString::fromUtf8(utf8Text.data(), qsizetype(utf8Text.size()))
                           : QString();
}

std::string_view Statement::utf8(int column) const
{
    if (!m_stmt || column < 0)
        return {};
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return data ? std::string_view(data, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
                : std::string_view();
}

qint64 Statement::integer(int column) const
{
    return (m_stmt && column >= 0) ? sqlite3_column_int64(m_stmt, column) : 0;
}

QByteArray Statement::blob(int column) const
{
    if (!m_stmt || column < 0)
        return {};
    const void *data = sqlite3_column_blob(m_stmt, column);
    const int bytes = sqlite3_column_bytes(m_stmt, column);
    return data ? QByteArray(static_cast<const char *>(data), bytes) : QByteArray();
}

QVariant Statement::value(int column) const
{
    if (!m_stmt || column < 0)
        return {};
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, column));
    case SQLITE_BLOB:
        return QVariant(blob(column));
    case SQLITE_TEXT:
        return QVariant(text(column));
    default:
        return {};
    }
}

Transaction::Transaction(Database &db) : m_db(db)
{
    if (m_db.inTransaction()) {
        m_savepoint = QStringLiteral("kestrix_%1").arg(++m_db.m_savepoints);
        m_active = m_db.exec(QStringLiteral("SAVEPOINT ") + m_savepoint);
        if (!m_active)
            --m_db.m_savepoints;
        return;
    }
    m_active = m_db.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

Transaction::~Transaction()
{
    rollback();
}

bool Transaction::commit()
{
    if (!m_active)
        return false;
    if (!m_db.exec(m_savepoint.isEmpty() ? QStringLiteral("COMMIT")
                                         : QStringLiteral("RELEASE ") + m_savepoint))
        return false;
    m_active = false;
    if (!m_savepoint.isEmpty())
        --m_db.m_savepoints;
    return true;
}

void Transaction::rollback()
{
    if (!m_active)
        return;
    // Keep the error that made the caller roll back.
    const int code = m_db.lastErrorCode();
    const QString message = m_db.lastError();
    if (m_savepoint.isEmpty()) {
        m_db.exec(QStringLiteral("ROLLBACK"));
    } else {
        m_db.exec(QStringLiteral("ROLLBACK TO ") + m_savepoint);
        m_db.exec(QStringLiteral("RELEASE ") + m_savepoint);
        --m_db.m_savepoints;
    }
    m_db.setError(code, message);
    m_active = false;
}

} // namespace kestrix
