#pragma once
// Small services of the web server module: its translated texts, message
// boxes through the prompter, and its icons.

#include <QIcon>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class QWidget;

namespace netharbor {

// Text `id` of section "TS" of the module's string file.
QString text(std::uint32_t id, const QString &englishDefault);
// Text `id` of another section of the module's string file.
QString sectionText(const QString &section, std::uint32_t id, const QString &englishDefault);
// A text of the module's own section.
QString nhText(std::uint32_t id, const QString &english);
// That text, " - " and a name: the title of a dialog about one object.
QString titled(std::uint32_t id, const QString &english, const QString &name);
int messageBox(const QString &message, std::uint32_t style = 0, QWidget *owner = nullptr);
// Shows a web error with the warning icon: the text, and the description
// after an "Error Description:" line when one is given.
void gvShowWebError(const QString &text, const QString &description = QString(), QWidget *owner = nullptr);
// Runs a blocking request on a worker thread. On the user-interface thread
// the caller waits without taking input; when the job lasts, a modal wait
// dialog ("WebRequestWait") shows, and when `cancellable` its Cancel button
// (id 2) sets the flag the job watches and calls `onCancel` (on this
// thread), which can end a blocking call of the job at once. The wait stays
// until the job has returned. Elsewhere the job runs directly.
void gvRunOffUiThread(const std::function<void(const std::atomic<bool> &cancel)> &job, bool cancellable = true,
                      const std::function<void()> &onCancel = {});
// An icon of the icon library by resource name, small size (3).
QIcon namedIcon(const QString &resourceName, int use = 3);

} // namespace netharbor
