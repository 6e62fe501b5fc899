#pragma once
// The pale background the remote setting dialogs share.
class QWidget;

// Colour value as the forms store it: blue in the high byte, red in the low.
inline constexpr unsigned kRemoteFormColour = 14543592;

void SetRemoteFormColour(QWidget* form);
