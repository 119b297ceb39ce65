#pragma once

#include "pages/page_service.h"
#include "reader_page.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QTimer;
class QWebEngineProfile;
class QWebEngineView;

namespace kestrix::ui {

class FindBar;
class PageLoader;
class PagePrinter;
class PageSchemeHandler;

// One tab of the main window: its web view, its back button (hidden until a page is opened
// from a search hit), its find bar, the loader that shows pages in it, and the page's context
// menu (the engine's Copy, "Copy citation" and, on a link, "Open in next tab"). It keeps its
// own state: the page it shows, as it was served, and its last search results.
class ReaderTab : public QWidget
{
    Q_OBJECT
public:
    ReaderTab(int index, QWebEngineProfile *profile, const PageSchemeHandler &scheme,
              QWidget *parent = nullptr);

    int index() const { return m_index; }

    // The citation to copy for the page at address, at the section (a tree key, from the
    // section anchor of a whole part's page) and the paragraph anchor ("p-b-1") under the
    // pointer, either of which may be empty; empty for a page that is not cited.
    using CitationFinder = std::function<QString(const QUrl &address, const QString &section,
                                                 const QString &paragraph)>;
    void setCitationFinder(CitationFinder finder) { m_citationFinder = std::move(finder); }
    // Puts the citation of the paragraph at position (in the view) on the clipboard;
    // citationCopied follows, with nothing copied when the page is not cited.
    void copyCitationAt(const QPoint &position);

    // Shows a kestrix: address; pageLoaded follows unless a newer request comes first.
    void showPage(const QUrl &url);

    QWebEngineView *view() const { return m_view; }
    QPushButton *backButton() const { return m_back; }
    FindBar *findBar() const { return m_find; }
    PageLoader *loader() const { return m_loader; }
    PagePrinter *printer() const { return m_printer; }
    ReaderPage *page() const { return m_page; }
    // The address the tab shows, or is about to show while a request is on its way.
    QUrl address() const;
    bool isBusy() const;

    // The page on show as it was served (caption, tree node, citation; no bytes); nothing
    // before the first page has loaded.
    const std::optional<ServedPage> &shownPage() const { return m_shown; }

    // The tab's last search results, which Home and Back show again: their address and caption.
    void setResults(const ServedPage &results);
    const QUrl &resultsAddress() const { return m_resultsAddress; }
    const QString &resultsCaption() const { return m_resultsCaption; }
    // The term the results on show were made for; empty when the tab shows none.
    QString shownResultsTerm() const;

signals:
    void pageLoaded(const QUrl &url, bool ok);
    // The tab shows a page, however it came (a request, a link, back or forward); emitted
    // before pageLoaded.
    void pageShown(const kestrix::ServedPage &page);
    // The mouse's back (-1) or forward (1) button over the page.
    void historyStepWanted(int step);
    // A link code was clicked in the page (its navigation was refused).
    void linkCodeClicked(const QUrl &url);
    // A link code is to open in another tab (Ctrl+click, middle click, "Open in next tab").
    void linkCodeForNextTab(const QUrl &url);
    // The place read on the page has been noted for its history entry.
    void placeNoted();
    // "Copy citation" has put the citation on the clipboard (empty: nothing to copy).
    void citationCopied(const QString &citation);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Reads from the page the link under position and the paragraph and section anchors
    // before it (point: link, paragraph, section), then calls then with the address shown.
    void readPoint(const QPoint &position,
                   const std::function<void(const QUrl &, const QStringList &)> &then);
    QString citationOf(const QUrl &shown, const QStringList &point) const;
    void copyCitation(const QString &citation);
    void showContextMenu(const QPoint &position);
    // Takes what the handler served for the page now loaded, once per load.
    void adoptServedPage();
    // The place read on the page (the paragraph or section at the top of the view, and how
    // far into it), kept for its history entry, so that back and forward return to it.
    void recordPlace();
    void restorePlace();
    QString placeKey() const;

    QWebEngineView *m_view;
    ReaderPage *m_page;
    QPushButton *m_back;
    FindBar *m_find;
    PageLoader *m_loader;
    PagePrinter *m_printer;
    CitationFinder m_citationFinder;
    const PageSchemeHandler &m_scheme;
    int m_index;
    std::optional<ServedPage> m_shown;
    bool m_adopted = false;
    QUrl m_resultsAddress;
    QString m_resultsCaption;
    // Places by history entry (its index and address), as the page reported them.
    QHash<QString, QString> m_places;
    QTimer *m_placeTimer;
    bool m_returning = false;
};

} // namespace kestrix::ui
