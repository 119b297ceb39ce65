#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrix {

class Database;
class Notices;

// What the import driver shows while it works and how it learns of a Cancel click. The update
// window implements it; the default does nothing and is never cancelled.
class UpdateProgress
{
public:
    virtual ~UpdateProgress() = default;
    virtual void showProgressControls(bool visible) { Q_UNUSED(visible); }
    virtual void setCaption(const QString &caption) { Q_UNUSED(caption); }
    virtual void setProgress(int value) { Q_UNUSED(value); }
    virtual bool cancelRequested() const { return false; }
};

// The data version used when none is stored or the stored one is not a date.
QString DefaultDataVersion();

// True when the text is a date and time literal the program accepts as a data version, such
// as "01/01/2000 00:00:01" (month/day/year), "2021-03-04 05:06:07" or "3/4/2021".
bool IsValidDataVersion(const QString &text);
// The moment a data version names; invalid when it is not one.
QDateTime ParseDataVersion(const QString &text);

// The stored data version, trimmed, or the default.
QString GetDataVersion(Database &db);

// Replaces the VERSION table's content with one row holding stamp.
bool SaveDataVersion(Database &db, const QString &stamp);

// Why the file cannot serve as an update database, or nothing when it can: it must be a
// database of tables only (no views or triggers, which would run while it is read), with a
// BINARYDATA table of the documents and, when present, an IMAGES table of the figures, each
// within sane sizes (2 GiB a file, 256 MiB a document, 1 GiB of figures).
std::optional<QString> CheckUpdateDatabase(const QString &path);

// The name of the picture folder's list of the figures the imports wrote into it, one name a
// line, and the names it lists (none when it is missing).
QString FigureListName();
QStringList ReadFigureList(const QString &aimImagesFolder);

// Finishes what a crashed import left of its figures: installs the staged figures when the
// import they belong to was committed, drops them otherwise. Run before the pictures are used.
void RecoverStagedPictures(Database &db, const QString &aimImagesFolder);

// What the next start of the reader or of the command-line tool does before it reads: rolls
// back the transaction of a killed import, installs or drops the figures it staged as above,
// and removes the download, the unpacked update and the temporary files of an interrupted
// compaction beside the content file.
void RecoverInterruptedUpdate(const QString &contentPath, const QString &aimImagesFolder);
// The same for a content file whose pictures are in the AIMIMAGES folder beside it.
void RecoverInterruptedUpdate(const QString &contentPath);

enum class ImportOutcome
{
    Imported,
    Cancelled,
    Failed
};

// Imports the unpacked update database at path into db as one unit: AIM and its figures,
// FAR, PCG, the glossaries and the data version are replaced together or not at all
// (a failure, a Cancel or a crash leaves the old content and version whole). The figures are
// written to aimImagesFolder + ".new" and moved into aimImagesFolder once the import is
// committed. What went wrong is added to notices, for the caller to show.
ImportOutcome ImportUpdateDatabase(Database &db, const QString &path, const QString &stamp,
                                   const QString &aimImagesFolder, UpdateProgress &progress,
                                   Notices &notices);

} // namespace kestrix
