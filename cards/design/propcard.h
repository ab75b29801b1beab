#pragma once
// The card's own page, shown when no control is selected: name, type,
// "Resizable", the file extensions of a file card and the result type of a
// search card. Every change goes into the document at once.

#include "cards/design/propbar.h"

class QCheckBox;

class PropCard : public PropVanilla
{
public:
    enum : int {
        IDC_HEADING = 1029,
        IDC_NAME_LABEL = 1193,
        IDC_NAME = 1179,
        IDC_TYPE_LABEL = 1191,
        IDC_TYPE = 1192,
        IDC_RESIZABLE = 1201,
        IDC_EXT_LABEL = 1094,
        IDC_EXTENSIONS = 1180,
        IDC_RESULT_LABEL = 1195,
        IDC_RESULT_TYPE = 1196,
    };
    PropCard();
    bool mbUpdateData(bool save) override;
    void mvLoadFromCard();
    bool mbLoading = false;

private:
    void mvShowForCardType(int type);
    void mvSelectResultType(int type);
    void mvOnNameChange();
    void mvOnExtensionsChange();
    void mvOnCardTypeChange();
    void mvOnResultTypeChange();
    void mvOnResizable();

    QLineEdit *m_name;
    QComboBox *m_type;
    QCheckBox *m_resizable;
    QLineEdit *m_extensions;
    QComboBox *m_result;
};
