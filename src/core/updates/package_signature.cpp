/*
 * Signs and verifies update databases with Ed25519 through OpenSSL. A signature text has five
 * lines: the header, the stamp, the database's hex SHA-256, the signer's base64 public key and the
 * base64 signature, which covers the first three lines as statementOf builds them.
 * SignUpdateDatabase writes such a text from a PEM private key; VerifySignatureText parses it,
 * checks the key against the given list and verifies it; VerifyUpdateSignature adds the file hash
 * and stamp comparison. GenerateSigningKey writes the key pair that ReadPublicKeyFile and
 * SignUpdateDatabase read, and CheckOfferedStamp orders stamps.
 */
#include "package_signature.h"

#include "update_import.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>

#include <memory>

namespace kestrix {

namespace {

// Raw Ed25519 sizes; decoded keys and signatures must match them exactly.
constexpr int kKeyBytes = 32;
constexpr int kSignatureBytes = 64;
// A signature member is a few hundred bytes; anything much larger is not one.
constexpr int kMaxSignatureText = 4096;
// First line of every statement; a text starting otherwise is refused as damaged.
const QByteArray kHeader = QByteArrayLiteral("kestrix-update-signature 1");
const QByteArray kPublicKeyWord = QByteArrayLiteral("kestrix-ed25519");

// Deleters so each OpenSSL object is freed on every return path.
struct PkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioFree
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// error may be null for callers that want only the result.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Signing and verifying both build the statement here, so both cover the same bytes; each field
// ends with a newline, which is why a stamp with a line break is refused when signing.
QByteArray statementOf(const QString &stamp, const QByteArray &sha256)
{
    return kHeader + "\nstamp " + stamp.toUtf8() + "\nsha256 " + sha256 + "\n";
}

QByteArray rawPublicKey(EVP_PKEY *key)
{
    // OpenSSL sets length to the real size written; anything but 32 bytes gives an empty result.
    QByteArray raw(kKeyBytes, Qt::Uninitialized);
    size_t length = size_t(raw.size());
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(raw.data()), &length) !=
            1 ||
        length != size_t(kKeyBytes))
        return {};
    return raw;
}

bool verifies(const QByteArray &key, const QByteArray &message, const QByteArray &signature)
{
    if (key.size() != kKeyBytes || signature.size() != kSignatureBytes)
        return false;
    // Ed25519 signs the whole message, so no digest is named and the one-shot EVP_DigestVerify is
    // used.
    PkeyPtr pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
        size_t(key.size())));
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx ||
        EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(),
                            reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()),
                            reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size())) == 1;
}

// Returns 64 lowercase hex characters, the form on the sha256 line; empty means the file could not
// be read.
QByteArray fileSha256(const QString &path, QString *error)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        setError(error, QStringLiteral("\"%1\" cannot be read: %2").arg(path, file.errorString()));
        return {};
    }
    return hash.result().toHex();
}

// Strict base64: only the alphabet and padding, and the exact size asked for.
QByteArray decodeBase64(const QByteArray &text, int size)
{
    // Any character outside the base64 alphabet aborts the decoding; with the size check, a key
    // must decode to exactly 32 bytes, else the result is empty.
    const auto decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size)
        return {};
    return decoded.decoded;
}

} // namespace

QString SignatureMemberName()
{
    return QStringLiteral("kestrix.sig");
}

QList<QByteArray> BuiltInTrustedKeys()
{
    // The maker's update key. Its private half is kept off line by the maker and never enters
    // this repository; see docs/update-package.md for how it is replaced.
    static const char *const keys[] = {"Smlxk0FVgN1rGywpPYGOP18CM+nN+UXETxfLyNFdV60="};
    QList<QByteArray> result;
    // Each entry is decoded into raw key bytes, the form compared with a signature's key line.
    for (const char *key : keys)
        result << QByteArray::fromBase64(key);
    return result;
}

