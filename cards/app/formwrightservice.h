#pragma once
// The running card editor's D-Bus object: the two directed calls another
// program makes (NewCard, OpenCard), answered on the user-interface thread
// by the main frame.

#include <QObject>

class CMainFrame;

class FormwrightService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tarnwick.Formwright")

public:
    explicit FormwrightService(CMainFrame *frame);

public Q_SLOTS:
    // A new card of the type; its name is the instance's registry value
    // "_<service>_<n>". Answers 98761234.
    Q_SCRIPTABLE int NewCard(int cardType, int n);
    // Opens (or activates) the card. Answers 11992266.
    Q_SCRIPTABLE int OpenCard(int cardId);

private:
    CMainFrame *m_frame; // the parent
};
