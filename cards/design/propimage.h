#pragma once
// The image control's page: the vault image it shows (or a new one added
// from disk), a reset to the picture's own size and the aspect-ratio lock.

#include "cards/design/propbar.h"

#include <functional>

class QCheckBox;
class QComboBox;

class PropImage : public PropVanilla
{
public:
    enum : int {
        IDC_HEADING = 1021,
        IDC_IMAGE_GROUP = 1037,
        IDC_IMAGE = 1039,
        IDC_BROWSE = 1033,
        IDC_SIZE_GROUP = 1038,
        IDC_LOCK = 181,
        IDC_RESET = 1209,
    };
    PropImage();
    bool mbUpdateData(bool save) override;
    QString moGetVaultName() const;
    void mvFillImages();
    void mvOnBrowse();
    void mvOnImageSel();
    void mvOnReset();
    void mvOnLockAspectRatio();

private:
    QComboBox *m_images;
    QCheckBox *m_lock;
    int m_lockFlag = 1;
};

class QLabel;
class QLineEdit;
class QPushButton;

// The button control's page: its caption and its command, edited one part
// at a time (the command string in the control is the page's only state).
class PropButton : public PropVanilla
{
public:
    enum : int {
        IDC_HEADING = 1029,
        IDC_CAPTION_GROUP = 1030,
        IDC_CAPTION = 1023,
        IDC_KIND_LABEL = 1093,
        IDC_KIND = 1187,
        IDC_COMMAND_LABEL = 1032,
        IDC_COMMAND = 1024,
        IDC_MENU = 1202,
        IDC_TEXT_LABEL = 1022,
        IDC_TEXT = 1207,
        IDC_VARIABLE_LABEL = 1204,
        IDC_VARIABLE = 1205,
        IDC_USER_VALUE_LABEL = 1257,
        IDC_USER_VALUE = 1258,
        IDC_ONLY_VAULT = 1206,
        IDC_MULTIPLE = 1208,
        IDC_RELATIVE = 1209,
    };
    // Items of the ">" menu.
    enum : int {
        kMenuBrowse = 2,
        kMenuFilePath,
        kMenuDatabase,
        kMenuFileName,
        kMenuExtension,
        kMenuFolderPath,
        kMenuPercent
    };
    PropButton();
    bool mbUpdateData(bool save) override;
    void mvShowForCommandType(int kind);
    bool mbAppendToCommand(const QString &text);
    void mvOnMenuItem(int item);
    void mvOnVariableDropDown();
    // The ">" menu's chooser (tests answer it).
    std::function<int(const QPoint &)> moChooseMenuItem;
    bool mbLoading = false;

private:
    CardCtrl *mpoCtrl() const;
    void mvStore(const std::function<void(int &, QString &, int &, QString &, int &, int &)> &edit);
    void mvFillUserValues();
    void mvSetFlagChecks(int flags);
    void mvSetVariable(const QString &name, int id);
    void mvSelectUserValue(const QString &name, int &userValue);
    void mvOnCaptionChange();
    void mvOnCommandChange();
    void mvOnTextChange();
    void mvOnFlagsChange();
    void mvOnUserValueChange();
    void mvOnVariableChange();
    void mvOnCommandTypeChange();
    void mvOnInsertMenu();
    void mvOnBrowseProgram();

    QLineEdit *m_caption;
    QComboBox *m_kind;
    QLineEdit *m_command;
    QPushButton *m_menu;
    QLabel *m_textLabel;
    QLineEdit *m_text;
    QComboBox *m_variable;
    QComboBox *m_userValue;
    QCheckBox *m_onlyVault;
    QCheckBox *m_multiple;
    QCheckBox *m_relative;
};
