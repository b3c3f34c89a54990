// SPDX-License-Identifier: GPL-3.0-or-later
// AfxMessageBox over QMessageBox, the application's caption and the handler
// that answers boxes instead of the screen.
#include "platform/ui/MessageBox.h"

#include "platform/ui/CWaitCursor.h"
#include "platform/ui/DialogIds.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

// Turns each AfxMessageBox call into one MessageBoxCall, which goes either to the installed
// handler or to ShowBox, which runs a QMessageBox and translates the pressed button back into an
// answer. Caption and handler are shared by the whole process; as function-local statics they are
// built at first use, so setting them during static initialisation works too. The caption is
// settled before the two ways part, so a handler sees the caption the screen would have shown.
QString& Caption() {
    static QString caption;
    return caption;
}

std::function<int(const MessageBoxCall&)>& Handler() {
    static std::function<int(const MessageBoxCall&)> handler;
    return handler;
}

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Stop: return QMessageBox::Critical;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQtButtons(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::Ok: return QMessageBox::Ok;
    case MessageButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    // No standard buttons here: ShowBox adds one button for each of the call's texts.
    case MessageButtons::Named: return QMessageBox::NoButton;
    }
    return QMessageBox::Ok;
}

// The answer when the box was closed without a button.
int EscapeAnswer(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::Ok: return IDOK;
    case MessageButtons::YesNo: return IDNO;
    default: return IDCANCEL;
    }
}

int ToAnswer(int qtButton, MessageButtons buttons) {
    switch (qtButton) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Retry: return IDRETRY;
    // Any code that is not one of the five standard buttons counts as closing the box.
    default: return EscapeAnswer(buttons);
    }
}

int ShowBox(const MessageBoxCall& call) {
    QMessageBox box(ToQtIcon(call.icon), call.caption, call.text, ToQtButtons(call.buttons), call.owner);
    // Texts carry names and paths the operator typed; none is markup.
    box.setTextFormat(Qt::PlainText);
    if (!call.detail.isEmpty()) box.setDetailedText(call.detail);
    std::vector<QPushButton*> named;
    // Buttons added by text have no standard code, so the result of exec cannot tell them apart;
    // their pointers are kept to find the pressed one below.
    for (const QString& text : call.buttonTexts) named.push_back(box.addButton(text, QMessageBox::AcceptRole));
    // Several buttons of the accept role give Qt no escape button of its own choice, and the box
    // could then not be closed by Escape.
    if (!named.empty()) box.setEscapeButton(named.back());
    const bool waiting = CWaitCursor::IsShown();
    // Override cursors form a stack: the arrow is pushed over the wait cursor and popped after
    // exec, so the wait cursor comes back. Push and pop must stay paired under the same condition.
    if (waiting) QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int pressed = box.exec();
    if (waiting) QApplication::restoreOverrideCursor();
    if (call.buttons == MessageButtons::Named) {
        const auto found = std::find(named.begin(), named.end(), box.clickedButton());
        // With three texts and the third pressed, the index is 2 and the answer 102. A clicked
        // button that is not in the list counts as the last one.
        const auto index = found == named.end() ? named.size() - 1 : found - named.begin();
        return kFirstNamedAnswer + static_cast<int>(index);
    }
    return ToAnswer(pressed, call.buttons);
}

}  // namespace

// The answer of the box's first button.
int FirstButtonAnswer(MessageButtons buttons) {
    // Must agree with the buttons ToQtButtons gives: Ok and OkCancel both begin with OK and share
    // the default.
    switch (buttons) {
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancel: return IDYES;
    case MessageButtons::RetryCancel: return IDRETRY;
    case MessageButtons::Named: return kFirstNamedAnswer;
    default: return IDOK;
    }
}

void SetApplicationCaption(const QString& caption) { Caption() = caption; }

QString ApplicationCaption() { return Caption(); }

void SetMessageBoxHandler(std::function<int(const MessageBoxCall&)> handler) { Handler() = std::move(handler); }

int AfxMessageBox(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon,
                  MessageButtons buttons, const QString& detail, const QStringList& buttonTexts) {
    // A box of a window still being built would stand alone; the window comes first
    // (not one that was shown and hidden again).
    if (QWidget* window = owner ? owner->window() : nullptr;
        window && !window->isVisible() && !window->testAttribute(Qt::WA_WState_ExplicitShowHide))
        window->show();
    MessageBoxCall call{owner, text, caption.isEmpty() ? Caption() : caption, icon, buttons, detail, buttonTexts};
    // The handler's value is returned untranslated, so it must already be an ID constant or, for a
    // Named box, 100 plus an index. The owner's window has been shown by now, with a handler as
    // well.
    if (Handler()) return Handler()(call);
    return ShowBox(call);
}
