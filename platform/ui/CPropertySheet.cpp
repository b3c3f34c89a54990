// SPDX-License-Identifier: GPL-3.0-or-later
// The property sheet: tabs with lazily built pages, the leave-page check and the OK,
// Apply and Cancel protocol.
#include "platform/ui/CPropertySheet.h"

#include "platform/ui/CPropertyPage.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/Help.h"
#include "platform/ui/ModalRun.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

QPushButton* MakeButton(const QString& text, int id, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    SetControlId(button, id);
    button->setAutoDefault(false);
    return button;
}

// The widgets of page that take focus by Tab, in the focus-chain order of the sheet.
QList<QWidget*> TabStops(QWidget& sheet, QWidget& page) {
    QList<QWidget*> stops;
    for (QWidget* w = sheet.nextInFocusChain(); w != &sheet; w = w->nextInFocusChain()) {
        if (page.isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus)) stops.append(w);
    }
    return stops;
}

}  // namespace

CPropertySheet::CPropertySheet(const QString& caption, QWidget* parent, int selectPage)
    : QDialog(parent), m_active(selectPage), m_selectPage(selectPage) {
    setWindowTitle(caption);
    // Modal to its own window hierarchy only, so the help viewer stays usable.
    setWindowModality(Qt::WindowModal);
    m_tabs = new QTabBar(this);
    SetControlId(m_tabs, AFX_IDC_TAB_CONTROL);
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    m_stack = new QStackedWidget(frame);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(m_stack);

    m_ok = MakeButton(tr("OK"), IDOK, this);
    m_ok->setDefault(true);
    m_cancel = MakeButton(tr("Cancel"), IDCANCEL, this);
    m_apply = MakeButton(tr("&Apply"), ID_APPLY_NOW, this);
    m_help = MakeButton(tr("Help"), IDHELP, this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {m_ok, m_cancel, m_apply, m_help}) buttons->addWidget(button);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(m_tabs);
    layout->addWidget(frame, 1);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { ModalRun::Guard([=, this] { OnTabChanged(index); }); });
    connect(m_ok, &QPushButton::clicked, this, [this] { ModalRun::Guard([this] { OnOkCommand(); }); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { ModalRun::Guard([this] { OnCancelCommand(); }); });
    connect(m_apply, &QPushButton::clicked, this, [this] { ModalRun::Guard([this] { OnApplyCommand(); }); });
    auto help = [this] { ModalRun::Guard([this] { OnHelp(); }); };
    connect(m_help, &QPushButton::clicked, this, help);
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this, help);
    auto step = [this](int delta) {
        const int count = GetPageCount();
        if (count > 0) ModalRun::Guard([=, this] { SetActivePage((m_active + delta + count) % count); });
    };
    // Ctrl+Shift+Tab comes as Backtab from most window systems and as Tab
    // with Shift from others.
    const std::pair<QKeyCombination, int> steps[] = {
        {Qt::CTRL | Qt::Key_Tab, 1},
        {Qt::CTRL | Qt::Key_PageDown, 1},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, -1},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, -1},
        {Qt::CTRL | Qt::Key_PageUp, -1},
    };
    for (const auto& [keys, delta] : steps)
        connect(new QShortcut(QKeySequence(keys), this), &QShortcut::activated, this, [=] { step(delta); });
}

CPropertySheet::~CPropertySheet() = default;

void CPropertySheet::BeginApply(bool) {}

bool CPropertySheet::EndApply(bool, bool) { return true; }

void CPropertySheet::AddPage(CPropertyPage* page) {
    page->m_sheet = this;
    m_pages.push_back(page);
    auto* container = new QWidget(m_stack);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(container);
    const QSignalBlocker blocker(m_tabs);
    m_tabs->addTab(page->GetTitle());
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    if (index < 0 || index >= GetPageCount()) return nullptr;
    return m_pages[static_cast<size_t>(index)];
}

