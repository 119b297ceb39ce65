// Fuzz entry point for downloaded update databases: any bytes are written as the update file.
// The check must return; when it accepts the file, the import into a fresh content database
// must return and leave that database sound, and a failed import must leave it as it was.

#include "fuzz_support.h"
#include "updates/update_import.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

using namespace kestrix;
using namespace kestrix::fuzz;

// A folder with an empty content database made once from the schema; each input gets a fresh
// copy of it, the update file and an empty figures folder.
class UpdateFolder
{
public:
    UpdateFolder()
    {
        EnsureApplication();
        Check(m_dir.isValid(), QStringLiteral("no temporary folder"));
        m_template = m_dir.filePath(QStringLiteral("template.db"));
        QString error;
        Check(CreateDatabaseFile(m_template, ContentSchemaSql(), &error),
              QStringLiteral("creating the content database: %1").arg(error));
    }

    void run(const QByteArray &bytes)
    {
        const QString update = m_dir.filePath(QStringLiteral("update.db"));
        const QString content = m_dir.filePath(QStringLiteral("content.db"));
        const QString images = m_dir.filePath(QStringLiteral("AIMIMAGES"));
        // Leftovers of the previous input, journals included, would change what is read.
        for (const QString &base : {update, content}) {
            for (const char *suffix : {"", "-journal", "-wal", "-shm"})
                QFile::remove(base + QLatin1String(suffix));
        }
        QDir(images).removeRecursively();
        QDir(images + QStringLiteral(".new")).removeRecursively();

        QFile file(update);
        Check(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(),
              QStringLiteral("writing the update file"));
        file.close();

        if (CheckUpdateDatabase(update).has_value())
            return;

        Check(QFile::copy(m_template, content), QStringLiteral("copying the content database"));
        QFile::setPermissions(content, QFile::ReadOwner | QFile::WriteOwner);
        Database db;
        Check(db.open(content), db.lastError());
        const Snapshot before = TakeSnapshot(db);
        SilentInterface ui;
        UpdateProgress progress;
        const ImportOutcome outcome = ImportUpdateDatabase(
            db, update, QStringLiteral("03/15/2021 10:00:00"), images, progress, ui);
        Check(!db.inTransaction(), QStringLiteral("the import left a transaction open"));
        CheckIntegrity(db, outcome == ImportOutcome::Imported ? "after an accepted update"
                                                              : "after a refused update");
        if (outcome != ImportOutcome::Imported) {
            const Snapshot after = TakeSnapshot(db);
            Check(after == before,
                  QStringLiteral("a refused update changed: %1").arg(Differences(before, after)));
        }
    }

private:
    QTemporaryDir m_dir;
    QString m_template;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static UpdateFolder folder;
    folder.run(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    return 0;
}
