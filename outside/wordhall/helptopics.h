#pragma once
// The help topics the programs and their modules open, and the page of each.
// This table is the one place that names help pages: a Help button or F1
// asks for a topic of a help file, and the page comes from here.

#include <QList>
#include <QString>

namespace hs::help {

struct Topic
{
    QString file; // the help file (module) that asks, as the caller names it
    QString topic; // the topic within it
    QString page; // the page, relative to the help folder ("Helmstead/General.html")
};

// Every topic the code asks for, with its page.
const QList<Topic> &topics();

// The page of `topic` in `file`, relative to the help folder; empty when the
// topic has no page.
QString pageOf(const QString &file, const QString &topic);

} // namespace hs::help
