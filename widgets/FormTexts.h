#pragma once
// Form texts from the current language module. Every form takes them once,
// when it is first polished (just before it is first shown, or handed to a
// modal run), so forms created at any time read in the module chosen at
// start without code of their own.
#include <QObject>
#include <QString>

namespace formtexts {

// A text a form shows other than as a control's caption (a line of one of
// its lists, a question it asks): a child of the form under an object name
// of its own, so the language module gives it as it gives a control's text
// ("<objectName>.text").
class TFormText : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    TFormText(QObject& form, const char* objectName, const QString& english);
    QString text() const { return text_; }
    void setText(const QString& text) { text_ = text; }

private:
    QString text_;
};

// Watches the application for forms being polished; safe to call again.
void InstallFormTexts();

// Gives the object, and every object under it, the texts the current module
// holds for their object names (window title, title, text, tool tip).
void ApplyModuleTexts(QObject& root);

} // namespace formtexts