QByteArray ReadPublicKeyFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error,
                 QStringLiteral("the key \"%1\" cannot be read: %2").arg(path, file.errorString()));
        return {};
    }
    // Only the first 1024 bytes are read; simplified folds blanks and line ends, so the file must
    // hold exactly the word and one base64 key.
    const QList<QByteArray> words = file.read(1024).simplified().split(' ');
    const QByteArray key = words.size() == 2 && words.at(0) == kPublicKeyWord
                               ? decodeBase64(words.at(1), kKeyBytes)
                               : QByteArray();
    if (key.isEmpty())
        setError(error, QStringLiteral("\"%1\" is not a Kestrix public key (a line \"%2 "
                                       "BASE64\")")
                            .arg(path, QString::fromLatin1(kPublicKeyWord)));
    return key;
}

// Both files go through QSaveFile and are committed only after every write succeeded; the private
// file is limited to owner read and write first.
bool GenerateSigningKey(const QString &prefix, QString *error)
{
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY *generated = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_keygen(ctx.get(), &generated) != 1) {
        setError(error, QStringLiteral("no Ed25519 key could be generated"));
        return false;
    }
    PkeyPtr key(generated);
    BioPtr pem(BIO_new(BIO_s_mem()));
    if (!pem || PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                         nullptr) != 1) {
        setError(error, QStringLiteral("the private key could not be written"));
        return false;
    }
    char *data = nullptr;
    // data points into memory pem still owns, so it is used only while pem lives.
    const long length = BIO_get_mem_data(pem.get(), &data);
    const QByteArray publicKey = rawPublicKey(key.get());

    QSaveFile privateFile(prefix + QStringLiteral(".key"));
    QSaveFile publicFile(prefix + QStringLiteral(".pub"));
    if (!privateFile.open(QIODevice::WriteOnly) ||
        !privateFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        privateFile.write(data, length) != length || !publicFile.open(QIODevice::WriteOnly) ||
        publicFile.write(kPublicKeyWord + ' ' + publicKey.toBase64() + '\n') < 0 ||
        !privateFile.commit() || !publicFile.commit()) {
        setError(error, QStringLiteral("the key files \"%1.key\" and \"%1.pub\" could not be "
                                       "written")
                            .arg(prefix));
        return false;
    }
    return true;
}

QByteArray SignUpdateDatabase(const QString &keyPath, const QString &databasePath,
                              const QString &stamp, QString *error)
{
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("the key \"%1\" cannot be read: %2")
                            .arg(keyPath, keyFile.errorString()));
        return {};
    }
    // At most 64 KiB is read, far more than a PEM key needs.
    const QByteArray pem = keyFile.read(64 * 1024);
    BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    PkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // Other key types are refused, since verification accepts only Ed25519.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
        setError(error, QStringLiteral("\"%1\" is not an Ed25519 private key").arg(keyPath));
        return {};
    }
    // A line break would add a line to the statement and break the five-line layout that
    // VerifySignatureText requires.
    if (stamp.contains(QLatin1Char('\n')) || stamp.contains(QLatin1Char('\r')) ||
        !IsValidDataVersion(stamp)) {
        setError(error, QStringLiteral("\"%1\" is not a date and time").arg(stamp));
        return {};
    }
    const QByteArray digest = fileSha256(databasePath, error);
    if (digest.isEmpty())
        return {};
    const QByteArray message = statementOf(stamp.trimmed(), digest);
    QByteArray signature(kSignatureBytes, Qt::Uninitialized);
    size_t length = size_t(signature.size());
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(message.constData()),
                       size_t(message.size())) != 1 ||
        length != size_t(kSignatureBytes)) {
        setError(error, QStringLiteral("the package could not be signed"));
        return {};
    }
    // The statement followed by the key and signature lines, each ending with a newline: exactly
    // the five lines VerifySignatureText expects.
    return message + "key " + rawPublicKey(key.get()).toBase64() + "\nsignature " +
           signature.toBase64() + "\n";
}

