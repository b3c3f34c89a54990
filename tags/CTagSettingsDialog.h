// SPDX-License-Identifier: GPL-3.0-or-later
// The tag settings dialog: one custom tag's name, library, procedure, keep-
// loaded switch and description, with the ordered checks of OK. The dialog
// saves nothing; the tags page fills it and saves its result.
#pragma once

#include "platform/ui/CDialog.h"
#include "tags/CustomTag.h"
#include "tags/CustomTagCheck.h"

#include <QPointer>
#include <QString>

class QLineEdit;
class QPushButton;

class CTagSettingsDialog : public CDialog {
public:
    static constexpr int IDD = 1540;
    // The controls of the layout (resources/TagSettingsDialog.ui), by id.
    static constexpr int IDC_TAG_NAME = 1066;
    static constexpr int IDC_LIBRARY_PATH = 1062;
    static constexpr int IDC_BROWSE = 57671;
    static constexpr int IDC_PROCEDURE_NAME = 1063;
    static constexpr int IDC_CACHE_LIBRARY = 1064;
    static constexpr int IDC_DESCRIPTION = 1065;

    explicit CTagSettingsDialog(QWidget* parent = nullptr);
    ~CTagSettingsDialog() override;

    void DoDataExchange(CDataExchange& dx) override;
    // Titles the dialog after the tag ("Settings for 'NAME'", or "Add Custom
    // Tag" for a new one) and disables the browse button on a remote machine.
    void OnInitDialog() override;

    // Puts the full path of the library the operator chooses into the library
    // edit; a cancelled choice changes nothing.
    void BrowseForLibrary();

    // The checks of OK (CheckCustomTag); the first that fails is shown with
    // the loader's words as its detail, its control gets the focus with its
    // text selected and the exchange fails.
    void ValidateCustomTag(CDataExchange& dx);

    // The fields as a tag in the form it is checked and saved
    // (NormaliseCustomTag); nothing seen.
    CustomTag TypedTag() const;

    // The fields; the tags page fills them before DoModal and reads them after
    // IDOK. The tag name is as typed; previous name is the stored name (empty
    // for a new tag).
    QString m_description;
    QString m_libraryPath;
    QString m_procedureName;
    QString m_tagName;
    int m_cacheLibrary = 1;
    QString m_previousName;

private:
    static int ControlOf(CustomTagField field);

    QPointer<QLineEdit> m_libraryEdit;
    QPointer<QPushButton> m_browseButton;
};
