/*
 * Wraps the first use of each defined term in a page's HTML lines in a span holding a hidden
 * definition popup with a link to the defining source. A PageMarker is built per call from the
 * term list. It indexes the terms by case-folded first word, dropping everyday terms and those of
 * the page's own section, and longest first. It then walks each line, copying tags unchanged and
 * marking only text outside quiet tags. Its set of marked terms and its popup counter live across
 * all lines of one call, so each term is marked once per page.
 */
#include "term_marks.h"

#include "search/defined_terms.h"

#include <QHash>
#include <QSet>

#include <vector>

namespace kestrix {

namespace {

// Terms defined to name a kind of thing or a person everyone knows; see the class comment.
const QSet<QString> &everydayTerms()
{
    // Matched against the case-folded term, so every entry here is in lower case.
    static const QSet<QString> terms{
        QStringLiteral("administrator"), QStringLiteral("aircraft"),  QStringLiteral("airplane"),
        QStringLiteral("airport"),       QStringLiteral("aim"),       QStringLiteral("cfr"),
        QStringLiteral("airship"),       QStringLiteral("appliance"), QStringLiteral("approved"),
        QStringLiteral("faa"),           QStringLiteral("show"),      QStringLiteral("balloon"),
        QStringLiteral("glider"),        QStringLiteral("gyroplane"), QStringLiteral("helicopter"),
        QStringLiteral("instrument"),    QStringLiteral("kite"),      QStringLiteral("maintenance"),
        QStringLiteral("parachute"),     QStringLiteral("person"),    QStringLiteral("propeller"),
        QStringLiteral("rating"),        QStringLiteral("rocket"),    QStringLiteral("rotorcraft"),
        QStringLiteral("united states")};
    return terms;
}

bool isWordCharacter(QChar c)
{
    // Hyphens and slashes keep "VFR-on-top" or "and/or" as one word; trailing ones are trimmed off
    // in markText.
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('/');
}

// A term as the page's words are compared with it.
struct Entry
{
    QStringList words; // case-folded unless exact
    // An abbreviation ("VFR", "TCAS II") matches in its own letter case only.
    bool exact = false;
    const DefinedTerm *term = nullptr;
};

struct Word
{
    qsizetype start;
    qsizetype end;
};

class PageMarker
{
public:
    PageMarker(const std::vector<DefinedTerm> &terms, const QString &section)
    {
        for (const DefinedTerm &term : terms) {
            const QString folded = term.term.toCaseFolded();
            // A defining section is skipped only when a section is given; with an empty section no
            // term is skipped for its section.
            if ((!section.isEmpty() && term.section == section) ||
                everydayTerms().contains(folded))
                continue;
            Entry entry;
            entry.exact = term.exactCase;
            // Exact terms keep their case, but the map key is still the case-folded first word, so
            // "VFR" and "vfr" on the page reach the same bucket and match compares the case
            // afterwards.
            entry.words =
                (entry.exact ? term.term : folded).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            entry.term = &term;
            if (!entry.words.isEmpty())
                m_byFirstWord[entry.words.front().toCaseFolded()].push_back(entry);
        }
        // The longest term first: "pilot in command" before "pilot".
        for (auto &entries : m_byFirstWord) {
            // Stable, so terms of equal length keep the order the term list gave them.
            std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
                return a.words.size() > b.words.size();
            });
        }
    }

    bool empty() const { return m_byFirstWord.isEmpty(); }

