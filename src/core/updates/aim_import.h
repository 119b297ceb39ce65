#pragma once

#include <QString>

namespace kestrix {

class Database;
class Notices;

// Replaces AIM_CONTENTS, AIM_SECTIONS and AIM_TEXT with the AIM document, all or nothing.
// Chapters, sections and paragraphs are numbered by position. An empty document changes
// nothing; on failure the tables keep their content, the user is told why and the result is
// false.
bool ImportAIM(const QString &document, Database &db, Notices &notices);

// Writes every figure of the downloaded database's IMAGES table (file name in the seventh
// column, bytes in the eighth) into folder, replacing files of the same name. Rows whose name
// is empty or would leave the folder, and rows that cannot be written, are skipped. Returns
// the number of files written. The files are not synced one by one: the caller syncs the
// folder (SyncFolderToDisk) before it relies on them.
int WriteAIMImages(Database &downloaded, const QString &folder);

} // namespace kestrix
