#pragma once

#include "navigation/page_address.h"
#include "options/reading_options.h"
#include "pages/page_service.h"

#include <QTabWidget>
#include <QUrl>

#include <array>
#include <functional>
#include <optional>

class QWebEngineProfile;

namespace kestrix {
class Database;
class NavTree;
class ReaderSettings;
class UserInterface;
struct TabPlace;
} // namespace kestrix

namespace kestrix::ui {

class PageSchemeHandler;
class ReaderTab;

// The five tabs of pages, their headers at the bottom. Pages are opened by address: the tab
// loads it, the scheme handler makes it, and what the page is (caption, tree node, citation)
// comes back with it. The tabs keep their own history, results, zoom and captions, follow link
// codes (in the same tab or the next), and keep the page each shows for the next start. The
// current tab's page and history are forwarded, so the window listens to this object only.
class ReaderTabs : public QTabWidget
{
    Q_OBJECT
public:
    static constexpr int kCount = 5;
    using OptionsSource = std::function<ReadingOptions()>;

    ReaderTabs(QWebEngineProfile *profile, PageSchemeHandler &scheme, Database &db,
               const NavTree &tree, ReaderSettings &settings, UserInterface &messages,
               OptionsSource options, QWidget *parent = nullptr);

    ReaderTab *tab(int index) const { return m_tabs[static_cast<std::size_t>(index)]; }
    ReaderTab *current() const { return tab(currentIndex()); }

    // Opens the page of an address in a tab; pageShown (or a refusal) follows.
    void open(int index, const PageAddress &address);
    // Loads an address as it stands in the current tab.
    void showAddress(const QUrl &url);
    // A search's results page for the tab: kept as the tab's results, and shown, or, for a
    // query written as a citation (openCited), the cited page instead with the way back to the
    // results.
    void showResults(int index, const ServedPage &results, bool openCited);
    // The tab's caption while its search runs ("Searching…"), or back to what it was.
    void showSearching(int index, bool searching);

    // Each tab's first page: the kept one where there is one, the home page elsewhere; then
    // the tab on show at the last close (when active is a tab's index).
    void showFirstPages(const std::array<std::optional<PageAddress>, kCount> &places, int active);
    // Shows every tab's page anew (the options or the colours changed).
    void showPagesAnew();
    // From now on the page each tab shows, and the tab on show, are kept for the next start.
    void keepPlaces() { m_keepingPlaces = true; }
    void stopKeepingPlaces() { m_keepingPlaces = false; }

    void goHome();
    void goBack(int index);
    // One page back (step < 0) or forward in the current tab's history.
    void historyStep(int step);
    bool canGoBack() const;
    bool canGoForward() const;

    // Zooms the current tab by steps of 10% (0: the normal size); the zoom is kept for the
    // next start, when every tab takes it (applyStoredZoom).
    void zoom(int steps);
    void applyStoredZoom();
    int zoomPercent() const;
    void setDataDate(const QString &text);
    void print(QWidget *dialogParent);
    void printToPdf(const QString &filePath);

    // True while some tab has a page request that has not loaded yet.
    bool isBusy() const;
    // The caption of a tab's header, in full as its tool tip.
    void setCaption(int index, const QString &caption);
    // Gives tab index its accessible name: the page's title, or its caption.
    void nameTab(int index);

signals:
    // The current tab shows page: on each new page, and when another tab becomes current.
    void currentPageChanged(const kestrix::ServedPage &page);
    // The current tab's history can now go back or forward (or no longer).
    void historyChanged();
    // The current tab has reached the page of a tree node (also one that shows no page, or
    // failed): the tree follows.
    void treeNodeReached(const QString &key);
    // A page requested for a tab has loaded (loaded true) or failed to load.
    void pageShown(int tab, const QUrl &url, bool loaded);
    // A page was asked for in the tab: a search still on its way there is to be dropped.
    void pageRequested(int tab);
    // Home in a tab with no results yet: the search box's text is to be searched.
    void searchWanted();
    void printFinished(bool ok);
    void captionsChanged();
    // The current tab's zoom changed, or another tab with its own zoom became current; reset
    // is true when the zoom was set back to the normal size.
    void zoomChanged(int percent, bool reset);

private:
    void followLinkCode(int from, int to, const QUrl &url);
    void onPageShown(ReaderTab *tab, const ServedPage &page);
    void onPageRefused(const QUrl &url, const PageOutcome &outcome);
    void keepPlace(ReaderTab *tab, const ServedPage &page);
    QString citationFor(const ServedPage &page, const QString &section, const QString &paragraph);
    void showBackButton(int index);

    PageSchemeHandler &m_scheme;
    Database &m_db;
    const NavTree &m_tree;
    ReaderSettings &m_settings;
    UserInterface &m_messages;
    OptionsSource m_options;
    std::array<ReaderTab *, kCount> m_tabs{};
    // Each tab's caption in full, and the one "Searching…" stands in for.
    std::array<QString, kCount> m_captions{};
    std::array<QString, kCount> m_captionBeforeSearch{};
    bool m_keepingPlaces = false;
};

} // namespace kestrix::ui