    QString markHtml(const QString &html)
    {
        QString out;
        out.reserve(html.size() + html.size() / 16);
        // Counts open quiet tags, so text stays unmarked inside nested ones, e.g. a link within a
        // heading.
        int quiet = 0; // inside links, headings, bold or small print
        qsizetype pos = 0;
        while (pos < html.size()) {
            const qsizetype tagStart = html.indexOf(QLatin1Char('<'), pos);
            const qsizetype textEnd = tagStart < 0 ? html.size() : tagStart;
            if (textEnd > pos) {
                const QStringView text = QStringView(html).mid(pos, textEnd - pos);
                if (quiet > 0)
                    out += text;
                else
                    markText(text, &out);
            }
            if (tagStart < 0)
                break;
            qsizetype tagEnd = html.indexOf(QLatin1Char('>'), tagStart);
            // A '<' with no '>' after it makes the rest of the line one tag, copied unchanged.
            tagEnd = tagEnd < 0 ? html.size() : tagEnd + 1;
            const QStringView tag = QStringView(html).mid(tagStart, tagEnd - tagStart);
            const bool closing = tag.size() > 1 && tag.at(1) == QLatin1Char('/');
            qsizetype nameStart = closing ? 2 : 1;
            qsizetype nameEnd = nameStart;
            while (nameEnd < tag.size() && tag.at(nameEnd).isLetterOrNumber())
                ++nameEnd;
            // Only the leading letters and digits form the name, so "<h2 id=x>" gives "h2" and
            // "</B>" gives "b".
            const QString name = tag.mid(nameStart, nameEnd - nameStart).toString().toLower();
            static const QSet<QString> quietTags{
                QStringLiteral("b"),      QStringLiteral("small"), QStringLiteral("center"),
                QStringLiteral("h1"),     QStringLiteral("h2"),    QStringLiteral("h3"),
                QStringLiteral("h4"),     QStringLiteral("h5"),    QStringLiteral("h6"),
                QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("title")};
            // An anchor that only names a place holds no text worth keeping quiet.
            const bool quietTag =
                quietTags.contains(name) ||
                (name == QLatin1String("a") &&
                 (closing || tag.contains(QLatin1String("href"), Qt::CaseInsensitive)));
            // A self-closing tag opens nothing; the floor at zero keeps a stray closing tag from
            // making later text count as outside a quiet region.
            if (quietTag && !tag.endsWith(QLatin1String("/>")))
                quiet = std::max(0, quiet + (closing ? -1 : 1));
            out += tag;
            pos = tagEnd;
        }
        return out;
    }

private:
    void markText(QStringView text, QString *out)
    {
        std::vector<Word> words;
        for (qsizetype i = 0; i < text.size();) {
            if (!text.at(i).isLetterOrNumber()) {
                ++i;
                continue;
            }
            qsizetype end = i;
            while (end < text.size() && isWordCharacter(text.at(end)))
                ++end;
            // Trims a trailing '-' or '/', so "pilot-" gives the word "pilot".
            while (end > i && !text.at(end - 1).isLetterOrNumber())
                --end;
            words.push_back({i, end});
            // Guarantees progress when trimming leaves an empty word.
            i = std::max(end, i + 1);
        }
        qsizetype done = 0;
        for (std::size_t k = 0; k < words.size(); ++k) {
            const auto [entry, last] = match(text, words, k);
            if (!entry)
                continue;
            const qsizetype start = words[k].start;
            const qsizetype end = words[last].end;
            *out += text.mid(done, start - done);
            *out += markup(*entry->term, text.mid(start, end - start));
            done = end;
            // Skips the words the matched term used; the loop's ++k moves past its last word.
            k = last;
        }
        *out += text.mid(done);
    }

