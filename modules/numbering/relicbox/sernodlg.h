#pragma once
// The serial-number generator dialog: name, kind, the kind's data (a
// pattern with an example, an add-in, or a list of values) and the next
// counter value, read from and saved through one data source (the vault or
// an export file); and the list editor with line numbers for the values of
// a list generator.

#include "controls/blob.h"
#include "outside/wordhall/strwnd.h"

#include <QDialog>
#include <QMap>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace relicbox {

class SerNoDlgCallback;

class SerNoDlg final : public QDialog, public StrWnd, public BlobCallback
{
public:
    enum Id : int {
        idcNameLabel = 10000,
        idcName = 10001,
        idcTypeLabel = 10002,
        idcType = 10003,
        idcDataLabel = 10004,
        idcPattern = 10005,
        idcMenu = 10006,
        idcAddIn = 10007,
        idcCounter = 10008,
        idcCounterLabel = 10009,
        idcList = 10010,
        idcExample = 10014,
        idcGrip = 10017,
        idcOk = 1,
        idcCancel = 2,
        idcHelp = 57671
    };

    // `localFolder` is the vault's local view folder (empty for an export
    // file); the data source is not owned.
    SerNoDlg(SerNoDlgCallback *source, const QString &localFolder, QWidget *parent);
    ~SerNoDlg() override;

    // Loads the generator and runs the dialog until a save succeeds (true)
    // or it is cancelled; false also when the source cannot be read or a
    // file generator is not converted.
    bool mbRun();

    // The parts the dialog's tests drive.
    bool mbLoad();
    bool mbSave();
    void mvOnKindChanged();
    void mvOnMenuButton();
    long mlKind() const { return m_kind; }
    bool mbCounterChanged() const { return m_counterChanged; }
    Blob &pattern() { return m_pattern; }

    void mvOnBlobChanged(Blob &blob) override;

private:
    bool mbConvertFile(const QString &name, QString &data, std::int64_t counter);
    void mvFillKinds(bool offerAddIns);
    void mvUpdateCaption();
    void mvUpdateExample();
    void mvMarkCounter();

    SerNoDlgCallback *m_source; // not owned
    QString m_localFolder;
    long m_kind = 0;
    bool m_counterChanged = false;
    QString m_loadedCounter; // the counter as the vault gave it
    bool m_loading = false;
    QMap<long, QString> m_patterns; // the pattern last typed under each kind
    Blob m_pattern;

    QLineEdit *m_name = nullptr;
    QComboBox *m_type = nullptr;
    QLabel *m_dataLabel = nullptr;
    QPushButton *m_menu = nullptr;
    QLabel *m_example = nullptr;
    QComboBox *m_addIn = nullptr;
    QPlainTextEdit *m_list = nullptr;
    QLineEdit *m_counter = nullptr;
};

// The values of a list generator, one a line, with line numbers.
class SerNoListEditor final : public QDialog, public StrWnd
{
public:
    enum Id : int { idcValues = 10013, idcLineNumbers = 10014, idcOk = 1, idcCancel = 2, idcHelp = 57671 };

    explicit SerNoListEditor(QWidget *owner);
    void mvSetText(const QString &text);
    QString moGetText() const;
    // Runs it modally; true after OK.
    bool mbRun();

private:
    void mvUpdateLineNumbers();

    QPlainTextEdit *m_values = nullptr;
    QPlainTextEdit *m_lines = nullptr;
};

} // namespace relicbox
