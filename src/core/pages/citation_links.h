#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace kestrix {

class Database;
struct Citation;

// Turns the citations in a page's text into links the reader follows: "§ 91.215",
// "§§ 91.103 and 91.105" (each number), "§ 91.215(a)(3)" (opened at the paragraph), "part 43",
// "appendix F of part 43", "14 CFR 61.57", "SFAR No. 73", "paragraph 4-1-20" and "AIM 4-1-20".
// A citation becomes a link only when what it names is in the data; text inside a link, a tag,
// a script, a style or a centred heading is left as it is. Links are link codes
// ("~SJBAC#p-b-1") that resolve against the page's own address.
class CitationLinker
{
public:
    explicit CitationLinker(Database &db);

    // The page text with its citations linked.
    QString link(const QString &html);

    // The link code of a typed citation ("§ 91.215(a)(3)", "AIM 4-1-20"), empty when it names
    // nothing in the data. Answers are kept for the linker's life, which must not outlast the
    // content it was made for.
    QString linkCode(const QString &typed);

private:
    QString linkText(const QString &text);
    // False when the data holds no SFAR of the cited number (any revision).
    bool mayExist(const Citation &sfar);

    Database &m_db;
    QHash<QString, QString> m_codes;
    std::optional<QSet<QString>> m_sfarNumbers;
};

} // namespace kestrix
