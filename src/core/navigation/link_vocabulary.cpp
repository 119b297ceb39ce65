#include "link_vocabulary.h"

#include "store/content_database.h"
#include "util/text_utils.h"

#include <array>

namespace kestrix {

namespace {

enum class Test
{
    Equal,
    StartsWith,
    FirstCharacter
};

struct VocabularyRow
{
    const char *prefix;
    Test test;
    PageKind kind;
};

constexpr std::array<VocabularyRow, 17> kVocabulary{{
    {"GOHOME", Test::Equal, PageKind::Home},
    {"UPDCHANGES", Test::Equal, PageKind::UpdateChanges},
    {"AIMCON", Test::StartsWith, PageKind::AimChapter},
    {"PCGLET", Test::StartsWith, PageKind::PcgLetter},
    {"PCGITE", Test::StartsWith, PageKind::PcgTerm},
    {"PCGTOP", Test::Equal, PageKind::PcgTop},
    {"DEFTOP", Test::Equal, PageKind::GlossaryTop},
    {"DEFSOURCE", Test::StartsWith, PageKind::GlossarySource},
    {"FARTOP", Test::Equal, PageKind::FarTop},
    {"DEFLET", Test::StartsWith, PageKind::GlossaryLetter},
    {"DEFITE", Test::StartsWith, PageKind::GlossaryTerm},
    {"AIMTOP", Test::Equal, PageKind::AimTop},
    {"AIMSEC", Test::StartsWith, PageKind::AimSection},
    {"AIMSSC", Test::StartsWith, PageKind::AimSubsection},
    {"S", Test::FirstCharacter, PageKind::FarSection},
    {"P", Test::FirstCharacter, PageKind::FarPart},
    {"C", Test::FirstCharacter, PageKind::FarChapter},
}};

// Link codes in the order the handler looks for them: longer codes before "~P", "~S", "~C".
constexpr std::array<const char *, 17> kLinkCodes{
    {"~UPDCHANGES", "~PCGITE", "~PCGLET", "~DEFTOP", "~FARTOP", "~DEFSOURCE", "~DEFLET", "~DEFITE",
     "~AIMCON", "~AIMTOP", "~PCGTOP", "~GETPPP", "~P", "~S", "~C", "~AIMSEC", "~AIMSSC"}};

} // namespace

KeyMatch ClassifyKey(const QString &key)
{
    for (const VocabularyRow &row : kVocabulary) {
        const QLatin1String prefix(row.prefix);
        const bool matches = row.test == Test::Equal ? key == prefix : key.startsWith(prefix);
        if (matches)
            return {row.kind, key.mid(prefix.size())};
    }
    return {};
}

QString PageFileName(const QString &caption)
{
    QString name = caption;
    for (const char *removed : {".", "/", ":", ";", "\\", "\r", "\n"})
        name.remove(QLatin1String(removed));
    return name;
}

NavigationDecision DecideBeforeNavigate(const QString &address, NavigationState &state)
{
    NavigationDecision decision;
    state.openedFromSearch = false;
    if (state.showBackPending) {
        decision.showBackButton = true;
        state.showBackPending = false;
    }
    const QLatin1String marker(kSearchMarker);
    if (address.toUpper().contains(marker)) {
        state.openedFromSearch = true;
        state.showBackPending = true;
    }
    QString b = address;
    b.remove(marker);

    if (address.contains(QLatin1String("~GOHOME"))) {
        decision.cancel = true;
        decision.key = QStringLiteral("GOHOME");
        return decision;
    }
    for (const char *code : kLinkCodes) {
        const QLatin1String text(code);
        const qsizetype at = b.indexOf(text);
        if (at < 0)
            continue;
        if (text == QLatin1String("~GETPPP")) {
            decision.key = QLatin1Char('P') + b.mid(at + text.size());
        } else if (text.size() == 2) {
            // "~P", "~S", "~C": the letter and what follows its first occurrence in any case.
            const qsizetype first = b.indexOf(text, 0, Qt::CaseInsensitive);
            decision.key = QChar(text.at(1)) + b.mid(first + 2);
        } else {
            decision.key = b.mid(at + 1);
        }
        decision.cancel = true;
        return decision;
    }
    if (b.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0)
        return decision;
    const QString lower = b.toLower();
    const qsizetype hit = lower.indexOf(QLatin1String("searchresult"));
    if (hit >= 0 && !lower.contains(QLatin1String("searchresult.htm"))) {
        // "Searchresult\123": the rest after the "S", without "earchresult" and the separator
        // that follows it (a backslash, or the slash or escape the browser turns it into).
        QString rest = b.mid(hit + 1);
        for (const char *separator : {"\\", "/", "%5C", "%5c"})
            rest = ReplaceNoCase(rest, QStringLiteral("earchresult") + QLatin1String(separator),
                                 QString());
        bool ok = false;
        const qint64 pid = rest.trimmed().toLongLong(&ok);
        decision.cancel = true;
        if (!ok) {
            decision.error =
                QStringLiteral("Type mismatch: \"%1\" is not a section number").arg(rest);
            return decision;
        }
        state.openedFromSearch = true;
        decision.key = QLatin1Char('S') + EncodeKeyNumber(pid);
    }
    return decision;
}

} // namespace kestrix
