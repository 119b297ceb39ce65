#pragma once

#include <QSize>

namespace kestrix {
class ReaderSettings;
}
class QTabBar;
class QWidget;

namespace kestrix::ui {

// Lengths the window stores are in twips, 1,440 to the inch, so that they keep their size on a
// screen of another resolution.
int PixelsToTwips(int pixels, qreal dotsPerInch);
int TwipsToPixels(int twips, qreal dotsPerInch);

// Stores the window's state and outer size. A minimised window stores nothing; a maximised one
// stores only its state, so that the normal size it goes back to stays stored.
void SaveWindowGeometry(ReaderSettings &settings, const QWidget &window);

// Gives the window its stored size, centred on its screen, and maximises it when it was
// maximised. Without a stored width and height it keeps its own size. The stored size comes
// from a file the user can edit: it is fitted to the screen.
void RestoreWindowGeometry(const ReaderSettings &settings, QWidget &window);

// A stored outer size fitted to a screen's available area: no larger than the area, and no
// smaller than 320 by 240 pixels unless the area itself is smaller.
QSize FitWindowSize(const QSize &outer, const QSize &available);

// The width the captions of the tab headers take: each caption's width plus 20 pixels, at
// least 50 pixels.
int TabHeadersWidth(const QTabBar &bar);

// The logo's distance from the window's bottom edge: 10 pixels, or 5 when the tab headers
// reach under the logo's left edge.
int LogoBottomGap(int logoLeft, int tabsLeft, int tabHeadersWidth);

} // namespace kestrix::ui
