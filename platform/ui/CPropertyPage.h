// SPDX-License-Identifier: GPL-3.0-or-later
// The base of property pages: a dialog whose window is a tab of a CPropertySheet,
// built the first time the tab is shown. The sheet calls OnKillActive when the tab
// is left and OnOK of every page whose window exists when OK or Apply is pressed.
#pragma once

#include "platform/ui/CDialog.h"

#include <QString>

#include <initializer_list>
#include <memory>

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    // title: the tab's text, shown as it stands (blanks included).
    CPropertyPage(DialogResource resource, const QString& title);
    ~CPropertyPage() override;

    const QString& GetTitle() const { return m_title; }

    // The sheet the page was added to; nullptr before AddPage.
    CPropertySheet* GetSheet() const { return m_sheet; }

    // true: the page has changes and the sheet's Apply button is enabled; false: the
    // page no longer counts as changed (Apply is disabled when no page does).
    void SetModified(bool modified = true);
    bool IsModified() const { return m_modified; }

    // Cancel becomes Close for the rest of the sheet's run.
    void CancelToClose();

    // Marks the page modified whenever the operator changes one of these controls.
    // Filling the controls from the fields does not count. Call from OnInitDialog.
    void SetModifiedOnUserChange(std::initializer_list<int> ids);

    // The tab is being left (another tab, OK, Apply): return false to stay in front.
    // The base takes the controls into the fields with the checks (UpdateData(true)).
    virtual bool OnKillActive();

    // The tab came to the front; the base fills the controls again from the fields
    // when the window already existed before (not right after OnInitDialog).
    virtual void OnSetActive();

    // OK or Apply of the sheet, for a page whose window exists, after the page in front
    // accepted being left. The base does nothing.
    void OnOK() override;

    // Cancel or Close of the sheet, for a page whose window exists. The base does
    // nothing.
    void OnCancel() override;

    // A page never runs by itself; returns IDCANCEL.
    int DoModal() override;

private:
    friend class CPropertySheet;
    // built: the window the sheet already made from the resource to measure it,
    // taken as it is; without it the window is built here.
    void CreatePageWindow(QWidget& container, std::unique_ptr<QWidget> built = nullptr);
    void DestroyPageWindow();

    QString m_title;
    CPropertySheet* m_sheet = nullptr;
    bool m_modified = false;
    bool m_refillOnSetActive = false;
};
