#include "window_palette.h"

namespace kestrix::ui {

QPalette DarkPalette()
{
    const QColor text(0xe4, 0xe6, 0xeb);
    const QColor window(0x2b, 0x2f, 0x36);
    const QColor base(0x1b, 0x1e, 0x23);
    const QColor button(0x35, 0x3a, 0x42);
    const QColor disabled(0x80, 0x86, 0x90);
    QPalette palette(text, button, button.lighter(140), base, button.darker(120), text, Qt::white,
                     base, window);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
    palette.setColor(QPalette::LinkVisited, QColor(0xc5, 0x8a, 0xf9));
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x65, 0xca));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    palette.setColor(QPalette::Disabled, QPalette::Highlight, button);
    return palette;
}

bool IsDarkPalette(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

} // namespace kestrix::ui