bool CPropertySheet::SetActivePage(int index) {
    if (!GetPage(index)) return false;
    if (!m_running) {
        m_selectPage = index;
        m_active = index;
        return true;
    }
    if (index == m_active && GetActivePage()->GetWindow()) return true;
    if (GetActivePage()->GetWindow() && !GetActivePage()->OnKillActive()) return false;
    ShowPage(index);
    return true;
}

void CPropertySheet::SetTitle(const QString& caption) { setWindowTitle(caption); }

QString CPropertySheet::GetTitle() const { return windowTitle(); }

void CPropertySheet::SetIcon(const QIcon& icon) { setWindowIcon(icon); }

int CPropertySheet::DoModal() {
    if (m_pages.empty()) return IDCANCEL;
    PrepareRun();
    // The page windows go however the run ends.
    const auto leave = qScopeGuard([this] {
        m_running = false;
        DestroyPageWindows();
    });
    m_running = true;
    ShowPage(std::clamp(m_selectPage, 0, GetPageCount() - 1));
    // A box of the page being built shows the sheet early.
    if (isVisible())
        FocusFirstControl();
    else
        m_focusPageOnShow = true;
    ModalRun run(*this);
    return run.Exec() == IDOK ? IDOK : IDCANCEL;
}

void CPropertySheet::OnHelp() { ShowHelpTopics(); }

void CPropertySheet::CancelToClose() { m_cancel->setText(tr("Close")); }

QPushButton* CPropertySheet::GetButton(int id) const {
    switch (id) {
    case IDOK: return m_ok;
    case IDCANCEL: return m_cancel;
    case ID_APPLY_NOW: return m_apply;
    case IDHELP: return m_help;
    default: return nullptr;
    }
}

void CPropertySheet::OnPageModified() {
    bool any = false;
    for (CPropertyPage* page : m_pages) any = any || page->IsModified();
    m_apply->setEnabled(any);
}

// When a run shows the sheet, the first control of the page in front has the focus.
void CPropertySheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (std::exchange(m_focusPageOnShow, false)) FocusFirstControl();
}

