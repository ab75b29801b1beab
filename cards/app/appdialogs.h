#pragma once
// The card editor's two small dialogs: the grid settings (the snap size, or
// a hidden grid) and the About box.

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

// Dialog 134 "Grid Settings". The value is the snap size; a negative value
// keeps the grid hidden and remembers its spacing.
class GridTuneboxDlg : public QDialog
{
public:
    enum : int { kDisplayGrid = 1066, kSpacing = 1063, kUnits = 1064, kOk = 1, kCancel = 2, kHelp = 57671 };
    static constexpr int kMinSpacing = 3;
    static constexpr int kMaxSpacing = 50;

    explicit GridTuneboxDlg(QWidget *parent = nullptr);
    int miValue = 6;
    // Shows miValue in the controls.
    void mvShowValue();
    // True once OK accepted the controls' value.
    bool mbValidated() const { return m_validated; }
    void accept() override;

private:
    void mvEnableSpacing();
    QCheckBox *m_display;
    QLineEdit *m_spacing;
    QLabel *m_units;
    bool m_validated = false;
};

// Dialog 100 "About Formwright".
class CAboutDlg : public QDialog
{
public:
    enum : int { kOk = 1, kBlank = 1224, kClientLabel = 1232, kClient = 1228, kBuildLabel = 1233, kBuild = 1229 };
    explicit CAboutDlg(QWidget *parent = nullptr);
};
