#pragma once
// The log views: the right-hand pane of a log node. A sortable summary list
// of the source's records or the formatted full text, with Find Next,
// Refresh, Delete and Save As. LogView shows application logs (and opens a
// record's details), LogViewFileAccess file-access logs, LogViewLogin login
// logs; they differ only in rows, columns, images and names.

#include "modules/maintenance/journex/logexport.h"
#include "modules/maintenance/journex/logrows.h"

#include "outside/wordhall/strwnd.h"
#include "shared/adminbase/logfilesrc.h"

#include <QWidget>

#include <memory>

class ImageListXP;
class QAbstractButton;
class QLineEdit;
class QTextEdit;
class VListCtrl;

namespace journex {

// Control ids of the view.
enum ViewCtrl : int {
    idFindNext = 11001,
    idSearchText = 11002,
    idSearchLabel = 11003,
    idSummary = 11006,
    idFullLog = 11007,
    idRefresh = 11008,
    idDelete = 11009,
    idSaveAs = 11025,
    idFullText = 11000,
    idList = 11005,
    idHelp = 57671,
    idProgress = 999
};

// Rows above this count build the full text behind a progress bar.
inline constexpr int kProgressThreshold = 500;

class LogViewBase : public QWidget, public StrWnd
{
public:
    ~LogViewBase() override;

    // Creates the window over the source inside the parent; false on failure.
    bool mbCreate(LogFileSrc *source, QWidget *parent, int cx, int cy);

    // The commands, by control id.
    void mvReload();
    void mvOnMode();
    void mvOnDelete();
    void mvOnFindNext();
    void mvOnSaveAs();
    // A double-click in the list (application logs open the details).
    virtual void mvOnDetails() {}

    VListCtrl *list() const { return m_list; }
    QTextEdit *fullText() const { return m_text; }
    LogFileSrc *source() const { return m_source.get(); }
    // Whether the last full-text build showed the progress bar.
    bool lastBuildShowedProgress() const { return m_lastBuildProgress; }
    const ExportSpec &exportSpec() const { return m_export; }

protected:
    LogViewBase();

    virtual QString moDialogName() const = 0;
    virtual const QList<ColumnDef> &moColumns() const = 0;
    virtual LogRowBase *mpoMakeRow(const void *record, int index) const = 0;
    virtual ExportSpec moExportSpec() const = 0;
    // The key of texts many records share, for the sort (none by default).
    virtual LogSortKeys::SharedKey moSharedTextKey() const { return {}; }
    // The information image only (login logs) or error, warning, information.
    virtual bool mbInformationOnly() const { return false; }

    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls();
    void buildFullText();
    void showToolRow(bool show);
    bool listHasFocus() const;

    RefPtr<LogFileSrc> m_source;
    VListCtrl *m_list = nullptr;
    QTextEdit *m_text = nullptr;
    QLineEdit *m_search = nullptr;
    QAbstractButton *m_summary = nullptr;
    std::shared_ptr<ImageListXP> m_images;
    ExportSpec m_export;
    bool m_lastBuildProgress = false;
};

class LogView : public LogViewBase
{
public:
    LogView() = default;
    void mvOnDetails() override;

protected:
    QString moDialogName() const override { return QStringLiteral("LogView"); }
    const QList<ColumnDef> &moColumns() const override { return LogListRow::columns(); }
    LogRowBase *mpoMakeRow(const void *record, int index) const override { return new LogListRow(record, index); }
    ExportSpec moExportSpec() const override;
    LogSortKeys::SharedKey moSharedTextKey() const override;
};

class LogViewFileAccess : public LogViewBase
{
public:
    LogViewFileAccess() = default;

protected:
    QString moDialogName() const override { return QStringLiteral("LogViewFileAccess"); }
    const QList<ColumnDef> &moColumns() const override { return FileLogListRow::columns(); }
    LogRowBase *mpoMakeRow(const void *record, int index) const override { return new FileLogListRow(record, index); }
    ExportSpec moExportSpec() const override;
};

class LogViewLogin : public LogViewBase
{
public:
    LogViewLogin() = default;

protected:
    QString moDialogName() const override { return QStringLiteral("LogViewLogin"); }
    const QList<ColumnDef> &moColumns() const override { return LoginLogListRow::columns(); }
    LogRowBase *mpoMakeRow(const void *record, int index) const override { return new LoginLogListRow(record, index); }
    ExportSpec moExportSpec() const override;
    bool mbInformationOnly() const override { return true; }
};

} // namespace journex
