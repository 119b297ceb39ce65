#pragma once

#include <QPalette>

namespace kestrix::ui {

// The windows' colours when the reader is dark: light text on slate grounds, every role and
// colour group set, so that nothing of a light system palette shows through.
QPalette DarkPalette();

// Whether a palette draws dark windows: its window colour is darker than middle grey.
bool IsDarkPalette(const QPalette &palette);

} // namespace kestrix::ui
