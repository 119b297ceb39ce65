#pragma once

namespace kestrix::ui {

// Sets up how Qt WebEngine runs, before the application object exists. The reader shows
// generated text pages: they are drawn without OpenGL (software compositing) and all tabs
// share one renderer process, which keeps the reader small. Settings the user has made in
// the environment are kept. The engine's start-up report stays off the terminal. As root,
// Chromium's sandbox is turned off (it refuses to start).
void ConfigureWebEngine();

} // namespace kestrix::ui

class QObject;
class QWebEngineProfile;

namespace kestrix::ui {

// The one profile all tabs share: no cache, the system's sans-serif face for a page font the
// system lacks, and the engine's default size baseFontSize, from which the pages' reading sizes
// (HTML sizes 1 to 7) are stepped.
QWebEngineProfile *MakeReaderProfile(int baseFontSize, QObject *parent);

} // namespace kestrix::ui
