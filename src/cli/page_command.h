#pragma once

#include <QString>

class QTextStream;

namespace kestrix::cli {

// "kestrix-cli page": prints the page the reader shows for target, a tree key ("FARTOP",
// "SJBAC") or a citation as the search box takes it ("91.103", "AIM 4-1-20", "Part 43
// Appendix D"): its HTML, or its text when asText. The page comes from the reader's own page
// service. Returns the exit status: 0 for a page, 1 when the file is no content database, the
// target names no page or the page failed (the message on err).
int PageCommand(const QString &path, const QString &target, bool asText, QTextStream &out,
                QTextStream &err);

} // namespace kestrix::cli
