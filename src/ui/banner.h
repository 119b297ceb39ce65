#pragma once

#include <QFrame>

class QAbstractButton;
class QAction;
class QLabel;
class QTimer;
class QToolButton;

namespace kestrix::ui {

class ImageButton;

// The banner above the tree: the program's name and edition and how current its data is, over
// the window's navy, with Home, the history buttons and the bookmark star under them and the
// print and options buttons at the right. Every button stands for one of the window's actions,
// shared with its keys.
class Banner : public QFrame
{
    Q_OBJECT
public:
    struct Actions
    {
        QAction *home;
        QAction *back;
        QAction *forward;
        QAction *bookmark;
        QAction *print;
        QAction *options;
        QAction *normalSize;
    };

    explicit Banner(QWidget *parent = nullptr);

    void setActions(const Actions &actions);
    // The edition ("2026-27") and the line under it ("Data of 15 Jan 2021"; hidden when empty).
    void setEdition(const QString &year, const QString &dataDate);
    // Shows the page's zoom while it is not 100% ("Zoom 120%"; a click sets it back); after a
    // reset it says so for a moment ("Zoom reset to 100%").
    void showZoom(int percent, bool reset);

    QToolButton *homeButton() const { return m_home; }
    QToolButton *backButton() const { return m_back; }
    QToolButton *forwardButton() const { return m_forward; }
    QToolButton *bookmarkButton() const { return m_bookmark; }
    ImageButton *printButton() const { return m_print; }
    ImageButton *optionsButton() const { return m_options; }
    QToolButton *zoomButton() const { return m_zoom; }

private:
    QLabel *m_year;
    QLabel *m_dataDate;
    QToolButton *m_home;
    QToolButton *m_back;
    QToolButton *m_forward;
    QToolButton *m_bookmark;
    ImageButton *m_print;
    ImageButton *m_options;
    QToolButton *m_zoom;
    QTimer *m_zoomReset;
};

// Makes the button stand for the action: a click triggers it, and it takes the action's state
// and tool tip whenever they change. For buttons that are not tool buttons.
void BindButton(QAbstractButton *button, QAction *action);

} // namespace kestrix::ui