// The first enabled control of the page in front that takes focus by Tab.
void CPropertySheet::FocusFirstControl() {
    if (!GetActivePage() || !GetActivePage()->GetWindow()) return;
    for (QWidget* stop : TabStops(*this, *GetActivePage()->GetWindow())) {
        if (stop->isEnabled()) {
            stop->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void CPropertySheet::accept() {
    ModalRun::Guard([this] { OnOkCommand(); });
}

void CPropertySheet::reject() {
    ModalRun::Guard([this] { OnCancelCommand(); });
}

void CPropertySheet::OnOkCommand() {
    if (!ApplyPages(true)) return;
    QDialog::done(IDOK);
}

void CPropertySheet::OnApplyCommand() {
    if (!ApplyPages(false)) return;
    for (CPropertyPage* page : m_pages) page->m_modified = false;
    m_apply->setEnabled(false);
}

void CPropertySheet::OnCancelCommand() {
    for (CPropertyPage* page : m_pages) {
        if (page->GetWindow()) page->OnCancel();
    }
    QDialog::done(IDCANCEL);
}

// The page in front must accept being left; then OnOK of every page with a window,
// in tab order, between BeginApply and EndApply.
bool CPropertySheet::ApplyPages(bool ok) {
    CPropertyPage* active = GetActivePage();
    if (active && active->GetWindow() && !active->OnKillActive()) return false;
    std::vector<bool> modified;
    for (CPropertyPage* page : m_pages) modified.push_back(page->m_modified);
    const bool applyEnabled = m_apply->isEnabled();
    const QString cancelText = m_cancel->text();
    BeginApply(ok);
    bool completed = false;
    const auto raised = qScopeGuard([this, ok, &completed] {
        if (!completed) EndApply(ok, false);
    });
    for (CPropertyPage* page : m_pages) {
        if (page->GetWindow()) page->OnOK();
    }
    completed = true;
    if (EndApply(ok, true)) return true;
    for (std::size_t i = 0; i < m_pages.size(); ++i) m_pages[i]->m_modified = modified[i];
    m_apply->setEnabled(applyEnabled);
    m_cancel->setText(cancelText);
    return false;
}

void CPropertySheet::OnTabChanged(int index) {
    if (index == m_active) return;
    if (!SetActivePage(index)) {
        const QSignalBlocker blocker(m_tabs);
        m_tabs->setCurrentIndex(m_active);
    }
}

// Builds the page's window on its first showing (then OnInitDialog), brings it to the
// front and calls OnSetActive.
void CPropertySheet::ShowPage(int index) {
    CPropertyPage* page = GetPage(index);
    QWidget* container = m_stack->widget(index);
    const bool created = !page->GetWindow();
    if (created) {
        page->CreatePageWindow(*container, index == m_measuredIndex ? std::move(m_measuredWindow) : nullptr);
        if (index == m_measuredIndex) m_measuredIndex = -1;
        PlaceInTabOrder(*page->GetWindow());
    }
    m_active = index;
    {
        const QSignalBlocker blocker(m_tabs);
        m_tabs->setCurrentIndex(index);
    }
    m_stack->setCurrentIndex(index);
    if (created) page->OnInitDialog();
    page->OnSetActive();
    YieldSharedMnemonics();
}

// A letter that a control of the page in front underlines reaches that
// control: a sheet button with the same letter gives up its Alt shortcut
// while the page is in front (two owners of one shortcut would only move the
// focus between them).
void CPropertySheet::YieldSharedMnemonics() {
    QList<QKeySequence> taken;
    if (QWidget* page = GetActivePage() ? GetActivePage()->GetWindow() : nullptr) {
        for (QWidget* control : page->findChildren<QWidget*>()) {
            QString text;
            if (auto* button = qobject_cast<QAbstractButton*>(control)) {
                text = button->text();
            } else if (auto* label = qobject_cast<QLabel*>(control); label && label->buddy()) {
                text = label->text();
            } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
                text = group->title();
            }
            if (const QKeySequence key = QKeySequence::mnemonic(text); !key.isEmpty()) taken.append(key);
        }
    }
    for (QPushButton* button : {m_ok, m_cancel, m_apply, m_help}) {
        const QKeySequence own = QKeySequence::mnemonic(button->text());
        button->setShortcut(taken.contains(own) ? QKeySequence() : own);
    }
}

// A new page window's controls follow the tab bar, before the buttons.
void CPropertySheet::PlaceInTabOrder(QWidget& window) {
    QWidget* previous = m_tabs;
    for (QWidget* stop : TabStops(*this, window)) {
        QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
}

void CPropertySheet::DestroyPageWindows() {
    m_measuredWindow.reset();
    m_measuredIndex = -1;
    for (CPropertyPage* page : m_pages) page->DestroyPageWindow();
}

// A fresh run: Cancel, Apply disabled, no page modified, the sheet sized for its
// largest page.
void CPropertySheet::PrepareRun() {
    m_cancel->setText(tr("Cancel"));
    for (CPropertyPage* page : m_pages) page->m_modified = false;
    m_apply->setEnabled(false);
    m_active = -1;
    FitToLargestPage();
}

// Each page's form is built to be measured; the one of the page shown first
// becomes that page's window.
void CPropertySheet::FitToLargestPage() {
    const int first = std::clamp(m_selectPage, 0, GetPageCount() - 1);
    QSize largest;
    for (int index = 0; index < GetPageCount(); ++index) {
        auto probe = std::make_unique<QWidget>();
        m_pages[static_cast<std::size_t>(index)]->Resource()(*probe);
        largest = largest.expandedTo(probe->sizeHint()).expandedTo(probe->minimumSizeHint());
        if (!probe->layout()) largest = largest.expandedTo(probe->size());
        if (index == first) {
            m_measuredWindow = std::move(probe);
            m_measuredIndex = index;
        }
    }
    m_stack->setMinimumSize(largest);
}
