#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrix {

// One SQLite connection with the program's SQL functions registered: VAL (the leading number
// of a text, 0 when there is none), LEFT(text, n) and UCase(text). LEFT is a keyword of
// SQLite's grammar, so queries call it as [LEFT](text, n).
class Database
{
public:
    enum class Mode
    {
        ReadOnly,
        ReadWrite,
        Create
    };

    Database() = default;
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens an existing database file (Create also makes a new one) and checks that it really
    // is a database; on failure the connection stays closed and lastError() says why. Before a
    // read-only open, a journal a killed writer left beside the file is rolled back first (the
    // file is opened for writing once), so that the reader sees the last committed content.
    bool open(const QString &path, Mode mode = Mode::ReadWrite);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }

    // Runs one or more statements without results.
    bool exec(const QString &sql);
    qint64 lastInsertId() const;
    int changes() const;

    // True when a table or view of that name exists (case-insensitive), optionally in an
    // attached schema.
    bool tableExists(const QString &name, const QString &schema = QStringLiteral("main"));
    // Column names of a table in declaration order.
    QStringList columnNames(const QString &table, const QString &schema = QStringLiteral("main"));

    bool attach(const QString &path, const QString &alias);
    bool detach(const QString &alias);
    // True when a database file is attached under alias.
    bool isAttached(const QString &alias);
    // True inside a transaction (one a Transaction began or any other).
    bool inTransaction() const;

    int lastErrorCode() const { return m_errorCode; }
    QString lastError() const { return m_error; }

    // While flag is set (not null), the connection's statements look at it every few thousand
    // steps and stop with SQLITE_INTERRUPT once it is true, so that a search another one
    // replaced ends early; null removes the check. The flag must outlive the setting.
    void setInterruptFlag(const std::atomic<bool> *flag);

    sqlite3 *handle() const { return m_db; }
    // True the first time a name is asked for on this connection since it was opened: for the
    // layers above to set up what the connection keeps (a function they register) only once.
    bool firstUseOf(const QString &name);
    // What a layer above keeps for this connection under a name (data it read once and reuses),
    // null when nothing is kept; dropped when the connection closes.
    std::shared_ptr<void> kept(const QString &name) const { return m_kept.value(name); }
    void keep(const QString &name, std::shared_ptr<void> data) { m_kept.insert(name, data); }
    // The rows this connection inserted, changed or deleted since it was opened: with
    // dataVersion() it tells whether kept data is current.
    qint64 totalChanges() const;
    // PRAGMA data_version: changes whenever another connection commits to the file; -1 when it
    // cannot be read (lastError() says why).
    qint64 dataVersion();
    void setError(int code, const QString &message);
    void clearError();

private:
    friend class Transaction;
    sqlite3 *m_db = nullptr;
    QString m_path;
    QSet<QString> m_used;
    QHash<QString, std::shared_ptr<void>> m_kept;
    // Savepoints opened by nested Transactions, for their names.
    int m_savepoints = 0;
    int m_errorCode = 0;
    QString m_error;
};

// A prepared statement; values are bound by 1-based index, columns read by 0-based index.
class Statement
{
public:
    Statement(Database &db, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool isValid() const { return m_stmt != nullptr; }
    int errorCode() const { return m_errorCode; }
    QString error() const { return m_error; }

    void bind(int index, const QString &value);
    void bind(int index, qint64 value);
    void bind(int index, int value) { bind(index, static_cast<qint64>(value)); }
    void bind(int index, const QByteArray &blob);
    // Binds UTF-8 bytes as text.
    void bindText(int index, const QByteArray &utf8);
    void bind(int index, const QVariant &value);
    void bindNull(int index);

    // Advances to the next row; false at the end or on error (see hasError()).
    bool next();
    // Runs a statement that returns no rows; true when it completed.
    bool exec();
    void reset();
    bool hasError() const { return m_errorCode != 0; }

    int columnCount() const;
    QString columnName(int column) const;
    int columnIndex(const QString &name) const;
    bool isNull(int column) const;
    QString text(int column) const;
    // The column's text as SQLite keeps it, UTF-8, valid until the next step; without data
    // (a null view) for NULL.
    std::string_view utf8(int column) const;
    qint64 integer(int column) const;
    QByteArray blob(int column) const;
    QVariant value(int column) const;

    QString text(const QString &name) const { return text(columnIndex(name)); }
    qint64 integer(const QString &name) const { return integer(columnIndex(name)); }

private:
    void fail();
    Database &m_db;
    sqlite3_stmt *m_stmt = nullptr;
    int m_errorCode = 0;
    QString m_error;
};

// Begins a transaction; rolls it back on destruction unless commit() succeeded.
// A transaction on a database; inside another one it is a savepoint of it, so that the outer
// transaction still decides whether anything is kept.
class Transaction
{
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    bool isActive() const { return m_active; }
    bool commit();
    void rollback();

private:
    Database &m_db;
    bool m_active = false;
    // The savepoint's name when nested, else empty.
    QString m_savepoint;
};

// The leading number of a text as the VAL function reads it: blanks are skipped, an optional
// sign, digits and one decimal point; 0 when there is no number.
double ValOfText(QStringView text);

} // namespace kestrix