    // The term that starts at word k and has not been marked yet on this page, and its last
    // word; the last word may be plural.
    std::pair<const Entry *, std::size_t> match(QStringView text, const std::vector<Word> &words,
                                                std::size_t k)
    {
        const QString first = text.mid(words[k].start, words[k].end - words[k].start).toString();
        const QString folded = first.toCaseFolded();
        // Tries the word, then it without "es", then without "s": "pilots" looks up "pilots" and
        // "pilot", while "glasses" looks up "glasses", "glass" and "glasse".
        QStringList keys{folded};
        if (folded.endsWith(QLatin1String("es")))
            keys << folded.chopped(2);
        if (folded.endsWith(QLatin1Char('s')))
            keys << folded.chopped(1);
        for (const QString &key : keys) {
            const auto found = m_byFirstWord.constFind(key);
            if (found == m_byFirstWord.constEnd())
                continue;
            for (const Entry &entry : *found) {
                // A term already marked anywhere on this page is passed over, so a shorter term
                // may still match here.
                if (m_marked.contains(entry.term))
                    continue;
                const std::size_t last = k + std::size_t(entry.words.size()) - 1;
                if (last >= words.size())
                    continue;
                bool matches = true;
                for (std::size_t w = k; matches && w <= last; ++w) {
                    // The words of a term stand apart by blanks only.
                    if (w > k) {
                        const QStringView gap =
                            text.mid(words[w - 1].end, words[w].start - words[w - 1].end);
                        // An empty gap means two words joined by '-' or '/' trimmed off earlier,
                        // and a comma or other sign in the gap breaks the term: "pilot, in
                        // command" does not match.
                        matches = !gap.isEmpty() && gap.trimmed().isEmpty();
                    }
                    const QString word =
                        text.mid(words[w].start, words[w].end - words[w].start).toString();
                    const QString compared = entry.exact ? word : word.toCaseFolded();
                    const QString &wanted = entry.words[qsizetype(w - k)];
                    // Only the last word of a case-folded term may take a plural ending: "pilots
                    // in command" does not match "pilot in command", while "night flights" matches
                    // "night flight".
                    matches = matches &&
                              (compared == wanted || (w == last && !entry.exact &&
                                                      (compared == wanted + QLatin1Char('s') ||
                                                       compared == wanted + QLatin1String("es"))));
                }
                if (matches) {
                    m_marked.insert(entry.term);
                    return {&entry, last};
                }
            }
        }
        return {nullptr, 0};
    }

    QString markup(const DefinedTerm &term, QStringView shown)
    {
        // Numbers are unique within one page, so each aria-describedby points at its own popup.
        const int id = ++m_count;
        return QStringLiteral("<span class=kx-term tabindex=0 aria-describedby=kxd%1>%2"
                              "<span class=kx-def id=kxd%1 role=tooltip>%3 <a href=\"~%4\">"
                              "%5</a></span></span>")
            .arg(QString::number(id), shown.toString(), term.definition.toHtmlEscaped(),
                 term.pageKey, term.source.toHtmlEscaped());
    }

    QHash<QString, std::vector<Entry>> m_byFirstWord;
    // Pointers into the term vector passed to the constructor, which must outlive this marker.
    QSet<const DefinedTerm *> m_marked;
    int m_count = 0;
};

} // namespace

TermMarker::TermMarker(Database &db) : m_db(db) {}

void TermMarker::mark(QStringList &lines, const QString &part, const QString &section)
{
    markWith(TermsDefinedForPart(m_db, part), lines, section);
}

void TermMarker::markAim(QStringList &lines)
{
    markWith(TermsDefinedForAim(m_db), lines, QString());
}

void TermMarker::markWith(const std::vector<DefinedTerm> &terms, QStringList &lines,
                          const QString &section)
{
    // A new marker per call resets the marked set and the popup numbers for each page.
    PageMarker marker(terms, section);
    if (marker.empty())
        return;
    for (QString &line : lines)
        line = marker.markHtml(line);
}

QString TermMarker::style(bool dark)
{
    // The popup stands below the term, over the text, and leaves the page's width alone on a
    // narrow page. Printed pages show the words only.
    QString style = QStringLiteral(
        ".kx-term{position:relative;text-decoration:underline dotted;"
        "text-underline-offset:0.15em;cursor:help}"
        ".kx-def{display:none;position:absolute;left:0;top:1.3em;z-index:20;width:26em;"
        "max-width:70vw;padding:0.5em 0.7em;border:1px solid;border-radius:4px;"
        "box-shadow:0 2px 8px rgba(0,0,0,0.3);font-size:0.92em;line-height:1.4;"
        "font-style:normal;font-weight:normal;text-align:left;white-space:normal}"
        ".kx-term:hover .kx-def,.kx-term:focus-within .kx-def{display:block}"
        ".kx-term:focus{outline:2px solid #1a73e8;outline-offset:1px}"
        "@media print{.kx-def{display:none!important}.kx-term{text-decoration:none}}");
    // Only colours differ between the themes; the layout rules above are shared.
    style += dark
                 ? QStringLiteral(".kx-def{background:#2d2b22;color:#eeeeee;border-color:#8a7f55}"
                                  ".kx-def a{color:#9cc7ff}")
                 : QStringLiteral(".kx-def{background:#fffbe8;color:#1a1a1a;border-color:#b9a55a}");
    return style;
}

} // namespace kestrix
