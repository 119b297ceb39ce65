#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kestrix {

class Database;
class Notices;

// Replaces Volume, Chapter, Part and Section with the FAR document, all or nothing, and with them
// the sections' amendment citations and dates (the elements AMENDMENT and AMENDEDON that may end
// a section's BODY), which go to their own table rather than into Body. An empty document
// changes nothing. On failure the tables keep their previous content, the user is told why
// (title "KESTRIX") and the result is false.
bool ImportFAR(const QString &document, Database &db, Notices &notices);

// The table of the sections' amendment citations and dates: SectionID (the Section row's PID),
// Citation, AmendedOn ("2018-06-27, 2021-01-15"). The FAR import makes it when a document first
// has amendments; content from documents without them has none.
QString SectionAmendmentTable();

// What the FAR document says of a section's amendments.
struct SectionAmendment
{
    // "[Doc. No. 18334, 54 FR 34292, Aug. 18, 1989, as amended by …]" as stored (HTML).
    QString citation;
    // The dates the section was amended, oldest first ("2021-01-15").
    QStringList amendedOn;
};
// The section's amendments; nothing when the content has none for it.
std::optional<SectionAmendment> ReadSectionAmendment(Database &db, qint64 sectionPid);

} // namespace kestrix
