// SPDX-License-Identifier: GPL-3.0-or-later
// A dialog resource: builds a dialog's or page's controls into its window. Made from
// a uic-generated form class (UiForm<Ui::ServerPage>()) or any function that fills a
// QWidget. Page forms have a QWidget as their top-level widget; dialog forms a QDialog
// or a QWidget. A resource only builds widgets: the sheet also runs it on a scratch
// widget to size itself for its largest page.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QWidget>

#include <functional>
#include <typeinfo>

using DialogResource = std::function<void(QWidget& window)>;

namespace ui_detail {
template <class SetupFunction>
struct SetupUiTarget;
template <class Form, class Target>
struct SetupUiTarget<void (Form::*)(Target*)> {
    using type = Target;
};
void FailFormTarget(const char* form, const char* target);
}  // namespace ui_detail

// The resource for a uic form class: setupUi on the window. A form whose top-level
// widget is a QDialog needs a dialog window (CDialog); building it into a page stops
// the program with a message naming the form.
template <class Form>
DialogResource UiForm() {
    return [](QWidget& window) {
        using Target = typename ui_detail::SetupUiTarget<decltype(&Form::setupUi)>::type;
        auto* target = dynamic_cast<Target*>(&window);
        if (!target) ui_detail::FailFormTarget(typeid(Form).name(), Target::staticMetaObject.className());
        Form form;
        form.setupUi(target);
    };
}
