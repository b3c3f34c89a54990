// SPDX-License-Identifier: GPL-3.0-or-later
// The modal run of a dialog, its window, data exchange and standard commands.
#include "platform/ui/CDialog.h"

#include "platform/ui/CApplication.h"
#include "platform/ui/CDataExchange.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/DialogWindow.h"
#include "platform/ui/ModalRun.h"
#include "platform/ui/UserChange.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QScopeGuard>
#include <QShortcut>

namespace {

// Takes Enter from the control it watches, so that it never reaches the
// window's default button, and runs the handler instead.
class ReturnKeyFilter : public QObject {
public:
    // The control is the filter's QObject parent, so the filter is deleted together with it.
    ReturnKeyFilter(QObject* control, std::function<void()> handler)
        : QObject(control), m_handler(std::move(handler)) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // The keypad's Enter carries KeypadModifier, which is masked out before the test.
        // Shift+Enter still has its modifier left after the mask, so it goes on to the control.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        ModalRun::Guard(m_handler);
        return true;
    }

private:
    std::function<void()> m_handler;
};

}  // namespace

CDialog::CDialog(DialogResource resource, QWidget* parent) : m_resource(std::move(resource)), m_parent(parent) {}

CDialog::~CDialog() { DestroyWindow(); }

int CDialog::DoModal() {
    // The stored parent is a QPointer and reads null once that window has been destroyed; the
    // search then goes on as if none had been given.
    QWidget* parent = m_parent ? m_parent.data() : QApplication::activeModalWidget();
    if (!parent && CApplication::Current()) parent = CApplication::Current()->GetMainWindow();
    // The window lives on the stack. The guard below is declared later and so runs first: m_window
    // is already null while the window and its controls are torn down.
    DialogWindow window(*this, parent);
    if (parent) window.setWindowModality(Qt::WindowModal);
    // The window pointer is cleared however the run ends.
    const auto leave = qScopeGuard([this] { m_window = nullptr; });
    // Lookups by id work only once BuildWindow has set m_window, so the buttons and OnInitDialog
    // come after it. An exception from OnInitDialog goes straight to the caller, as no modal run
    // exists yet.
    BuildWindow(window);
    ConnectStandardButtons(window);
    OnInitDialog();
    ModalRun run(window);
    const int result = run.Exec();
    // QDialog::Rejected is 0, so EndDialog(0) also comes back as IDCANCEL; other codes pass
    // unchanged.
    return result == QDialog::Rejected ? IDCANCEL : result;
}

void CDialog::EndDialog(int result) {
    // The qualified name calls QDialog's own done, not an override in the window's class. With no
    // window, or one that is not a QDialog, nothing happens.
    if (auto* dialog = qobject_cast<QDialog*>(m_window.data())) dialog->QDialog::done(result);
}

bool CDialog::UpdateData(bool save) {
    if (!m_window) return false;
    CDataExchange dx(*this, save);
    // Lets handlers that fire while the controls are being filled tell this from the operator's
    // input through IsFilling; it stays false during a save.
    m_filling = !save;
    try {
        DoDataExchange(dx);
    } catch (const DataExchangeFailure&) {
        m_filling = false;
        return false;
    }
    m_filling = false;
    return true;
}

void CDialog::ConnectClicked(int id, std::function<void()> handler) {
    auto* button = GetDlgItem<QAbstractButton>(id);
    if (!button) qFatal("no button with id %d in the dialog's window", id);
    // The window is the connection's context object, so Qt drops the connection when the window is
    // destroyed. The handler is moved into the lambda, which keeps it for as long as the
    // connection lasts.
    QObject::connect(button, &QAbstractButton::clicked, m_window, [handler = std::move(handler)] {
        ModalRun::Guard(handler);
    });
}

// The connecting is done by the global function of the same name; without the leading :: the call
// would look up this member instead.
void CDialog::ConnectUserChange(int id, std::function<void()> handler) {
    QWidget* control = GetDlgItem(id);
    if (!control) qFatal("no control with id %d in the dialog's window", id);
    ::ConnectUserChange(control, m_window, [handler = std::move(handler)] { ModalRun::Guard(handler); });
}

void CDialog::ConnectSelectionChanged(int id, std::function<void()> handler) {
    auto* list = GetDlgItem<QListWidget>(id);
    if (!list) qFatal("no list with id %d in the dialog's window", id);
    QObject::connect(list, &QListWidget::itemSelectionChanged, m_window, [handler = std::move(handler)] {
        ModalRun::Guard(handler);
    });
}

void CDialog::ConnectDoubleClicked(int id, std::function<void()> handler) {
    auto* view = GetDlgItem<QAbstractItemView>(id);
    if (!view) qFatal("no list with id %d in the dialog's window", id);
    QObject::connect(view, &QAbstractItemView::doubleClicked, m_window, [handler = std::move(handler)] {
        ModalRun::Guard(handler);
    });
}

void CDialog::ConnectReturnPressed(int id, std::function<void()> handler) {
    QWidget* control = GetDlgItem(id);
    if (!control) qFatal("no control with id %d in the dialog's window", id);
    // Qt asks the filter installed last first, and this one consumes Enter, so a second call for
    // the same control replaces the first handler in effect.
    control->installEventFilter(new ReturnKeyFilter(control, std::move(handler)));
}

void CDialog::DoDataExchange(CDataExchange&) {}

void CDialog::OnInitDialog() { UpdateData(false); }

void CDialog::OnOK() {
    // A failed check leaves the run going, so the operator can correct the value and press OK
    // again.
    if (!UpdateData(true)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnHelp() {
    // The walk starts above the dialog's own window and crosses window borders, so a dialog over
    // another dialog still reaches the sheet below both. The nearest sheet gets the request.
    for (QWidget* w = m_window ? m_window->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* sheet = qobject_cast<CPropertySheet*>(w)) return sheet->OnHelp();
    }
}

void CDialog::BuildWindow(QWidget& window) {
    // m_window is set only after the resource has run, so GetDlgItem finds nothing of this window
    // while it is being built.
    m_resource(window);
    m_window = &window;
}

void CDialog::DestroyWindow() {
    // The QPointer is null if the window has already gone, for example with its Qt parent, so it
    // is not deleted twice.
    if (m_window) delete m_window.data();
    m_window = nullptr;
}

void CDialog::ConnectStandardButtons(DialogWindow& window) {
    // Unlike in the Connect functions, a missing button is no fault here: a dialog may do without
    // OK, Cancel or Help.
    if (auto* ok = GetDlgItem<QAbstractButton>(IDOK)) {
        QObject::connect(ok, &QAbstractButton::clicked, &window, &DialogWindow::accept);
    }
    if (auto* cancel = GetDlgItem<QAbstractButton>(IDCANCEL)) {
        QObject::connect(cancel, &QAbstractButton::clicked, &window, &DialogWindow::reject);
    }
    auto help = [this] { ModalRun::Guard([this] { OnHelp(); }); };
    if (auto* button = GetDlgItem<QAbstractButton>(ID_HELP)) QObject::connect(button, &QAbstractButton::clicked, &window, help);
    // F1 works without a Help button too; the shortcut is a child of the window and goes with it.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), &window);
    QObject::connect(f1, &QShortcut::activated, &window, help);
}
