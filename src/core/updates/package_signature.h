#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kestrix {

// Update packages are signed with Ed25519 (through OpenSSL). The package's zip archive holds,
// beside the update database, a member "kestrix.sig" whose text names the package's data
// version stamp, the SHA-256 digest of the update database and the signer's public key, and
// carries the Ed25519 signature of the first three lines:
//
//   kestrix-update-signature 1
//   stamp 01/15/2021 00:00:00
//   sha256 <64 hexadecimal digits>
//   key <public key, base64>
//   signature <signature, base64>
//
// Public keys are the 32 raw bytes of an Ed25519 key. A ".pub" file holds one line
// "kestrix-ed25519 <base64>"; a ".key" file holds the private key as PKCS#8 PEM.

// The name of the signature member in an update archive.
QString SignatureMemberName();

// The keys the program trusts for the maker's updates (raw 32-byte public keys).
QList<QByteArray> BuiltInTrustedKeys();

// Reads a ".pub" file; an empty result and error on failure.
QByteArray ReadPublicKeyFile(const QString &path, QString *error = nullptr);

// Writes a new key pair as prefix + ".key" (readable by its owner only) and prefix + ".pub".
bool GenerateSigningKey(const QString &prefix, QString *error = nullptr);

// The text of the signature member for the update database at databasePath with the given
// stamp, signed with the private key in keyPath; empty and error on failure.
QByteArray SignUpdateDatabase(const QString &keyPath, const QString &databasePath,
                              const QString &stamp, QString *error = nullptr);

// Why the update database at databasePath cannot be trusted as the package stamped stamp, or
// nothing when signatureText (the signature member; empty for an unsigned package) is a
// signature by one of trustedKeys over exactly this database and this stamp.
std::optional<QString> VerifyUpdateSignature(const QByteArray &signatureText,
                                             const QString &databasePath, const QString &stamp,
                                             const QList<QByteArray> &trustedKeys);

// Checks only the signature member's form and its signature over its own statement, without
// a database: the signed stamp and digest, or nothing when it does not verify with one of
// trustedKeys. Used by VerifyUpdateSignature and by the fuzz target.
struct SignedStatement
{
    QString stamp;
    QByteArray sha256; // hexadecimal, lower case
    QByteArray key;
};
std::optional<SignedStatement> VerifySignatureText(const QByteArray &signatureText,
                                                   const QList<QByteArray> &trustedKeys,
                                                   QString *why = nullptr);

// Why an offered package's data version stamp cannot be installed over content whose data
// version is currentVersion, now being the present moment, or nothing when it can: it must be
// a date, later than the content's version (no rollback), and not later than the day after
// today (a stamp far in the future would freeze the content at it).
std::optional<QString> CheckOfferedStamp(const QString &stamp, const QString &currentVersion,
                                         const QDateTime &now);

} // namespace kestrix