std::optional<SignedStatement> VerifySignatureText(const QByteArray &signatureText,
                                                   const QList<QByteArray> &trustedKeys,
                                                   QString *why)
{
    if (signatureText.isEmpty()) {
        setError(why, QStringLiteral("the package is not signed"));
        return std::nullopt;
    }
    const QString damaged = QStringLiteral("its signature is damaged");
    // The size is checked before any splitting.
    if (signatureText.size() > kMaxSignatureText) {
        setError(why, damaged);
        return std::nullopt;
    }
    QList<QByteArray> lines = signatureText.split('\n');
    // A closing newline leaves an empty last piece, which is dropped: "a\nb\n" splits into three
    // pieces and keeps two.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() != 5 || lines.at(0) != kHeader || !lines.at(1).startsWith("stamp ") ||
        !lines.at(2).startsWith("sha256 ") || !lines.at(3).startsWith("key ") ||
        !lines.at(4).startsWith("signature ")) {
        setError(why, damaged);
        return std::nullopt;
    }
    SignedStatement statement;
    // mid skips each prefix with its blank: 6 for "stamp ", 7 for "sha256 ", 4 for "key ", 10 for
    // "signature ".
    statement.stamp = QString::fromUtf8(lines.at(1).mid(6));
    statement.sha256 = lines.at(2).mid(7);
    statement.key = decodeBase64(lines.at(3).mid(4), kKeyBytes);
    const QByteArray signature = decodeBase64(lines.at(4).mid(10), kSignatureBytes);
    // The hash is checked only for its length here; VerifyUpdateSignature compares it with the
    // file.
    if (statement.key.isEmpty() || signature.isEmpty() || statement.sha256.size() != 64) {
        setError(why, damaged);
        return std::nullopt;
    }
    // The key is matched by raw bytes before verifying, so an unlisted signer gets its own reason.
    if (!trustedKeys.contains(statement.key)) {
        setError(why, QStringLiteral("it is signed with a key this program does not trust"));
        return std::nullopt;
    }
    // The signed statement is rebuilt from its values, so that what verifies is exactly what
    // is used.
    if (!verifies(statement.key, statementOf(statement.stamp, statement.sha256), signature)) {
        setError(why, QStringLiteral("its signature does not verify: the package was altered"));
        return std::nullopt;
    }
    return statement;
}

std::optional<QString> VerifyUpdateSignature(const QByteArray &signatureText,
                                             const QString &databasePath, const QString &stamp,
                                             const QList<QByteArray> &trustedKeys)
{
    QString why;
    const std::optional<SignedStatement> statement =
        VerifySignatureText(signatureText, trustedKeys, &why);
    if (!statement)
        return why;
    QString error;
    const QByteArray digest = fileSha256(databasePath, &error);
    if (digest.isEmpty())
        return error;
    // Compared as text, so it matches the lowercase hex that SignUpdateDatabase writes.
    if (digest != statement->sha256)
        return QStringLiteral("its database is not the one that was signed: the package was "
                              "altered");
    // The signed stamp is used as written; SignUpdateDatabase writes it trimmed, so it matches a
    // trimmed stamp.
    if (statement->stamp != stamp.trimmed())
        return QStringLiteral("it was signed for the data version \"%1\", not \"%2\"")
            .arg(statement->stamp, stamp.trimmed());
    return std::nullopt;
}

std::optional<QString> CheckOfferedStamp(const QString &stamp, const QString &currentVersion,
                                         const QDateTime &now)
{
    // An offered stamp that does not parse is refused outright; an unparsable current version
    // skips the ordering check.
    const QDateTime offered = ParseDataVersion(stamp);
    if (!offered.isValid())
        return QStringLiteral("its data version \"%1\" is not a date").arg(stamp);
    const QDateTime current = ParseDataVersion(currentVersion);
    // Equal versions are refused too, so the same data version is not installed again.
    if (current.isValid() && offered <= current)
        return QStringLiteral("its data version %1 is not later than the data version of the "
                              "content, %2")
            .arg(stamp.trimmed(), currentVersion);
    // Only dates count, with one day of slack: with now on day D, a stamp on D+1 at any hour
    // passes and one on D+2 is refused.
    if (offered.date() > now.date().addDays(1))
        return QStringLiteral("its data version %1 lies in the future").arg(stamp.trimmed());
    return std::nullopt;
}

} // namespace kestrix
