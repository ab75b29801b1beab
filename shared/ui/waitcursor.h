#pragma once
// The wait cursor for a scope: set when the object is made and restored when
// it goes, and nothing at all in a process without a widget application
// (batch runs and tests on a core application).

class WaitCursor
{
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    bool m_set = false;
};
