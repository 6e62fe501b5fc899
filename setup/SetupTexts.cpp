/*
 * Helpers that build setup dialogs and message boxes so that every visible text can come from a
 * language module. SetFormText stores the built-in English text on the widget as a dynamic
 * property, then shows the module's text for that object name and property, or the built-in text
 * when there is none. ReapplyFormTexts walks a window and all its descendants and repeats this for
 * each widget carrying the property, so widgets built before a module loaded switch over.
 * ShowSetupBox maps the caption and icon enums onto the platform message box.
 */
#include "setup/SetupTexts.h"

#include "messages/LanguageModule.h"
#include "platform/Dialogs.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <QWidget>

namespace {
// The lookup is keyed by object name and property, so widgets sharing an object name share one
// entry.
QString ModuleText(const QWidget* widget, const char* property, const char* builtIn) {
    if (const LanguageModule* module = CurrentLanguageModule())
        if (auto text = module->FormText(widget->objectName().toStdString(), property))
            return QString::fromStdString(*text);
    return QString::fromUtf8(builtIn);
}

std::string CaptionText(GateCaption caption) {
    switch (caption) {
    case GateCaption::Warning:
        return Cdexemessage::LoadStr(Cdexemessage::_SWorning);
    case GateCaption::Error:
        return Cdexemessage::LoadStr(Cdexemessage::_SERROR);
    case GateCaption::Information:
        return Cdexemessage::LoadStr(Cdexemessage::_SInformation);
    case GateCaption::None:
        break;
    }
    // GateCaption::None gives an empty caption.
    return {};
}

platform::BoxIcon BoxIconOf(GateIcon icon) {
    switch (icon) {
    case GateIcon::Warning:
        return platform::BoxIcon::Exclamation;
    case GateIcon::Error:
        return platform::BoxIcon::Stop;
    case GateIcon::Information:
        return platform::BoxIcon::Information;
    case GateIcon::None:
        break;
    }
    return platform::BoxIcon::None;
}
} // namespace

namespace {
constexpr const char* kBuiltInProperty = "setupBuiltInText";
} // namespace

void SetFormText(QWidget* widget, const char* builtIn) {
    // The built-in text is stored before any text is set, so a later reapply can repeat the
    // lookup. A widget that is not a window, label, button or plain text edit keeps the property
    // but shows nothing.
    widget->setProperty(kBuiltInProperty, QString::fromUtf8(builtIn));
    if (widget->isWindow())
        widget->setWindowTitle(ModuleText(widget, "windowTitle", builtIn));
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(ModuleText(widget, "text", builtIn));
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(ModuleText(widget, "text", builtIn));
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
        edit->setPlainText(ModuleText(widget, "plainText", builtIn));
}

void ReapplyFormTexts(QWidget* window) {
    // findChildren searches recursively; the window is put first so its title is redone too.
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* widget : widgets) {
        const QVariant builtIn = widget->property(kBuiltInProperty);
        if (builtIn.isValid())
            SetFormText(widget, builtIn.toString().toUtf8().constData());
    }
}

int ShowSetupBox(const std::string& text, GateCaption caption, GateIcon icon, QWidget* parent, bool yesNo) {
    // Without yesNo the box has only Ok. The return value is the platform's button result, which
    // AskRestart compares with IdYes.
    return platform::ShowMessageBox(text, CaptionText(caption), BoxIconOf(icon),
                                    yesNo ? platform::BoxButtons::YesNo : platform::BoxButtons::Ok, parent);
}

int ShowSetupBox(Cdexemessage::Id text, GateCaption caption, GateIcon icon, QWidget* parent, bool yesNo) {
    return ShowSetupBox(Cdexemessage::LoadStr(text), caption, icon, parent, yesNo);
}

void ShowGateBox(const GateBox& box, QWidget* parent) {
    // When text is empty, the literal is shown instead of a message id.
    ShowSetupBox(box.text ? Cdexemessage::LoadStr(*box.text) : std::string(box.literal), box.caption,
                 box.icon, parent);
}

QLabel* AddSetupLabel(QWidget* parent, const char* name, const char* builtIn, const QRect& geometry) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    // Word wrap keeps longer module texts inside the fixed geometry.
    label->setWordWrap(true);
    SetFormText(label, builtIn);
    return label;
}

QPushButton* AddResultButton(QDialog* dialog, const char* name, const char* builtIn, int result,
                             const QRect& geometry) {
    auto* button = new QPushButton(dialog);
    button->setObjectName(name);
    button->setGeometry(geometry);
    SetFormText(button, builtIn);
    // done(result) closes the dialog with that code, which is what ExecModal returns to the
    // caller.
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, result] { dialog->done(result); });
    return button;
}

QPlainTextEdit* AddXpDriverNote(QWidget* parent, const QRect& geometry) {
    auto* note = new QPlainTextEdit(parent);
    note->setObjectName("memNote");
    note->setGeometry(geometry);
    note->setReadOnly(true);
    note->setEnabled(false);
    SetFormText(note, "Note:\n"
                      "Click on[continue] although a warning message of [the \n"
                      "compatibility with XP for the driver] is indicated after the \n"
                      "designation of the folder to search in the driver in \n"
                      "WindowsXP.");
    return note;
}

void PrepareSetupBox(QDialog* dialog, const char* name, int width, int height) {
    dialog->setObjectName(name);
    // These flags give a title but no close-button hint, unlike the main window's flags.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog->setModal(true);
    dialog->setFixedSize(width, height);
}
