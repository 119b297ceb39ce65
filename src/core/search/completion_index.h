#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace kestrix {

class Database;

// One completion offered while a query is typed: what the list shows and the tree key of the
// page it opens.
struct Completion
{
    QString text;
    QString key;

    bool operator==(const Completion &) const = default;
};

// The citations and titles the search box offers while a query is typed: FAR sections
// ("§ 91.103 Preflight action."), appendices, SFARs and parts, AIM paragraphs ("AIM 4-1-20
// Transponder Operation"), Pilot/Controller Glossary terms and the glossaries' terms. Read
// from the content database once; every keystroke is answered from memory.
class CompletionIndex
{
public:
    static constexpr int kDefaultLimit = 10;

    // Reads every citation and title; nothing when a query fails (error says why).
    static std::optional<CompletionIndex> Build(Database &db, QString *error);

    // Up to limit completions for the typed text: those whose citation or title starts with
    // it first, then those that contain it, each group in the order of the reader's tree (FAR,
    // AIM, PCG, glossaries). Letter case, accents' case, a leading "§" and the difference of a
    // blank and a hyphen do not count; every other character is itself. Nothing for a blank
    // text.
    std::vector<Completion> complete(const QString &typed, int limit = kDefaultLimit) const;

    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry
    {
        Completion completion;
        // The folded citation and title that typed text is looked for in.
        QString match;
        // Where match starts again for a start there: at the number of "§ 91.103",
        // "part 91", "sfar no. 73" and "aim 4 1 20", and at the title; 0 when there is none.
        qsizetype numberStart = 0;
        qsizetype titleStart = 0;
    };

    // Adds what the list shows for a page: citation (may be empty) and title are what typed
    // text is compared with.
    void add(const QString &text, const QString &key, const QString &citation,
             const QString &title);

    std::vector<Entry> m_entries;
};

// The form of a text that completions compare: case-folded, "-" read as a blank, runs of
// blanks as one, no blanks at the ends.
QString CompletionFold(const QString &text);

} // namespace kestrix
