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
};

struct KeyMatch
{
    PageKind kind = PageKind::None;
    // The key without its prefix.
    QString argument;
};

// The first row of the vocabulary the key matches (case-sensitive), with its argument.
KeyMatch ClassifyKey(const QString &key);

// The page file name of a node: its caption without ".", "/", ":", ";", backslashes and line
// breaks.
QString PageFileName(const QString &caption);

// The marker that search hit links carry.
inline constexpr char kSearchMarker[] = "VVVSEARCHVVV";

// State the before-navigation handler keeps between its runs.
struct NavigationState
{
    bool showBackPending = false;
    bool openedFromSearch = false;
};

struct NavigationDecision
{
    // Cancel the browser's own navigation.
    bool cancel = false;
    // Dispatch the node with this key (when not empty).
    QString key;
    // Make the back button of the browser's tab visible.
    bool showBackButton = false;
    // Set when the address could not be understood; shown as "Navigate Before Error: ...".
    QString error;
};

// What to do with a navigation of a tab's browser to address (as the browser reports it,
// possibly resolved against the page's folder): a link code leads to the dispatcher, a search
// hit also marks the page for highlighting, anything else goes through.
NavigationDecision DecideBeforeNavigate(const QString &address, NavigationState &state);

} // namespace kestrix
