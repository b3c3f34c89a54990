// SPDX-License-Identifier: GPL-3.0-or-later
// A tabbed property sheet with OK, Cancel (or Close), Apply and Help buttons. Pages
// are tabs in the order they are added; a page's window is built the first time its
// tab is shown. The sheet does not own its pages; they must outlive its modal runs.
//
// Buttons carry the control ids IDOK, IDCANCEL, ID_APPLY_NOW and IDHELP, the tab bar
// AFX_IDC_TAB_CONTROL, so tests find them with FindControl(sheet, id).
#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

class CPropertyPage;
class QIcon;
class QPushButton;
class QStackedWidget;
class QTabBar;

class CPropertySheet : public QDialog {
    Q_OBJECT

public:
    // caption: the window title; selectPage: the tab shown first.
    explicit CPropertySheet(const QString& caption, QWidget* parent = nullptr, int selectPage = 0);
    ~CPropertySheet() override;

    // Adds a tab for page (not owned). Only before DoModal.
    void AddPage(CPropertyPage* page);

    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    CPropertyPage* GetActivePage() const { return GetPage(m_active); }
    int GetActiveIndex() const { return m_active; }

    // Brings tab index to the front while the sheet runs, after the page in front
    // accepted being left. Returns false when it refused or the index is out of range.
    bool SetActivePage(int index);

    void SetTitle(const QString& caption);
    QString GetTitle() const;
    void SetIcon(const QIcon& icon);

    // Runs the sheet modally: builds the first page's window, shows the sheet and
    // returns IDOK or IDCANCEL once it closes; the page windows are destroyed then
    // (the page objects keep their fields). An exception raised by a page's handler
    // during the run ends the run and is raised again here.
    virtual int DoModal();

    // Help button and F1, also from a dialog shown over the sheet. The base opens the
    // help topics.
    virtual void OnHelp();

    // Cancel becomes Close for the rest of this run; closing still gives IDCANCEL.
    void CancelToClose();

    // The sheet's standard buttons by id (IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP).
    QPushButton* GetButton(int id) const;

    // Called by a page whose modified mark changed: Apply is enabled while any page
    // is modified.
    void OnPageModified();

protected:
    // Around the pages' OnOK of an OK (ok true) or an Apply: BeginApply once the
    // page in front has accepted being left, EndApply after the last page (also
    // when one raises, completed false). For a sheet that groups what its pages
    // write; the framework does nothing there. EndApply false: what the pages
    // gave was not kept; the run goes on with Apply, Cancel (or Close) and every
    // page's modified mark as they were before.
    virtual void BeginApply(bool ok);
    virtual bool EndApply(bool ok, bool completed);

    // Enter on OK and Escape / closing the window go through the OK and Cancel paths.
    void accept() override;
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void OnOkCommand();
    void OnApplyCommand();
    void OnCancelCommand();
    bool ApplyPages(bool ok);
    void OnTabChanged(int index);
    void ShowPage(int index);
    void PlaceInTabOrder(QWidget& window);
    void YieldSharedMnemonics();
    void FocusFirstControl();
    void DestroyPageWindows();
    void PrepareRun();
    void FitToLargestPage();

    std::vector<CPropertyPage*> m_pages;
    int m_active = 0;
    int m_selectPage = 0;
    bool m_running = false;
    bool m_focusPageOnShow = false;
    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_stack = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_help = nullptr;
    // The window FitToLargestPage built for the page shown first, until it is shown.
    std::unique_ptr<QWidget> m_measuredWindow;
    int m_measuredIndex = -1;
};
