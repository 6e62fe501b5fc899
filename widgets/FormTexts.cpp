/*
 * Fills forms' captions, titles and tool tips from the current language module, keyed by each
 * object's name. A filter on the application catches each widget's polish event. It applies the
 * texts to the widget and to its non-widget children, and marks each object so it is not done
 * again. ApplyModuleTexts does the same for a whole tree on demand.
 */
#include "widgets/FormTexts.h"

#include "messages/LanguageModule.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace formtexts {
namespace {
constexpr const char* kFormProperties[] = {"windowTitle", "title", "text", "toolTip"};
// Marks an object that has its module texts, so a later polish does not
// overwrite a text the program has set since.
constexpr const char* kAppliedMark = "qimraModuleTexts";

void ApplyTo(const LanguageModule& module, QObject& object) {
    // The mark is set before the name test, so an object without a name is also passed over at
    // later polishes. Only properties the class declares are asked for: a QLabel gets windowTitle,
    // text and toolTip, but no title.
    object.setProperty(kAppliedMark, true);
    const std::string name = object.objectName().toStdString();
    if (name.empty())
        return;
    for (const char* property : kFormProperties) {
        if (object.metaObject()->indexOfProperty(property) < 0)
            continue;
        if (auto text = module.FormText(name, property))
            object.setProperty(property, QString::fromStdString(*text));
    }
}

// Each widget is polished once; its actions and other plain children go with it.
class TPolishWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returns false in every case, so the polish itself goes on as usual.
        if (event->type() != QEvent::Polish || !watched->isWidgetType())
            return false;
        const LanguageModule* module = CurrentLanguageModule();
        if (!module)
            return false;
        if (!watched->property(kAppliedMark).toBool())
            ApplyTo(*module, *watched);
        // Only direct children that are not widgets are handled here; child widgets get a polish
        // event of their own.
        for (QObject* child : watched->children())
            if (!child->isWidgetType() && !child->property(kAppliedMark).toBool())
                ApplyTo(*module, *child);
        return false;
    }
};
} // namespace

TFormText::TFormText(QObject& form, const char* objectName, const QString& english)
    : QObject(&form), text_(english) {
    setObjectName(QString::fromLatin1(objectName));
}

void InstallFormTexts() {
    static QPointer<TPolishWatch> watch;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || watch)
        return;
    watch = new TPolishWatch(app);
    app->installEventFilter(watch);
}

void ApplyModuleTexts(QObject& root) {
    const LanguageModule* module = CurrentLanguageModule();
    if (!module)
        return;
    ApplyTo(*module, root);
    // findChildren searches recursively and the mark is not consulted, so texts the program has
    // set since are overwritten.
    for (QObject* child : root.findChildren<QObject*>())
        ApplyTo(*module, *child);
}

} // namespace formtexts
