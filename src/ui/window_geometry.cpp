#include "window_geometry.h"

#include "options/reader_settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kestrix::ui {

namespace {

constexpr qreal kTwipsPerInch = 1440.0;

} // namespace

int PixelsToTwips(int pixels, qreal dotsPerInch)
{
    return static_cast<int>(std::lround(pixels * kTwipsPerInch / dotsPerInch));
}

int TwipsToPixels(int twips, qreal dotsPerInch)
{
    // Far beyond any screen, and far within an int.
    constexpr qreal kLimit = 1 << 24;
    return static_cast<int>(
        std::lround(std::clamp(twips * dotsPerInch / kTwipsPerInch, -kLimit, kLimit)));
}

QSize FitWindowSize(const QSize &outer, const QSize &available)
{
    const QSize least = QSize(320, 240).boundedTo(available);
    return outer.expandedTo(least).boundedTo(available);
}

void SaveWindowGeometry(ReaderSettings &settings, const QWidget &window)
{
    if (window.isMinimized())
        return;
    const bool maximised = window.isMaximized();
    settings.setWindowState(maximised ? 2 : 0);
    if (maximised)
        return;
    const QSize outer = window.frameGeometry().size();
    settings.setWindowSize(PixelsToTwips(outer.width(), window.logicalDpiX()),
                           PixelsToTwips(outer.height(), window.logicalDpiY()));
}

void RestoreWindowGeometry(const ReaderSettings &settings, QWidget &window)
{
    const ReaderSettings::WindowGeometry stored = settings.windowGeometry();
    if (stored.width > 0 && stored.height > 0) {
        // The stored size is the outer one; the frame is taken off when the window has one.
        const QSize frame = window.frameGeometry().size() - window.size();
        QSize outer(TwipsToPixels(stored.width, window.logicalDpiX()),
                    TwipsToPixels(stored.height, window.logicalDpiY()));
        const QScreen *screen =
            window.screen() ? window.screen() : QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        outer = FitWindowSize(outer, area.size());
        window.resize(outer - frame);
        window.move(area.left() + (area.width() - outer.width()) / 2,
                    area.top() + (area.height() - outer.height()) / 2);
    }
    if (stored.state == 2)
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

int TabHeadersWidth(const QTabBar &bar)
{
    const QFontMetrics metrics = bar.fontMetrics();
    int total = 0;
    for (int i = 0; i < bar.count(); ++i)
        total += metrics.horizontalAdvance(bar.tabText(i)) + 20;
    return std::max(total, 50);
}

int LogoBottomGap(int logoLeft, int tabsLeft, int tabHeadersWidth)
{
    return logoLeft < tabsLeft + tabHeadersWidth ? 5 : 10;
}

} // namespace kestrix::ui
