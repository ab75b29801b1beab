#pragma once
// The error-information object the card editor puts into the COM errors it
// raises itself.

#include <QString>

struct IErrorInfo;

// A new error-information object with the description, with one reference
// for the caller; null when it cannot be made.
IErrorInfo *gpoCreateErrorInfo(const QString &description);
