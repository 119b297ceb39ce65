#pragma once

#include "link_vocabulary.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace kestrix {

// What a kestrix: address asks for. Addresses say what they show:
//   kestrix:/home                       the home page
//   kestrix:/node/KEY?mark=TERM#anchor  the page of a tree key, TERM marked, opened at anchor
//   kestrix:/changes                    what the last update changed (the node UPDCHANGES)
//   kestrix:/results/TAB?q=QUERY        a tab's results for the typed query
//   kestrix:/picture/KIND/NAME          a picture: "ui" (drawn by the windows), "aim" (the AIM
//                                       figures), "glossary/ID" (a glossary picture)
struct PageAddress
{
    enum class Kind
    {
        Home,
        Node,
        Results,
        Picture
    };

    Kind kind = Kind::Home;
    // Node: the tree key. Picture: the path below "picture/".
    QString key = {};
    // Node: the search term the page is marked with (empty: none).
    QString mark = {};
    // Results: the typed query and the tab the results belong to.
    QString query = {};
    int tab = 0;
    QString anchor = {};
    // Results: whether every hit of a long list is shown (otherwise the first ones, with a link
    // to all).
    bool allHits = false;

    bool operator==(const PageAddress &) const = default;
};

QUrl HomeAddress();
QUrl NodeAddress(const QString &key, const QString &mark = QString(),
                 const QString &anchor = QString());
QUrl ResultsAddress(int tab, const QString &query, bool allHits = false);
// kind: "ui", "aim" or "glossary/ID"; name: a plain file name.
QUrl PictureAddress(const QString &kind, const QString &name);
// The text pages put before a picture's name: "kestrix:/picture/KIND/".
QString PictureFolderAddress(const QString &kind);

QUrl AddressUrl(const PageAddress &address);

// An address as one text with every escape decoded, for comparing addresses however each side
// escaped them; without its fragment unless withFragment.
QString AddressText(const QUrl &url, bool withFragment = true);

// The address a kestrix: URL names, or nothing for any other URL, an unknown path and a link
// code (see LinkCodeOf).
std::optional<PageAddress> ParsePageAddress(const QUrl &url);

// Stored pages link with codes ("~SJBAC", "~GOHOME", "VVVSEARCHVVV~PCGITE12"), which resolve
// against the page's own address to kestrix:/node/~SJBAC, kestrix:/~GOHOME and the like. The
// code is the address's path from its first segment that starts with "~" or with the search
// marker; empty when there is none. Codes are only recognised at the start of a segment, so
// no other text of an address can pass for one.
QString LinkCodeOf(const QUrl &url);

// What to do with a link code (see LinkCodeOf), as the before-navigation rule decides it: a
// code leads to the page of its key, a search hit also marks that page and shows the tab's
// back button; anything else is no link code (cancel false). A "~GETPPP" code whose part
// number is not written in the letters A to J is cancelled and leads nowhere (empty key, no
// error): it names no page.
NavigationDecision DecideLinkCode(const QString &code);

// How a tab treats a navigation its page asks for. Only kestrix: addresses load in a tab; a
// page can never start a navigation by itself (a refresh, a script, a frame), so nothing it
// holds can lead outside the reader or into a loop.
enum class NavigationRule
{
    Accept,   // a kestrix: page: load it
    LinkCode, // a clicked link code: cancel, and open the page it names
    External, // a clicked web or mail link: cancel, and hand it to the system
    Refuse    // cancel
};

// url: where the navigation goes; clicked: the user clicked a link to it; announced: the
// reader itself asked for it (a load, a reload, back or forward); mainFrame: the page itself,
// not a frame inside it.
NavigationRule JudgeNavigation(const QUrl &url, bool clicked, bool announced, bool mainFrame);

} // namespace kestrix
