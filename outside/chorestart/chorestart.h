#pragma once
// The task launcher: starts a vault task by hand. The launch goes through
// the vault client object (logged in with the private login), which checks
// that its user may start the task, queues a new instance in the vault and
// hands it to the vault's archive server; the server runs the task's add-in
// and records the instance's states, which the task list shows.

#include "platform/hresult.h"

#include <cstdint>

class QWidget;
class SpMgr;
struct IVonkVault;
struct TaskInstanceEx;

// launch: an empty record with the task id and the task's flags (and any
// instance variables); value: the second result of the launch information;
// taskList: the window the launch comes from (may be null); vault: the
// logged-in vault client object; mgr: the caller's data-access manager of
// the vault. S_OK when the task was launched (the record then holds the new
// instance's id), else the failure: E_VONK_NOT_LOGGED_IN, E_VONK_INVALID_ID
// for an unknown task, E_VONK_PERMISSION_DENIED when the user may not start
// it, or the archive server's answer.
HRESULT ghLaunchTask(TaskInstanceEx &launch, std::int32_t value, QWidget *taskList, IVonkVault *vault, SpMgr *mgr);
