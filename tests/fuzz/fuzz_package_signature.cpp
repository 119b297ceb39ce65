// Fuzz entry point for the signature member of an update package: any bytes are taken as the
// signature text. The check must return, and it may accept only what the fuzz key really
// signed: the two statements of the saved corpus. Anything else accepted is a forgery. Against
// a fixed database file, a signature is accepted only for that file's digest and stamp.

#include "fuzz_support.h"
#include "updates/package_signature.h"

#include <QCryptographicHash>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

using namespace kestrix;
using namespace kestrix::fuzz;

// The fuzz key: its private half signed the corpus files once and was not kept.
const QByteArray kFuzzKey = QByteArray::fromBase64("tj7HpUgHKrdfggiyxePySRn9idxydlMTaCOCIqo18L8=");
const QByteArray kDatabaseBytes = QByteArrayLiteral("kestrix fuzz database\n");
const QString kDatabaseStamp = QStringLiteral("03/15/2021 10:00:00");

// The statements the fuzz key signed: stamp and digest.
const QList<std::pair<QString, QByteArray>> kSigned = {
    {kDatabaseStamp, "bd2f5f26a88e2b39a45053383fe47b93df6feac46646705a7a4fa933d574f7a1"},
    {QStringLiteral("01/15/2021 00:00:00"),
     "497f5f803bca59cd73491dd0b38896ddcaae075a6bacf9a1ad7050a4baf4edde"}};

class SignatureCheck
{
public:
    SignatureCheck()
    {
        EnsureApplication();
        Check(m_dir.isValid(), QStringLiteral("no temporary folder"));
        m_database = m_dir.filePath(QStringLiteral("update.db"));
        QFile file(m_database);
        Check(file.open(QIODevice::WriteOnly) &&
                  file.write(kDatabaseBytes) == kDatabaseBytes.size(),
              QStringLiteral("writing the database file"));
    }

    void run(const QByteArray &bytes)
    {
        QString why;
        const std::optional<SignedStatement> statement =
            VerifySignatureText(bytes, {kFuzzKey}, &why);
        if (statement) {
            Check(statement->key == kFuzzKey, QStringLiteral("accepted another key"));
            Check(kSigned.contains({statement->stamp, statement->sha256}),
                  QStringLiteral("accepted a statement that was never signed: %1 %2")
                      .arg(statement->stamp, QString::fromLatin1(statement->sha256)));
        } else {
            Check(!why.isEmpty(), QStringLiteral("a refusal without a reason"));
        }
        // No trusted key: nothing is ever accepted.
        Check(!VerifySignatureText(bytes, {}), QStringLiteral("accepted without a trusted key"));
        const std::optional<QString> refused =
            VerifyUpdateSignature(bytes, m_database, kDatabaseStamp, {kFuzzKey});
        if (!refused)
            Check(statement && statement->sha256 == kSigned.at(0).second &&
                      statement->stamp == kDatabaseStamp,
                  QStringLiteral("accepted a signature that is not the database's"));
    }

private:
    QTemporaryDir m_dir;
    QString m_database;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static SignatureCheck check;
    check.run(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    return 0;
}
