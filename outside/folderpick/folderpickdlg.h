#pragma once
// The vault folder picker as its callers use it: FolderpickDlg loads the
// picker library "Folderpick.so" from the shared installation folder for one
// run, and the hook lets the caller refuse a folder before the picker closes.

#include <QString>

#include <vector>

class QWidget;
class SpMgr;

class FolderpickDlgHook
{
public:
    // Event 2: the user confirms `path`; false refuses it and the picker
    // stays open. `reserved` is not read.
    virtual bool mbOnFolder(int event, QWidget *window, void *reserved, const QString &path) = 0;

protected:
    ~FolderpickDlgHook() = default;
};

extern "C" {
// The picker library's entry: (parent, flag, flag, hook, reserved, manager,
// root text, title, prompt, chosen path out, chosen ids out, their count
// out, user id, three options). The chosen folder's id, 0 when cancelled.
typedef int (*PFN_gbFolderpick)(QWidget *parent, int flag1, int flag2, FolderpickDlgHook *hook, void *reserved,
                                SpMgr *mgr, const QString &root, const QString &title, const QString &prompt,
                                QString &path, std::vector<long> &ids, long &count, long userId, bool option1,
                                bool option2, bool option3);
}

class FolderpickDlg
{
public:
    FolderpickDlg(QWidget *parent, SpMgr *mgr, long userId, const QString &root, const QString &title,
                  const QString &prompt, int flag1, int flag2, FolderpickDlgHook *hook, long reserved, bool option1,
                  bool option2);

    // Runs the picker; true when a folder was chosen. A missing or broken
    // library is reported in a message box and answers false.
    bool mbDoModal();
    // The chosen folder as "<root>\A\B\".
    const QString &moGetPath() const { return m_path; }
    long mlGetFolderID() const { return m_folderId; }

private:
    QWidget *m_parent;
    SpMgr *m_mgr;
    long m_userId;
    QString m_root, m_title, m_prompt;
    int m_flag1, m_flag2;
    FolderpickDlgHook *m_hook;
    bool m_option1, m_option2;
    QString m_path;
    long m_folderId = 0;
};
