#pragma once

#include "reader_page.h"

#include <QWidget>

class QPushButton;
class QWebEngineProfile;
class QWebEngineView;

namespace kestrix::ui {

class FindBar;
class PageLoader;
class PagePrinter;

// One tab of the main window: its web view, its back button (hidden until a page is opened
// from a search hit), its find bar, and the loader that shows pages in it.
class ReaderTab : public QWidget
{
    Q_OBJECT
public:
    ReaderTab(int index, QWebEngineProfile *profile, QWidget *parent = nullptr);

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

signals:
    void pageLoaded(const QUrl &url, bool ok);
    // A link code was clicked in the page (its navigation was refused).
    void linkCodeClicked(const QUrl &url);

private:
    QWebEngineView *m_view;
    ReaderPage *m_page;
    QPushButton *m_back;
    FindBar *m_find;
    PageLoader *m_loader;
    PagePrinter *m_printer;
};

} // namespace kestrix::ui
