#include "link_vocabulary.h"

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

constexpr std::array<VocabularyRow, 19> kVocabulary{{
    {"GOHOME", Test::Equal, PageKind::Home},
    {"UPDCHANGES", Test::Equal, PageKind::UpdateChanges},
    {"UPDDIFF", Test::StartsWith, PageKind::UpdateDiff},
    {"UPDHIST", Test::StartsWith, PageKind::UpdateHistory},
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

} // namespace kestrix
