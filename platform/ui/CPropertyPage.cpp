// SPDX-License-Identifier: GPL-3.0-or-later
// Property pages: the page window inside its tab, the modified mark and the
// leave-page check.
#include "platform/ui/CPropertyPage.h"

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/DialogIds.h"

#include <QVBoxLayout>

// Lets a dialog live as a tab: the sheet has its window adopted or built inside a container, and
// the page passes modified marks and the change to Close up to the sheet. Leaving the tab takes
// the controls into the fields, and coming back fills them again.
CPropertyPage::CPropertyPage(DialogResource resource, const QString& title)
    : CDialog(std::move(resource)), m_title(title) {}

CPropertyPage::~CPropertyPage() = default;

void CPropertyPage::SetModified(bool modified) {
    m_modified = modified;
    // Before AddPage there is no sheet, and just the mark is kept.
    if (m_sheet) m_sheet->OnPageModified();
}

void CPropertyPage::CancelToClose() {
    if (m_sheet) m_sheet->CancelToClose();
}

void CPropertyPage::SetModifiedOnUserChange(std::initializer_list<int> ids) {
    for (int id : ids) {
        ConnectUserChange(id, [this] {
            if (!IsFilling()) SetModified(true);
        });
    }
}

bool CPropertyPage::OnKillActive() { return UpdateData(true); }

void CPropertyPage::OnSetActive() {
    if (m_refillOnSetActive) UpdateData(false);
    m_refillOnSetActive = true;
}

void CPropertyPage::OnOK() {}

void CPropertyPage::OnCancel() {}

int CPropertyPage::DoModal() { return IDCANCEL; }

void CPropertyPage::CreatePageWindow(QWidget& container, std::unique_ptr<QWidget> built) {
    QWidget* window = built.release();
    if (window) {
        window->setParent(&container);
        AdoptWindow(*window);
    } else {
        window = new QWidget(&container);
        BuildWindow(*window);
    }
    // The container must already have a layout; AddPage gives it one.
    container.layout()->addWidget(window);
    // The first OnSetActive after creation skips the refill and sets the flag, so later ones do
    // refill.
    m_refillOnSetActive = false;
}

void CPropertyPage::DestroyPageWindow() { DestroyWindow(); }
