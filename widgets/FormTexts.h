#pragma once
// Form texts from the current language module. Every form takes them once,
// when it is first polished (just before it is first shown, or handed to a
// modal run), so forms created at any time read in the module chosen at
// start without code of their own.
class QObject;

namespace formtexts {

// Watches the application for forms being polished; safe to call again.
void InstallFormTexts();

// Gives the object, and every object under it, the texts the current module
// holds for their object names (window title, title, text, tool tip).
void ApplyModuleTexts(QObject& root);

} // namespace formtexts
