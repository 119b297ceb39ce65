#pragma once

#include <QString>

namespace kestrix {

// The page a key names, in the order the dispatcher tests the keys.
enum class PageKind
{
    None,
    Home,           // "GOHOME"
    AimChapter,     // "AIMCON" + encoded ContentsID
    PcgLetter,      // "PCGLET" + letter
    PcgTerm,        // "PCGITE" + PCGTermIDm
    PcgTop,         // "PCGTOP"
    GlossaryTop,    // "DEFTOP"
    GlossarySource, // "DEFSOURCE" + source id
    FarTop,         // "FARTOP"
    GlossaryLetter, // "DEFLET" + source id + "-" + letter group
    GlossaryTerm,   // "DEFITE" + source id + "-" + term id
    AimTop,         // "AIMTOP"
    AimSection,     // "AIMSEC" + encoded AIMSectionID
    AimSubsection,  // "AIMSSC" + AIMDataID
    FarSection,     // "S" + encoded Section.PID
    FarPart,        // "P" + encoded Part.PID
    FarChapter,     // "C" + encoded Chapter.PID
    UpdateChanges,  // "UPDCHANGES": what the last update changed
    UpdateDiff,     // "UPDDIFF" + number: one changed item of the last update, word by word
    UpdateHistory,  // "UPDHIST" + number: an earlier edition of an item against its current text
};

struct KeyMatch
{
    PageKind kind = PageKind::None;
    // The key without its prefix.
    QString argument;
};

// The first row of the vocabulary the key matches (case-sensitive), with its argument.
KeyMatch ClassifyKey(const QString &key);

// The marker that search hit links carry.
inline constexpr char kSearchMarker[] = "VVVSEARCHVVV";

// What to do with a clicked link code.
struct NavigationDecision
{
    // The link is a link code: the browser's own navigation is cancelled.
    bool cancel = false;
    // Dispatch the node with this key (when not empty).
    QString key;
    // The link was a search hit: its page is marked with the search term.
    bool fromSearch = false;
    // Make the back button of the browser's tab visible.
    bool showBackButton = false;
    // Set when the code could not be understood; shown as "Navigate Before Error: ...".
    QString error;
};

} // namespace kestrix
