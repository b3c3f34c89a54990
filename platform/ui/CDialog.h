// SPDX-License-Identifier: GPL-3.0-or-later
// The base of modal dialogs and property pages. The object lives longer than its
// window: it holds the dialog's fields, its window is built from the dialog resource
// when the dialog runs (or a page's tab is first shown) and destroyed afterwards.
// Controls are found by their numeric id; DoDataExchange moves fields to controls
// and back with the DDX_/DDV_ functions.
#pragma once

#include "platform/ui/ControlId.h"
#include "platform/ui/DialogResource.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class CDataExchange;
class DialogWindow;

class CDialog : public QObject {
public:
    // parent: the window the dialog is shown over; nullptr takes the window in front
    // (the innermost modal window) when the dialog runs, else the application's main
    // window. A dialog with a parent is modal to that window's hierarchy only.
    explicit CDialog(DialogResource resource, QWidget* parent = nullptr);
    ~CDialog() override;

    // Builds the window, runs OnInitDialog, runs the window modally and destroys it.
    // Returns IDOK or IDCANCEL (or the code given to EndDialog). An exception raised
    // by a handler during the run ends the run and is raised again here.
    virtual int DoModal();

    // Ends the modal run with result (IDOK, IDCANCEL, ...).
    void EndDialog(int result);

    // Runs DoDataExchange: save true takes the controls into the fields with the
    // checks, false fills the controls. Returns false when a check failed (its message
    // was shown, the field is in front) or when the window does not exist; the fields
    // up to the failing one then hold what was taken, so callers use the fields only
    // after a successful exchange (IDOK, an accepted OnKillActive).
    bool UpdateData(bool save = true);

    // Whether UpdateData(false) is filling the controls right now.
    bool IsFilling() const { return m_filling; }

    // The dialog's window (a page's window inside the sheet); nullptr when it does not
    // exist.
    QWidget* GetWindow() const { return m_window; }

    // The control with this id in the window, as Control; nullptr when the window does
    // not exist, no control has the id or it is of another type.
    template <class Control = QWidget>
    Control* GetDlgItem(int id) const {
        return qobject_cast<Control*>(FindControl(m_window, id));
    }

    // Calls handler when the control with this id is clicked / changed by the operator
    // (UserChange.h). Exceptions from handler end the modal run (ModalRun::Guard).
    // Call from OnInitDialog: connections end with the window. A missing control is a
    // fault of the layout or the code: the program stops with a message naming the id.
    void ConnectClicked(int id, std::function<void()> handler);
    void ConnectUserChange(int id, std::function<void()> handler);
    // The same for a list (QListWidget): the operator changed the selection
    // (ListBox.h changes it without the event); the operator double-clicked an
    // entry (any item view).
    void ConnectSelectionChanged(int id, std::function<void()> handler);
    void ConnectDoubleClicked(int id, std::function<void()> handler);
    // Enter (Return or the keypad's) in the control runs handler instead of
    // pressing the dialog's or the sheet's default button.
    void ConnectReturnPressed(int id, std::function<void()> handler);

    // Moves fields to controls (load) or back (save); the base does nothing.
    virtual void DoDataExchange(CDataExchange& dx);

    // Runs when the window has been built, before it shows; the base fills the
    // controls (UpdateData(false)).
    virtual void OnInitDialog();

    // OK (a button with id IDOK, a button box's accept, Enter on the default button):
    // the base takes the controls into the fields and ends with IDOK when the checks
    // pass.
    virtual void OnOK();

    // Cancel (id IDCANCEL, Escape, closing the window): the base ends with IDCANCEL.
    virtual void OnCancel();

    // Help (id ID_HELP, 57670; F1): the base passes the request to the property sheet the
    // dialog is shown over (CPropertySheet::OnHelp); without one it does nothing.
    virtual void OnHelp();

protected:
    const DialogResource& Resource() const { return m_resource; }
    // Builds the resource into window and makes it the dialog's window.
    void BuildWindow(QWidget& window);
    // Makes window, already built from the resource, the dialog's window.
    void AdoptWindow(QWidget& window) { m_window = &window; }
    // Destroys the window if it exists.
    void DestroyWindow();

private:
    void ConnectStandardButtons(DialogWindow& window);

    DialogResource m_resource;
    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_window;
    bool m_filling = false;
};
