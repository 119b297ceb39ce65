#pragma once

namespace kestrix::ui {

// Sets up how Qt WebEngine runs, before the application object exists. The reader shows
// generated text pages: they are drawn without OpenGL (software compositing) and all tabs
// share one renderer process, which keeps the reader small. Settings the user has made in
// the environment are kept. The engine's start-up report stays off the terminal. As root,
// Chromium's sandbox is turned off (it refuses to start).
void ConfigureWebEngine();

// Whether an assistive technology reads the screen: Qt's accessibility is active, the
// environment asks for it (QT_LINUX_ACCESSIBILITY_ALWAYS_ON), or the desktop's accessibility
// bus says a screen reader runs (AT-SPI's ScreenReaderEnabled).
bool AssistiveTechnologyActive();

// Lets the pages' text, headings and links reach assistive technologies: the engine then
// builds an accessibility tree of every page it shows, which costs time on long pages, so it
// is done only when one is active. Call once the application object exists, before the first
// web view.
void ExposePagesToAssistiveTechnology();

} // namespace kestrix::ui

class QObject;
class QWebEngineProfile;

namespace kestrix::ui {

// The one profile all tabs share: no cache, the system's sans-serif face for a page font the
// system lacks, and the engine's default size baseFontSize, from which the pages' reading sizes
// (HTML sizes 1 to 7) are stepped.
QWebEngineProfile *MakeReaderProfile(int baseFontSize, QObject *parent);

} // namespace kestrix::ui
