#pragma once
// The support wizard's dialog: the choice of files and the archive's path.
// Its rules (the target's check, what is collected, the packing) lie in the
// widget-free functions of helpwright.h.

#include "outside/helpwright/helpwright.h"

#include <QWizard>

class QCheckBox;
class QLineEdit;

namespace helpwright {

class SupportWizard : public QWizard
{
public:
    enum ControlId { idLocalLog = 1001, idServerLog = 1002, idVaultFacts = 1003, idTarget = 1010, idBrowse = 1011 };

    // logName empty: no log to collect (its box is disabled).
    SupportWizard(const VaultFacts *vault, const QString &logName, QWidget *parent);
    Choice choice() const;

private:
    QCheckBox *m_local;
    QCheckBox *m_server;
    QCheckBox *m_vault;
    QLineEdit *m_path;
};

// Runs the wizard through the prompter and, when it was finished, writes the
// archive and tells the outcome; true when an archive was written.
bool runSupportWizard(const VaultFacts *vault, LogSource *log, QWidget *window, const QString &localLogPath);
// The program's local log file.
QString localLogPath();

} // namespace helpwright
